#include "platform/print/printer_reach.h"

#include "platform/net/reachability.h"
#include "platform/print/print_sink.h"

namespace platform::print {

std::optional<std::string> SharedPrinterHost(std::string_view printer_name) {
  if (printer_name.size() < 2 || printer_name.substr(0, 2) != "\\\\") {
    return std::nullopt;
  }
  const std::string_view rest = printer_name.substr(2);
  const std::size_t slash = rest.find('\\');
  if (slash == 0 || slash == std::string_view::npos ||
      slash + 1 == rest.size()) {
    return std::nullopt;
  }
  return std::string(rest.substr(0, slash));
}

bool PrinterReachable(std::string_view printer_name,
                      const ProbeOptions& probe) {
  if (printer_name.find('\\') == std::string_view::npos) return true;
  const std::optional<std::string> host = SharedPrinterHost(printer_name);
  // A host from the database goes only to the resolver, and only when it is
  // a plain host name.
  if (!host || !IsHostName(*host)) return false;
  return net::CanConnect(*host, probe.port, probe.timeout);
}

}  // namespace platform::print
