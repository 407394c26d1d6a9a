// Printer: how models send a raw job (ESC/POS bytes, no driver rendering) to
// a printer named as the system names them ("pxqt", "\\COUNTER2\pxqt").
// Implementations say from which threads they may be used.
#pragma once

#include <string>
#include <string_view>

namespace platform::print {

struct [[nodiscard]] PrintOutcome {
  bool printed = false;
  // On failure the system's message for the person, naming the printer
  // ("pxqt 打印机未连接."); empty when printed.
  std::string message;
  // On failure what went wrong underneath, for a log line.
  std::string detail;
};

class Printer {
 public:
  virtual ~Printer() = default;
  // Sends `bytes` as one job titled `document_name` to `printer_name`. Every
  // failure, also one after the job was started, is answered as not printed.
  virtual PrintOutcome RawPrint(std::string_view document_name,
                                std::string_view bytes,
                                std::string_view printer_name) = 0;
};

}  // namespace platform::print
