// Local-time texts of the gateway's console and day log. Pure functions; any
// thread.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

namespace gateway::server {

// `when` in local time formatted by strftime `format`, where "%L" stands for
// the three digits of the milliseconds ("%H:%M:%S.%L" is "09:05:01.042").
std::string FormatLocalTime(std::chrono::system_clock::time_point when,
                            std::string_view format);

// The long time format of the logs, "hh:nn:ss".
std::string LongTimeText(std::chrono::system_clock::time_point when);

}  // namespace gateway::server
