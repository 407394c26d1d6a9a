// The time texts of the payment engine and its channels, from an injected
// clock so that signatures and order numbers are exact in tests. Pure
// functions of the clock; any thread.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "platform/core/clock.h"

namespace gateway::pay {

// The local time `when` through strftime's `format` ("%Y%m%d%H%M%S").
std::string TimeText(std::chrono::system_clock::time_point when,
                     const char* format);
// The same of `clock`'s current time.
std::string TimeText(const platform::core::Clock& clock, const char* format);

// The local time of a text "yyyymmddhhmmss" (TimeText's "%Y%m%d%H%M%S", as
// the payment records write it); nullopt for any other text, also a date
// that is none (a 13th month, a 32nd day).
std::optional<std::chrono::system_clock::time_point> LocalTimeOf(
    std::string_view text);

// The milliseconds of the current second as three digits ("007").
std::string MillisText(const platform::core::Clock& clock);

// The date and time of log lines and tickets: "2026-03-05 14:07:09".
std::string DateTimeText(const platform::core::Clock& clock);

// Whole milliseconds since `start` on the clock's steady time.
std::int64_t ElapsedMs(const platform::core::Clock& clock,
                       std::chrono::steady_clock::time_point start);

}  // namespace gateway::pay
