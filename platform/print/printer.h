// Printer: how models send a raw job (ESC/POS bytes, no driver rendering) to
// a printer named as the system names them ("pxqt", "\\COUNTER2\pxqt").
// Implementations say from which threads they may be used.
#pragma once

#include <stop_token>
#include <string>
#include <string_view>

#include "platform/text/ascii_case.h"

namespace platform::print {

struct [[nodiscard]] PrintOutcome {
  bool printed = false;
  // On failure the system's message for the person, naming the printer
  // ("pxqt 打印机未连接."); empty when printed.
  std::string message;
  // On failure what went wrong underneath, for a log line; when printed, a
  // doubt worth one ("" for none).
  std::string detail;
  // Printed by a printer that answered the ESC/POS status before and now
  // took the job without answering it: it is served as one that does not
  // from now on (see SinkResult). Told once.
  bool stopped_answering = false;
};

class Printer {
 public:
  virtual ~Printer() = default;
  // Sends `bytes` as one job titled `document_name` to `printer_name`. Every
  // failure, also one after the job was started, is answered as not printed.
  virtual PrintOutcome RawPrint(std::string_view document_name,
                                std::string_view bytes,
                                std::string_view printer_name) = 0;
  // As RawPrint for a job that carries its own id (see IsJobId in
  // print_sink.h), which a printer that keeps it uses to take a job sent
  // twice only once, and that `stop` may end before it is done (not
  // printed; a printer that cannot end a job early finishes it). Printers
  // that keep no id print it as RawPrint does.
  virtual PrintOutcome RawPrintJob(std::string_view document_name,
                                   std::string_view bytes,
                                   std::string_view printer_name,
                                   std::string_view job_id,
                                   std::stop_token stop) {
    (void)job_id;
    (void)stop;
    return RawPrint(document_name, bytes, printer_name);
  }
  // The printer `printer_name`'s jobs go to, as a text that the names of
  // one printer share: its jobs go one after the other, as the printer
  // takes them. By default each name is a printer of its own (ASCII case
  // ignored).
  virtual std::string Destination(std::string_view printer_name) const {
    return text::ToLowerAscii(printer_name);
  }
};

}  // namespace platform::print
