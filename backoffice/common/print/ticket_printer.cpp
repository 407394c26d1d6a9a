/*
 * Checks each printer name against the site's printer map before any job goes out. A name must
 * have a route, and a shared "\\host\name" printer also needs a plain host. The map is kept twice:
 * one copy answers routing checks and one is moved into the RawPrinter that prints, so both follow
 * the same routes.
 */
#include "backoffice/common/print/ticket_printer.h"

#include <optional>
#include <string>
#include <utility>

#include "platform/core/result.h"
#include "platform/print/site_printers.h"

namespace backoffice::common {

namespace pp = platform::print;

bool IsPlainHostName(std::string_view name) {
  // The loop compares ASCII ranges only, so any byte of a multibyte or control character fails the
  // name.
  if (name.empty() || name.size() > 255 || name.front() == '-') return false;
  for (const char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                    (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '_';
    if (!ok) return false;
  }
  return true;
}

TicketPrinter::TicketPrinter(pp::PrinterMap map, pp::ProbeOptions probe)
    : map_(map), probe_(probe), raw_(std::move(map), probe) {}

TicketPrinter TicketPrinter::FromSettings(
    const std::filesystem::path& app_dir) {
  return TicketPrinter(pp::LoadSitePrinterMap(app_dir));
}

bool TicketPrinter::Known(std::string_view printer_name) const {
  // Only a name with a backslash counts as shared; a local queue name needs just a route.
  if (printer_name.find('\\') != std::string_view::npos) {
    const std::optional<std::string> host = pp::SharedPrinterHost(printer_name);
    if (!host || !IsPlainHostName(*host)) return false;
  }
  return map_.Route(printer_name).ok();
}

bool TicketPrinter::ShareAnswers(std::string_view printer_name) const {
  if (!Known(printer_name)) return false;
  const platform::core::Result<pp::PrintSink> sink = map_.Route(printer_name);
  // A folder route answers without any probe, so it never waits on the network.
  if (sink.ok() && sink->kind == pp::SinkKind::kFolder) return true;
  return pp::PrinterReachable(printer_name, probe_);
}

pp::PrintOutcome TicketPrinter::RawPrint(std::string_view document_name,
                                         std::string_view bytes,
                                         std::string_view printer_name) {
  if (!Known(printer_name)) {
    pp::PrintOutcome outcome;
    outcome.message = std::string(printer_name) + " 打印机未连接.";
    outcome.detail = "no print route for " + std::string(printer_name);
    return outcome;
  }
  return raw_.RawPrint(document_name, bytes, printer_name);
}

}  // namespace backoffice::common
