/*
 * Carries texts across a C boundary as malloc'd, zero-terminated copies, and reads them back into
 * std::string.
 */
#include "platform/lib/c_export.h"

#include <cstdlib>
#include <cstring>
#include <memory>

namespace platform::lib {

char* NewCText(std::string_view text) noexcept {
  // One extra byte holds the terminator, so an empty text still allocates and yields "" rather
  // than nullptr.
  auto* copy = static_cast<char*>(std::malloc(text.size() + 1));
  if (copy == nullptr) return nullptr;
  if (!text.empty()) std::memcpy(copy, text.data(), text.size());
  copy[text.size()] = '\0';
  return copy;
}

std::string TakeCText(char* text) {
  if (text == nullptr) return {};
  // Freed even when the copy throws.
  std::unique_ptr<char, decltype(&std::free)> owned(text, &std::free);
  // The copy stops at the first zero byte.
  return std::string(text);
}

std::string CopyCText(const char* text) {
  return text == nullptr ? std::string() : std::string(text);
}

}  // namespace platform::lib
