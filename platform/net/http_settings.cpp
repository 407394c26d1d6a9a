/*
 * Builds HttpOptions from the ConnectTimeout, Timeout and CaFile keys of one section of a settings
 * file, starting from the given defaults. Each field is read on its own and falls back to its
 * default.
 */
#include "platform/net/http_settings.h"

#include <string>

#include "platform/files/ini_file.h"

namespace platform::net {
namespace {

std::chrono::milliseconds Milliseconds(const files::IniFile& ini,
                                       std::string_view section,
                                       std::string_view key,
                                       std::chrono::milliseconds fallback) {
  // The fallback applies to any value not above 0. A read of 1500 gives 1500 ms; 0 or a negative
  // value keeps the fallback.
  const std::int64_t value = ini.ReadInt64(section, key, 0);
  return value > 0 ? std::chrono::milliseconds(value) : fallback;
}

}  // namespace

HttpOptions ReadHttpOptions(const files::IniFile& ini, std::string_view section,
                            const std::filesystem::path& base_dir,
                            HttpOptions defaults) {
  // Only the two time-outs and ca_file are replaced; headers, cookies, the body cap and the read
  // time-out come unchanged from defaults.
  HttpOptions options = std::move(defaults);
  options.connect_timeout =
      Milliseconds(ini, section, "ConnectTimeout", options.connect_timeout);
  options.total_timeout =
      Milliseconds(ini, section, "Timeout", options.total_timeout);
  const std::string ca_file = ini.ReadString(section, "CaFile", "");
  // With std::filesystem's operator/, a relative CaFile lands inside base_dir, while an absolute
  // one replaces base_dir entirely.
  if (!ca_file.empty()) options.ca_file = base_dir / ca_file;
  return options;
}

}  // namespace platform::net
