// The printer routes of a program folder, one set for all its programs and
// libraries: section [Printers] of the site settings (SystemSet\handSet.ini),
// or, when that file has no such section, of SystemSet\LocalSysInfo.ini
// (where the back-office libraries of an older folder keep them). Any thread.
#pragma once

#include <filesystem>
#include <optional>

#include "platform/print/printer_map.h"

namespace platform::print {

// The settings file whose [Printers] section routes the printers of
// `app_dir`; nullopt when neither file has the section. Throws
// core::IoError when a file exists but cannot be read.
std::optional<std::filesystem::path> SitePrinterRoutesFile(
    const std::filesystem::path& app_dir);

// The routes of that section (relative folders inside `app_dir`); an empty
// map when there is none. Throws core::IoError as SitePrinterRoutesFile.
PrinterMap LoadSitePrinterMap(const std::filesystem::path& app_dir);

}  // namespace platform::print
