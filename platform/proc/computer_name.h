// This computer's name: the override setting when given, else
// $QV_COMPUTER_NAME, else gethostname(). Any thread.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace platform::proc {

// Returns `override_name` when it is not empty, else $QV_COMPUTER_NAME when set
// and not empty, else the host name; "" when the host name cannot be read.
std::string ComputerName(std::string_view override_name = {});

// The site setting that names this computer as the database knows it
// (H_S_CounterComputer.Computer_Name): key "ComputerName" of [HandSetInfo]
// in the program folder's SystemSet\handSet.ini.
inline constexpr std::string_view kComputerNameKey = "ComputerName";

// This computer's name for the programs and libraries of `app_dir`: the
// site setting ComputerName when it is not blank, else ComputerName() (so
// the setting comes before $QV_COMPUTER_NAME, which comes before the host
// name). Throws core::IoError when the settings file exists but cannot be
// read.
std::string SiteComputerName(const std::filesystem::path& app_dir);

}  // namespace platform::proc
