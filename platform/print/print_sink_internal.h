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

// One raw job to a printer on TCP, taken within `tcp.job`, ended when
// `stop` is asked for (tcp_sink.cpp); a job sent again with its `job_id`
// waits on the connection its last attempt kept open, if any.
SinkResult SendToTcp(const PrintSink& sink, std::string_view bytes,
                     std::string_view job_id, const TcpTimes& tcp,
                     std::stop_token stop);

// Drops what SendToTcp learnt of the printers in memory and resets the
// connections it keeps open, as a restart does (tests): what the program
// folder keeps is read again.
void ForgetStatusHabits();

}  // namespace platform::print::internal
