// Small helpers shared by the whole-suite tests that drive the road of an
// order from a handheld: order rows and the describe text of error replies.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "platform/text/cp936.h"
#include "tools/handheld_requests.h"

namespace e2e {

// The describe text of an error reply for `message`: a message of 40 bytes
// or more gets a blank after its first 40 bytes (39 when byte 40 begins a
// double-byte character); the rest follows whole.
inline std::string Describe(std::string_view message) {
  const std::string bytes = platform::text::ToGbk(message).bytes();
  if (bytes.size() < 40) return std::string(message);
  std::size_t head = 0;
  while (head < bytes.size()) {
    const std::size_t width =
        static_cast<unsigned char>(bytes[head]) >= 0x81 ? 2 : 1;
    if (head + width > 40) break;
    head += width;
  }
  return platform::text::FromGbk(platform::text::GbkText(
      bytes.substr(0, head) + " " + bytes.substr(head)));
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
