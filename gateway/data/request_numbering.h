// The numbering rules of a handheld's requests that change a bill: which
// order numbers a device may send, and the key each request goes with (the
// day of its first sending and its number, the handheld's running number or
// one the gateway gives), so that every sending of one request carries the
// key of its first for as long as a re-send can come. They work on a
// device's row of the registry (TMobileMgr, which keeps and records them);
// a device's sendings are kept in RecentSendings, and what a request adds
// to them in RecentSendings' text form for its journal record.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "gate/request_window.h"

namespace gateway::data {

struct Mobile;

// How long a request keeps its identity (a re-send within these days of its
// first sending goes with the key of the first) and how long the registry
// keeps what a device sent: gate/request_window.h says why.
using gate::kIdentityDays;
using gate::kKeptSendingDays;
// How far above the number a device sends next a running number may be: a
// handheld numbers its requests from the number its login gave it, so a
// number far above it is none the device can have reached; it is refused
// and the device's count stays.
inline constexpr std::int64_t kMaxNumberAhead = 20000;

// The key of a request: the day of the month of its first sending (0 for
// a running number the count used whose first sending is not known) and its
// number; or the refusal of a request that cannot be given its key.
struct KeyDay {
  int day = 0;
  std::int64_t number = 0;
  std::optional<std::string> refusal;
};

// The days the rules look at, of the gateway's clock (yyyymmdd).
struct NumberingDays {
  std::string today;
  std::string yesterday;
  std::string identity_since;  // the first day a first sending keeps its key
  std::string kept_since;      // the first day whose sendings are kept
};
NumberingDays NumberingDaysOf(std::chrono::system_clock::time_point now);

// The day of the month of a date "yyyymmdd".
int DayOfDate(std::string_view date);

// Checks and records an order number of `device`; false when the number was
// used already, or is far above the number it sends next (kMaxNumberAhead:
// the count stays).
bool CheckOrderNumber(Mobile& device, std::string_view order_number);

// For the request of `device` with running number `number`: the day it was
// first sent, or today (recorded now) when it is new to the device's count;
// day 0 for a number the count has used whose first sending is not kept (the
// back-end, which booked it or not, answers it). Refused: a number far above
// the device's count; a number first sent more than kIdentityDays ago.
// Recorded as the order numbers are, by SaveCurrent.
KeyDay FirstSending(Mobile& device, std::int64_t number,
                    const NumberingDays& days);

// For a request of `device` without a running number, known by
// `fingerprint` and sent with request number `seq`: the number the gateway
// gave it and the day, or the next number of the month and today when it was
// not sent within the kept days, nor before the handheld began counting its
// requests anew. Refused when it was first sent more than kIdentityDays ago.
KeyDay GatewayNumber(Mobile& device, std::string_view fingerprint,
                     std::string_view seq, const NumberingDays& days);

// Notes request number `seq` of `device` (see TMobileMgr::NoteRequestNumber);
// true when what it changed is to be recorded at once.
bool NoteRequestNumber(Mobile& device, std::string_view seq, bool login,
                       const NumberingDays& days);

// What the sendings recorded since the last journal record of `device` do to
// its sendings, done again on `device` (a journal record read back).
void ReplaySendings(Mobile& device, std::string_view sent_added,
                    std::string_view gate_added, const NumberingDays& days);

}  // namespace gateway::data
