// RawPrinter: the Printer of a counter computer. Each job goes to the sink
// the map names for its printer, after the reachability test of a shared
// printer. Immutable after construction; any thread.
#pragma once

#include <chrono>
#include <string_view>

#include "platform/print/print_sink.h"
#include "platform/print/printer.h"
#include "platform/print/printer_map.h"
#include "platform/print/printer_reach.h"

namespace platform::print {

class RawPrinter final : public Printer {
 public:
  // `tcp`: how long a printer on TCP may take to take a job and to answer
  // the status (SendToSink).
  explicit RawPrinter(PrinterMap map, ProbeOptions probe = {},
                      TcpTimes tcp = {});

  // Not printed, with the message:
  //   "%s 打印机未共享,错误代码 139 ."  a shared printer's computer does not
  //                                    answer (nothing is sent; not asked
  //                                    for a folder sink, which stands for
  //                                    the whole way to the printer);
  //   "%s 打印机未连接."                 no sink, or it cannot be opened;
  //   "%s 打印失败."                     opened, but the job did not go
  //                                    through (a write, the end of the job,
  //                                    a printer on TCP that did not take it
  //                                    or reports paper end, an open cover or
  //                                    an error);
  // each with the printer name. Never throws.
  PrintOutcome RawPrint(std::string_view document_name, std::string_view bytes,
                        std::string_view printer_name) override;
  // The folder sink keeps `job_id` in the job's file name; `stop` ends a
  // job to a printer on TCP at once (print_sink.h).
  PrintOutcome RawPrintJob(std::string_view document_name,
                           std::string_view bytes,
                           std::string_view printer_name,
                           std::string_view job_id,
                           std::stop_token stop) override;
  // The sink its route names ("tcp:HOST:PORT", "device:PATH",
  // "folder:PATH", "cups:QUEUE@SERVER:PORT"); the name when it has none.
  std::string Destination(std::string_view printer_name) const override;

 private:
  PrinterMap map_;
  ProbeOptions probe_;
  TcpTimes tcp_;
};

}  // namespace platform::print
