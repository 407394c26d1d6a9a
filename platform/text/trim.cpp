/*
 * Builds every trim variant on TrimIf, which narrows a view from both ends while a byte predicate
 * holds. No bytes are copied: each result is a view into the caller's text and must not outlive
 * it.
 */
#include "platform/text/trim.h"

namespace platform::text {
namespace {

// Strips the front first and then the back, so a text made only of trimmed bytes empties in the
// first loop and the second loop does nothing.
template <typename Trimmed>
std::string_view TrimIf(std::string_view text, Trimmed trimmed) {
  // The predicates get each byte as 0-255, so GBK and UTF-8 bytes at 0x80 and above never match
  // `<= ' '`.
  while (!text.empty() && trimmed(static_cast<unsigned char>(text.front()))) {
    text.remove_prefix(1);
  }
  while (!text.empty() && trimmed(static_cast<unsigned char>(text.back()))) {
    text.remove_suffix(1);
  }
  return text;
}

}  // namespace

std::string_view TrimSpaces(std::string_view text) {
  return TrimIf(text, [](unsigned char byte) { return byte == ' '; });
}

std::string_view TrimBlanks(std::string_view text) {
  return TrimIf(text,
                [](unsigned char byte) { return byte == ' ' || byte == '\t'; });
}

std::string_view TrimSpaceAndControls(std::string_view text) {
  return TrimIf(text, [](unsigned char byte) { return byte <= ' '; });
}

GbkText TrimSpaceAndControls(const GbkText& text) {
  return GbkText::FromBytes(TrimSpaceAndControls(text.view()));
}

std::string_view TrimSpaceControlsAndDel(std::string_view text) {
  return TrimIf(text,
                [](unsigned char byte) { return byte <= ' ' || byte == 0x7F; });
}

std::string_view TrimAnyOf(std::string_view text, std::string_view bytes) {
  return TrimIf(text, [bytes](unsigned char byte) {
    // An empty `bytes` never matches, so the text comes back whole.
    return bytes.find(static_cast<char>(byte)) != std::string_view::npos;
  });
}

}  // namespace platform::text
