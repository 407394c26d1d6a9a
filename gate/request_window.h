// How long a request's key (request_key.h) names its request, and how long
// the two programs remember what was sent under it: the one home of these
// numbers and of why they are what they are. Days; constant data.
#pragma once

namespace gate {

// The back-end reads a key's day of the month as the latest date of that day
// not after tomorrow by its own clock: the gateway's clock may be a little
// ahead of the server's at midnight, and a request it first sent just after
// its midnight names the server's tomorrow.
inline constexpr int kKeyDayAheadDays = 1;

// The fewest days from a date to the next date of the same day of the month:
// 28 (the 5th of February to the 5th of March of a common year).
inline constexpr int kShortestDayRepeat = 28;

// How long a request keeps its identity after its first sending: a re-send
// on day first + n is read as the first day while no later date of the same
// day of the month is at most tomorrow, i.e. while n + kKeyDayAheadDays <
// kShortestDayRepeat. So 26 days and no longer; a later re-send is refused
// by the gateway, never sent under a key that names another day.
inline constexpr int kIdentityDays = kShortestDayRepeat - kKeyDayAheadDays - 1;
static_assert(kIdentityDays == 26);
static_assert(kIdentityDays + kKeyDayAheadDays < kShortestDayRepeat,
              "a re-send on the last day of the identity must name its day");

// The longest two months in a row (July and August, December and January):
// a handheld's count of running numbers starts again with each month, so what
// a device sent in this month and the whole month before is what its
// numbers may still repeat.
inline constexpr int kTwoLongestMonths = 31 + 31;

// How long the gateway keeps what each device sent: longer than the
// identity, so a re-send that comes later is known as sent and refused,
// never taken for a new request.
inline constexpr int kKeptSendingDays = kTwoLongestMonths;
static_assert(kKeptSendingDays > kIdentityDays);

// How long the back-end keeps the record of a booked request: as long as the
// gateway may still know its number as sent (and ask after it, with or
// without its day), so every re-send finds what was booked under it.
inline constexpr int kIdentityWindowDays = kKeptSendingDays;
static_assert(kIdentityWindowDays >= kIdentityDays + kKeyDayAheadDays,
              "a re-send the gateway keys must find its record");
static_assert(kIdentityWindowDays >= kKeptSendingDays,
              "a number the gateway knows as sent must find its record");

}  // namespace gate
