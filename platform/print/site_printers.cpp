#include "platform/print/site_printers.h"

#include <string_view>

#include "platform/core/result.h"
#include "platform/files/app_dir.h"
#include "platform/files/ini_file.h"
#include "platform/files/site_settings.h"

namespace platform::print {

namespace {

constexpr std::string_view kLibrarySettingsFile = "SystemSet\\LocalSysInfo.ini";

}  // namespace

std::optional<std::filesystem::path> SitePrinterRoutesFile(
    const std::filesystem::path& app_dir) {
  const std::filesystem::path site = files::SiteSettingsFile(app_dir);
  if (files::IniFile(site).SectionExists(kPrinterMapSection)) return site;
  const core::Result<std::filesystem::path> library =
      files::ResolvePath(app_dir, kLibrarySettingsFile);
  if (library && files::IniFile(*library).SectionExists(kPrinterMapSection)) {
    return *library;
  }
  return std::nullopt;
}

PrinterMap LoadSitePrinterMap(const std::filesystem::path& app_dir) {
  const std::optional<std::filesystem::path> file =
      SitePrinterRoutesFile(app_dir);
  if (!file) return PrinterMap();
  return LoadPrinterMap(files::IniFile(*file), app_dir);
}

}  // namespace platform::print
