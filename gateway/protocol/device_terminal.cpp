#include "gateway/protocol/device_terminal.h"

#include "gateway/data/base_table.h"
#include "gateway/data/secret_keys.h"
#include "platform/secret/secret_box.h"
#include "platform/text/cp936.h"
#include "platform/text/trim.h"

namespace gateway::protocol {
namespace {

constexpr std::size_t kNameCharacters = 3;
constexpr std::size_t kMaxKeyCharacters = 255;

// The bytes of the first `count` characters of the UTF-8 `text` (all of it
// when shorter).
std::size_t Utf8PrefixBytes(std::string_view text, std::size_t count) {
  std::size_t bytes = 0;
  for (std::size_t seen = 0; bytes < text.size(); ++bytes) {
    if ((static_cast<unsigned char>(text[bytes]) & 0xC0) == 0x80) continue;
    if (seen++ == count) break;
  }
  return bytes;
}

std::string Trimmed(std::string_view text) {
  return std::string(platform::text::TrimSpaceAndControls(text));
}

}  // namespace

std::optional<DeviceTerminal> FindDeviceTerminal(std::string_view dev_name) {
  for (const platform::text::GbkText& gbk :
       gateway::data::ReadBaseTable(gateway::data::kDeviceTerminalTable)) {
    const std::string line = platform::text::FromGbk(gbk);
    const std::size_t name_end = Utf8PrefixBytes(line, kNameCharacters);
    if (std::string_view(line).substr(0, name_end) != dev_name) continue;
    const std::size_t first = line.find(',', name_end);
    const std::size_t second =
        first == std::string::npos ? first : line.find(',', first + 1);
    if (second == std::string::npos) continue;
    const std::string_view rest = std::string_view(line).substr(second + 1);
    DeviceTerminal terminal{
        Trimmed(std::string_view(line).substr(first + 1, second - first - 1)),
        Trimmed(rest.substr(0, Utf8PrefixBytes(rest, kMaxKeyCharacters)))};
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
