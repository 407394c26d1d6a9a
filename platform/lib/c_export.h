// What crosses a library's C boundary besides C types: the export mark and
// result texts allocated with malloc by the library and freed with free by
// the caller (one allocator per process). Any thread.
#pragma once

#include <string>
#include <string_view>

// Marks a function as an export of a library built with hidden visibility.
#ifndef QV_EXPORT
#define QV_EXPORT __attribute__((visibility("default")))
#endif

namespace platform::lib {

// Returns a zero-terminated copy of `text` allocated with malloc, which the
// receiver frees with free; nullptr only when memory is exhausted. A zero
// byte inside `text` ends the copy as the receiver reads it.
char* NewCText(std::string_view text) noexcept;

// Copies a text received through a C boundary and frees it with free; a null
// pointer reads as "".
std::string TakeCText(char* text);

// Copies a text the caller only lends (an argument); a null pointer reads as
// "".
std::string CopyCText(const char* text);

}  // namespace platform::lib
