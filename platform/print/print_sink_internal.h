// Shared by the sink files of platform/print; nothing outside includes it.
#pragma once

#include <chrono>
#include <stop_token>
#include <string>
#include <string_view>

#include "platform/print/print_sink.h"

namespace platform::print::internal {

// One raw job to a CUPS queue (cups_sink.cpp).
SinkResult SendToCups(const PrintSink& sink, std::string_view document_name,
                      std::string_view bytes);

// One raw job to a printer on TCP, taken within `tcp.job`, ended at once
// when `stop` is asked for (tcp_sink.cpp).
SinkResult SendToTcp(const PrintSink& sink, std::string_view bytes,
                     const TcpTimes& tcp, std::stop_token stop);

// Drops what SendToTcp learnt of the printers in memory, as a restart does
// (tests): what the program folder keeps is read again.
void ForgetStatusHabits();

}  // namespace platform::print::internal
