// Small helpers shared by the whole-suite tests that drive the road of an
// order from a handheld: order rows and the describe text of error replies.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "tools/handheld_requests.h"

namespace e2e {

// The describe text of an error reply for `message`: the message as it came,
// however long.
inline std::string Describe(std::string_view message) {
  return std::string(message);
}

// One ordered dish row of a handheld request.
inline tools::OrderRow Row(std::string uid, std::string gds, std::string qty,
                           std::string unit, std::string tastes = "") {
  tools::OrderRow row;
  row.uid = std::move(uid);
  row.gds = std::move(gds);
  row.qty = std::move(qty);
  row.unit = std::move(unit);
  row.tastes = std::move(tastes);
  return row;
}

}  // namespace e2e
