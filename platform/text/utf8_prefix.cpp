/*
 * Counts lead bytes, that is any byte not of the form 10xxxxxx. It cuts just before the lead byte
 * that would start character number `chars` + 1.
 */
#include "platform/text/utf8_prefix.h"

namespace platform::text {

std::string_view Utf8Prefix(std::string_view text, std::size_t chars) {
  std::size_t seen = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
    // For "a点b" and 2, 'b' at byte 4 is the third lead, which gives "a点".
    if (seen++ == chars) return text.substr(0, i);
  }
  return text;
}

}  // namespace platform::text
