/*
 * Resolves the site settings file under a program folder through ResolvePath, and turns a failed
 * result into an IoError naming the file and the reason.
 */
#include "platform/files/site_settings.h"

#include "platform/core/error.h"
#include "platform/core/result.h"
#include "platform/files/app_dir.h"

namespace platform::files {

std::filesystem::path SiteSettingsFile(const std::filesystem::path& app_dir) {
  const core::Result<std::filesystem::path> file =
      ResolvePath(app_dir, kSiteSettingsFile);
  if (!file)
    throw core::IoError(std::string(kSiteSettingsFile) + ": " + file.reason());
  return file.value();
}

}  // namespace platform::files
