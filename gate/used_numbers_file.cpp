// The file of gate/used_numbers.h: SaveUsedNumbers and LoadUsedNumbers.
#include <exception>
#include <optional>
#include <string>

#include "gate/gate_files.h"
#include "gate/used_numbers.h"
#include "platform/core/error.h"
#include "platform/files/app_dir.h"
#include "platform/text/number_text.h"

namespace gate {
namespace {

// Joins the gate folder and the file name with a backslash below the program folder; a path
// ResolvePath refuses becomes an IoError carrying its reason.
std::filesystem::path FileIn(const std::filesystem::path& app_dir) {
  auto path = platform::files::ResolvePath(
      app_dir, std::string(kGateFolder) + "\\" + std::string(kUsedNumbersFile));
  if (!path) throw platform::core::IoError(path.reason());
  return path.value();
}

}  // namespace

void SaveUsedNumbers(const std::filesystem::path& app_dir,
                     const std::map<int, UsedNumbers>& by_hand_set) {
  GateLines lines;
  // One line per handset in ascending handset order, e.g. handset 7 with 120 and 3 gives "7 120
  // 3".
  for (const auto& [hand_set, used] : by_hand_set) {
    lines.push_back(platform::text::GbkText(std::to_string(hand_set) + " " +
                                            std::to_string(used.running) + " " +
                                            std::to_string(used.gateway)));
  }
  SaveGateLines(FileIn(app_dir), lines);
}

std::map<int, UsedNumbers> LoadUsedNumbers(
    const std::filesystem::path& app_dir) {
  std::map<int, UsedNumbers> by_hand_set;
  try {
    const std::filesystem::path file = FileIn(app_dir);
    std::error_code error;
    // A missing file, or one whose presence cannot be checked, gives the empty map without
    // reading.
    if (!std::filesystem::exists(file, error)) return by_hand_set;
    for (const platform::text::GbkText& line : LoadGateLines(file)) {
      const std::string_view text = line.view();
      const std::size_t first = text.find(' ');
      // When first is npos, first + 1 wraps to 0; the check below still drops such a line.
      const std::size_t second = text.find(' ', first + 1);
      if (first == std::string_view::npos || second == std::string_view::npos) {
        continue;
      }
      const std::optional<std::int64_t> hand_set =
          platform::text::DigitsValue(text.substr(0, first));
      const std::optional<std::int64_t> running = platform::text::DigitsValue(
          text.substr(first + 1, second - first - 1));
      const std::optional<std::int64_t> gateway =
          platform::text::DigitsValue(text.substr(second + 1));
      // A handset above 9999 is dropped, which keeps the cast to int in range; a later line for
      // the same handset replaces an earlier one.
      if (!hand_set || !running || !gateway || *hand_set > 9999) continue;
      by_hand_set[static_cast<int>(*hand_set)] = {*running, *gateway};
    }
  } catch (const std::exception&) {
    // A throw part way through discards the lines already read, so the result is the whole file or
    // nothing.
    by_hand_set.clear();  // an unreadable file raises nothing
  }
  return by_hand_set;
}

}  // namespace gate
