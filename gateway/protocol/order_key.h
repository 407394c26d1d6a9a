// Order keys: a short ASCII text of the day of the month and a handheld order
// number, sent in the ordering gate lines so that the back-end recognises a
// repeated submission. Pure functions (DayOfMonth reads the clock); any
// thread.
#pragma once

#include <string>
#include <string_view>

namespace gateway::protocol {

// The key of `adddish` (DC): "dd:" and the last 4 characters of the number
// zero-filled to 4, ':' as the 6th character: day 14, 123 -> "14:01:23".
// Empty for an empty number, so that unnumbered rows never look alike.
std::string DishOrderKey(int day, std::string_view number);

// The key of `payadddish` (DCJZ): as DishOrderKey, ':' as the 5th character:
// day 14, 123 -> "14:0:123". Empty for an empty number.
std::string PaidOrderKey(int day, std::string_view number);

// The `deldish` form of a key, which a `paybill` builds from its first
// payment (ZFJZ): "dd" and the number zero-filled to at least 4 (never cut),
// ':' as the 5th and then the 3rd character: 123 -> "14:01:23", 123456 ->
// "14:12:3456". Empty for an empty number.
std::string CancelOrderKey(int day, std::string_view number);

// The key of one `deldish` row (TC) as its 8 columns carry it: CancelOrderKey
// of a number of up to 4 digits (123 -> "14:01:23"), of a longer one its last
// four digits (123456 -> "14:34:56"). Cut to 8, a longer number's key would
// be the same for ten numbers in a row, and the back-end would take a second
// cancel of a line for a sending again of the first. Empty for an empty
// number.
std::string CancelLineKey(int day, std::string_view number);

// The key of a `paybill` that names no bill and no payment: "P" and seven
// letters and digits drawn from the device's uid, the desk and the
// handheld's request number (`seq`), so that a retry of the same settlement
// carries the same key and another settlement another one. 8 characters.
std::string SettlementOrderKey(std::string_view uid, std::string_view desk,
                               std::string_view seq);

// Today's day of the month (1-31), local time.
int DayOfMonth();

}  // namespace gateway::protocol
