// Shared by the sink files of platform/print; nothing outside includes it.
#pragma once

#include <string>
#include <string_view>

#include "platform/print/print_sink.h"

namespace platform::print::internal {

// One raw job to a CUPS queue (cups_sink.cpp).
SinkResult SendToCups(const PrintSink& sink, std::string_view document_name,
                      std::string_view bytes);

}  // namespace platform::print::internal
