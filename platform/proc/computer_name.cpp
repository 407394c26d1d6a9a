/*
 * Chooses the computer's name from the override, then the environment, then the host name.
 * SiteComputerName reads the override from the site settings file and passes it on.
 */
#include "platform/proc/computer_name.h"

#include <unistd.h>

#include <cstdlib>

#include "platform/files/ini_file.h"
#include "platform/files/site_settings.h"

namespace platform::proc {

std::string ComputerName(std::string_view override_name) {
  if (!override_name.empty()) return std::string(override_name);
  const char* from_environment = std::getenv("QV_COMPUTER_NAME");
  if (from_environment != nullptr && from_environment[0] != '\0') {
    return from_environment;
  }
  char name[256] = {};
  // The buffer is zeroed and one byte is left out of the size, so the name stays NUL-terminated
  // even when gethostname truncates it.
  if (::gethostname(name, sizeof(name) - 1) != 0) return "";
  return name;
}

std::string SiteComputerName(const std::filesystem::path& app_dir) {
  const files::IniFile ini(files::SiteSettingsFile(app_dir));
  return ComputerName(
      ini.ReadString(files::kSiteSection, kComputerNameKey, ""));
}

}  // namespace platform::proc
