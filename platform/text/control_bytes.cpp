/*
 * Replaces control bytes with blanks, keeping the length.
 */
#include "platform/text/control_bytes.h"

namespace platform::text {

std::string BlankControlBytes(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    // The unsigned cast keeps bytes of 0x80 and above, such as GBK lead bytes, from counting as
    // negative and thus below 0x20.
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) c = ' ';
  }
  return out;
}

GbkText BlankControlBytes(const GbkText& text) {
  return GbkText(BlankControlBytes(text.view()));
}

}  // namespace platform::text
