/*
 * Looks up the terminal id and key of one handheld by reading the terminal table afresh at each
 * call, converting each line from GBK. A line matches when its first three characters equal the
 * name. Only a matching line with two commas after the name counts: the id is what lies between
 * the commas and the key is the rest, both trimmed. The first such line decides the result. If its
 * id or key is empty, or a protected key fails to open, the result is nullopt and later lines are
 * not tried.
 */
#include "gateway/protocol/device_terminal.h"

#include "gateway/data/base_table.h"
#include "gateway/data/secret_keys.h"
#include "platform/secret/secret_box.h"
#include "platform/text/cp936.h"
#include "platform/text/trim.h"
#include "platform/text/utf8_prefix.h"

namespace gateway::protocol {
namespace {

constexpr std::size_t kNameCharacters = 3;
constexpr std::size_t kMaxKeyCharacters = 255;

std::string Trimmed(std::string_view text) {
  return std::string(platform::text::TrimSpaceAndControls(text));
}

}  // namespace

std::optional<DeviceTerminal> FindDeviceTerminal(std::string_view dev_name) {
  for (const platform::text::GbkText& gbk :
       gateway::data::ReadBaseTable(gateway::data::kDeviceTerminalTable)) {
    const std::string line = platform::text::FromGbk(gbk);
    const std::string_view name =
        platform::text::Utf8Prefix(line, kNameCharacters);
    if (name != dev_name) continue;
    const std::size_t name_end = name.size();
    // The commas are searched only after the name, so a comma within the first three characters
    // never splits the line.
    const std::size_t first = line.find(',', name_end);
    const std::size_t second =
        first == std::string::npos ? first : line.find(',', first + 1);
    // A matching line with fewer than two commas is passed over, unlike a matching line with an
    // empty id or key.
    if (second == std::string::npos) continue;
    const std::string_view rest = std::string_view(line).substr(second + 1);
    DeviceTerminal terminal{
        Trimmed(std::string_view(line).substr(first + 1, second - first - 1)),
        Trimmed(platform::text::Utf8Prefix(rest, kMaxKeyCharacters))};
    if (platform::secret::IsProtected(terminal.key)) {
      try {
        terminal.key = platform::secret::SecretBox().Unprotect(terminal.key);
      } catch (const platform::secret::SecretError&) {
        return std::nullopt;
      }
    }
    if (terminal.id.empty() || terminal.key.empty()) return std::nullopt;
    return terminal;
  }
  return std::nullopt;
}

}  // namespace gateway::protocol
