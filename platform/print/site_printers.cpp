/*
 * Finds which settings file routes a program folder's printers and loads its [Printers] section
 * into a PrinterMap. Both public functions call RoutesIni afresh, so each call rereads the files.
 */
#include "platform/print/site_printers.h"

#include <string_view>

#include "platform/core/result.h"
#include "platform/files/app_dir.h"
#include "platform/files/ini_file.h"
#include "platform/files/site_settings.h"

namespace platform::print {

namespace {

constexpr std::string_view kLibrarySettingsFile = "SystemSet\\LocalSysInfo.ini";

// The settings file, read, whose [Printers] section routes the printers of
// `app_dir`; nullopt when neither has the section.
std::optional<files::IniFile> RoutesIni(const std::filesystem::path& app_dir) {
  files::IniFile site(files::SiteSettingsFile(app_dir));
  // Only the section's presence decides: an empty [Printers] here still wins over the older file.
  if (site.SectionExists(kPrinterMapSection)) return site;
  const core::Result<std::filesystem::path> library =
      files::ResolvePath(app_dir, kLibrarySettingsFile);
  // If that path cannot be resolved, there are no routes.
  if (!library) return std::nullopt;
  files::IniFile older(*library);
  if (older.SectionExists(kPrinterMapSection)) return older;
  return std::nullopt;
}

}  // namespace

std::optional<std::filesystem::path> SitePrinterRoutesFile(
    const std::filesystem::path& app_dir) {
  const std::optional<files::IniFile> ini = RoutesIni(app_dir);
  if (!ini) return std::nullopt;
  return ini->path();
}

PrinterMap LoadSitePrinterMap(const std::filesystem::path& app_dir) {
  const std::optional<files::IniFile> ini = RoutesIni(app_dir);
  if (!ini) return PrinterMap();
  // app_dir is passed along so that relative folder routes resolve inside it.
  return LoadPrinterMap(*ini, app_dir);
}

}  // namespace platform::print
