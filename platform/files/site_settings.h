// The site settings of a program folder: SystemSet\handSet.ini, the one file
// the folder's programs and libraries read for what they share (the printer
// routes, this computer's name as the database knows it, the database).
// Any thread.
#pragma once

#include <filesystem>
#include <string_view>

namespace platform::files {

inline constexpr std::string_view kSiteSettingsFile = "SystemSet\\handSet.ini";
// The section of the back-end's settings, which also names this computer.
inline constexpr std::string_view kSiteSection = "HandSetInfo";

// The site settings file of `app_dir`, its folder and name found without
// regard to case (it need not exist). Throws core::IoError when the name
// leads outside the folder.
std::filesystem::path SiteSettingsFile(const std::filesystem::path& app_dir);

}  // namespace platform::files
