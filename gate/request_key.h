// The key of a handheld request that changes a bill, as its gate lines carry
// it: the day of the month on which the request was first sent and its
// running number, the handheld's own or, for a request the handheld numbers
// not, one the gateway gives it. With the handset of line 1 the key names the
// request for its whole life: every sending of it carries the same key, and
// no other request of the handset carries it. ASCII; pure; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace gate {

struct RequestKey {
  // 1-31; 0 for a handheld's running number that the gateway knows was sent
  // but no longer knows the day of (the back-end answers it by what it
  // booked under the number, never as a new request).
  int day = 0;
  bool by_gateway = false;  // the gateway's number, not the handheld's
  std::int64_t number = 0;  // 1 or more

  bool operator==(const RequestKey&) const = default;
};

// The day as two digits, "G" for a gateway's number, then the number in
// decimal: day 5, the handheld's 12341 -> "0512341"; day 17, the gateway's 3
// -> "17G3".
std::string FormatRequestKey(const RequestKey& key);

// The key a gate field holds; nullopt when it holds none (empty, or no key
// of this form; day 0 with a gateway's number). The colons of the older
// forms ("14:01:23", "14:0:123") are read past, so a request written by an
// older gateway keeps its key.
std::optional<RequestKey> ParseRequestKey(std::string_view text);

// The running number of a handheld's order-number text: its decimal digits as
// a number from 1 up; nullopt for an empty text, another text, or 0.
std::optional<std::int64_t> RunningNumberOf(std::string_view text);

}  // namespace gate
