// What the gate handlers of the bill commands share: the start-up data, the
// handset list, the run list and the request log, the server clock and the
// printer of the tickets. Every reference must outlive the handlers
// registered with it. Main thread.
#pragma once

#include "platform/print/printer.h"

namespace backend {

class HandSetList;
class RequestLog;
class RunList;
class ServerTime;
struct ServerData;

struct HandlerServices {
  const ServerData& data;
  HandSetList& hand_sets;
  RunList& run_list;
  RequestLog& request_log;
  ServerTime& server_time;
  platform::print::Printer& printer;
};

}  // namespace backend
