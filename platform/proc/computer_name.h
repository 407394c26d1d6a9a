// This computer's name: the override setting when given, else
// $QV_COMPUTER_NAME, else gethostname(). Any thread.
#pragma once

#include <string>
#include <string_view>

namespace platform::proc {

// Returns `override_name` when it is not empty, else $QV_COMPUTER_NAME when set
// and not empty, else the host name; "" when the host name cannot be read.
std::string ComputerName(std::string_view override_name = {});

}  // namespace platform::proc
