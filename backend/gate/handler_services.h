// What the gate handlers of the bill commands share: the start-up data, the
// handset list, the run list and the request log, the server clock, the
// printer of the tickets and the printing of the stored kitchen tickets.
// Every reference must outlive the handlers registered with it. Main thread.
#pragma once

#include <functional>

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
  // Prints the kitchen tickets an order stored (KitchenOutbox), called after
  // its commit; empty: they stay stored for whoever prints them.
  std::function<void()> print_kitchen_jobs = {};
};

}  // namespace backend
