// GetComputerNameStr: this computer's network name as the gateway shows it in
// its banner (platform::proc::ComputerName, limited as the original's buffer
// was). Any thread.
#pragma once

#include <string>
#include <string_view>

namespace gateway::data {

// `override_name` when not empty, else $QV_COMPUTER_NAME when set, else the
// host name. Empty when that is longer than 20 characters or cannot be read.
std::string GetComputerNameStr(std::string_view override_name = {});

}  // namespace gateway::data
