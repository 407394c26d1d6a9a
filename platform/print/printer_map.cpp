/*
 * Keeps the [Printers] routes in a map keyed by lower-case name and resolves a printer name to a
 * sink. LoadPrinterMap turns each line into a PrintSink or, when it cannot be parsed, into a
 * refusal. Route tries the name, then its other text reading, then "*". Only when none of these
 * has a line does it fall back to a CUPS queue taken from the name itself.
 */
#include "platform/print/printer_map.h"

#include <utility>

#include "platform/files/ini_file.h"
#include "platform/print/printer_reach.h"
#include "platform/text/ascii_case.h"
#include "platform/text/file_encoding.h"

namespace platform::print {

void PrinterMap::Set(std::string_view printer_name, PrintSink sink) {
  // A later Set or SetRefused for the same name, in any ASCII case, replaces the earlier entry.
  entries_[text::ToLowerAscii(printer_name)] =
      Entry{false, std::move(sink), {}};
}

void PrinterMap::SetRefused(std::string_view printer_name, std::string reason) {
  entries_[text::ToLowerAscii(printer_name)] =
      Entry{true, {}, std::move(reason)};
}

core::Result<PrintSink> PrinterMap::Route(std::string_view printer_name) const {
  auto found = entries_.find(text::ToLowerAscii(printer_name));
  // A name whose settings line reads both ways (GBK 1楼 is UTF-8 1¥) is
  // found under its other reading too.
  if (found == entries_.end()) {
    if (const auto other = text::OtherReading(printer_name)) {
      found = entries_.find(text::ToLowerAscii(*other));
    }
  }
  // "*" is tried only after both readings of the name, so a refused "*" line makes every name
  // without its own line fail.
  if (found == entries_.end()) found = entries_.find("*");
  if (found != entries_.end()) {
    if (found->second.refused) {
      return core::Failure{"setting of printer " + std::string(printer_name) +
                           " unreadable: " + found->second.reason};
    }
    return found->second.sink;
  }
  if (IsQueueName(printer_name)) {
    return PrintSink{SinkKind::kCups, std::string(printer_name), {}, 0};
  }
  if (const std::optional<std::string> host = SharedPrinterHost(printer_name);
      host && IsHostName(*host)) {
    // For "\\COUNTER3\pxqt" the host has 8 characters, so the queue starts at 2+8+1 = 11, just
    // past the backslash after the host.
    const std::string_view queue = printer_name.substr(2 + host->size() + 1);
    if (IsQueueName(queue)) {
      return PrintSink{SinkKind::kCups, std::string(queue), *host, 0};
    }
  }
  return core::Failure{"no printer " + std::string(printer_name) +
                       " on this computer"};
}

PrinterMap LoadPrinterMap(const files::IniFile& ini,
                          const std::filesystem::path& base_dir) {
  PrinterMap map;
  for (const auto& [name, value] : ini.ReadSectionValues(kPrinterMapSection)) {
    core::Result<PrintSink> sink = ParsePrintSink(value, base_dir);
    if (sink) {
      map.Set(name, std::move(sink).value());
    } else {
      map.SetRefused(name, sink.reason());
    }
  }
  return map;
}

}  // namespace platform::print
