// DateTime: a wall-clock date and time as the database stores it (local
// time of the restaurant, no zone), to the millisecond, and its text forms.
// Pure functions; any thread.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace platform::db {

using DateTime = std::chrono::local_time<std::chrono::milliseconds>;

// Delphi's zero date 1899-12-30 00:00:00: what a null date-time column reads
// as.
DateTime ZeroDateTime();

// Builds a DateTime from its parts; nullopt for an impossible date or time.
std::optional<DateTime> MakeDateTime(int year, int month, int day, int hour = 0,
                                     int minute = 0, int second = 0,
                                     int millisecond = 0);

// Reads "YYYY-MM-DD", "YYYY-MM-DD HH:MM[:SS[.fff...]]" (or 'T' between date
// and time), as the three databases write date-times; a trailing zone
// ("+08", "Z") is dropped, digits past milliseconds are cut. nullopt otherwise.
std::optional<DateTime> ParseDateTime(std::string_view text);

// "YYYY-MM-DD HH:MM:SS", with ".mmm" only when the milliseconds are not zero
// (so a second-resolution time compares equal to SQLite's own datetime()).
std::string FormatDateTime(DateTime time);

}  // namespace platform::db
