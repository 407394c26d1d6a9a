// TicketPrinter: where the back-office libraries send their tickets. Each
// printer name of the system ("pxqt", "\\COUNTER2\pxqt", a table's printer)
// goes the route the program folder's settings give it (the one set of
// printer routes of platform/print/site_printers.h). A shared
// printer is reached only through a computer whose name is a plain host name
// (letters, digits, ".", "-", "_"): a name from the database never reaches
// the resolver or a print route otherwise. Immutable after construction; the
// caller's thread.
#pragma once

#include <filesystem>
#include <string_view>

#include "platform/print/printer.h"
#include "platform/print/printer_map.h"
#include "platform/print/printer_reach.h"
#include "platform/print/raw_printer.h"

namespace backoffice::common {

// Letters, digits, ".", "-" and "_" only, 1 to 255 bytes, not beginning
// with "-".
bool IsPlainHostName(std::string_view name);

class TicketPrinter {
 public:
  explicit TicketPrinter(platform::print::PrinterMap map,
                         platform::print::ProbeOptions probe = {});

  // The printer routes of the host folder `app_dir` (LoadSitePrinterMap;
  // no routes without a [Printers] section). Throws platform::core::IoError
  // when a settings file cannot be read.
  static TicketPrinter FromSettings(const std::filesystem::path& app_dir);

  // Whether `printer_name` names a printer this computer may send to: a
  // route, and for a shared printer a plain host name.
  bool Known(std::string_view printer_name) const;
  // Whether a shared printer's computer answers on the file-sharing port
  // within the probe's time (platform/print/printer_reach.h). A local name,
  // and a name routed to a folder (which stands for the whole way to the
  // printer), always answer; a name that is not Known never does.
  bool ShareAnswers(std::string_view printer_name) const;

  // One raw job. Not printed, with "%s 打印机未连接.", for a name that is not
  // Known; else as platform::print::RawPrinter. Never throws.
  platform::print::PrintOutcome RawPrint(std::string_view document_name,
                                         std::string_view bytes,
                                         std::string_view printer_name);

  platform::print::Printer& printer() { return raw_; }

 private:
  platform::print::PrinterMap map_;
  platform::print::ProbeOptions probe_;
  platform::print::RawPrinter raw_;
};

}  // namespace backoffice::common
