// Masking of the secrets that handheld requests and gate lines carry, before
// a request or a gate file reaches the day log or a debug dump: the waiter's
// password of a login, and card passwords. Pure functions; any thread.
#pragma once

#include <string>
#include <string_view>

#include "gateway/server/gate_files.h"

namespace gateway::server {

// The masking character run that stands for a secret.
inline constexpr std::string_view kMask = "******";

// A copy of gate `lines` for a log: "DL" hides the password field of line 2
// (columns 17-24; its last 8 bytes when the line is shorter), "ZTDK" the card
// password of line 3 (columns 1-10). Other lines are returned unchanged.
GateLines MaskGateLines(const GateLines& lines);

// A copy of a request (UTF-8 XML) for a log: the password of a `login`
// (child 2 of the data element, also when a tablet sent it encoded), every
// element or attribute named `pass` and the customer's payment and coupon
// codes (elements `code` and `co`) are masked. Of a request that does not
// parse, where its secrets lie cannot be told: only its length and, where
// they can be read from its root's start tag, its `UID` and `cmd` are shown.
std::string MaskRequestText(std::string_view request_text);

}  // namespace gateway::server
