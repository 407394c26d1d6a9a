// PrinterMap: which sink each printer name of the system goes to on this
// computer, from the settings. Names compared without regard to ASCII case,
// as Windows printer names are. Read-only use from any thread.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <string_view>

#include "platform/core/result.h"
#include "platform/print/print_sink.h"

namespace platform::files {
class IniFile;
}

namespace platform::print {

// The settings section of the map: one key per printer name, its value a
// sink setting (see ParsePrintSink), e.g.
//   [Printers]
//   pxqt=device:/dev/usb/lp0
//   \\COUNTER2\pxqt=tcp:192.168.1.12
//   *=folder:/var/spool/qv-jobs      (every name without a line of its own)
inline constexpr std::string_view kPrinterMapSection = "Printers";

class PrinterMap {
 public:
  // Routes `printer_name` ("*" for every name without a route) to `sink`.
  void Set(std::string_view printer_name, PrintSink sink);
  // Records a setting that could not be read: printing to that name then
  // fails with `reason` instead of going elsewhere.
  void SetRefused(std::string_view printer_name, std::string reason);

  // The sink of `printer_name`: its own line, else the "*" line, else the
  // computer's own CUPS queue of that name for a plain queue name ("pxqt"),
  // else queue QUEUE of the CUPS server on HOST for "\\HOST\QUEUE". Failure
  // with the reason when there is none.
  [[nodiscard]] core::Result<PrintSink> Route(
      std::string_view printer_name) const;

 private:
  struct Entry {
    bool refused = false;
    PrintSink sink;
    std::string reason;
  };
  std::map<std::string, Entry> entries_;  // by lower-case name
};

// Reads section [Printers] of `ini`; relative folders are taken inside
// `base_dir` (normally AppDir). A line that cannot be read is kept as
// refused (see SetRefused).
PrinterMap LoadPrinterMap(const files::IniFile& ini,
                          const std::filesystem::path& base_dir);

}  // namespace platform::print
