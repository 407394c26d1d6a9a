// Shared by the sink files of platform/print; nothing outside includes it.
#pragma once

#include <string>
#include <string_view>

#include "platform/print/print_sink.h"

namespace platform::print::internal {

// `text` with ASCII letters in lower case (printer names compare so).
inline std::string LowerAscii(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

// One raw job to a CUPS queue (cups_sink.cpp).
SinkResult SendToCups(const PrintSink& sink, std::string_view document_name,
                      std::string_view bytes);

}  // namespace platform::print::internal
