// Whether a printer's computer answers before a job is sent: a local printer
// always does; for a shared printer "\\HOST\pxqt" the computer HOST must
// accept a TCP connection on its file-sharing port within a time limit. Any
// thread; blocks for at most the time limit (plus the name look-up).
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform::print {

struct ProbeOptions {
  std::uint16_t port = 139;
  std::chrono::milliseconds timeout{1000};
};

// The computer of a shared printer name: "COUNTER2" for "\\COUNTER2\pxqt";
// nullopt for a name without the leading "\\" or without a host and a
// printer part.
std::optional<std::string> SharedPrinterHost(std::string_view printer_name);

// True for a local name ("pxqt" in any case, or any name without '\'); for a
// shared name, whether its host answers on `probe.port` within
// `probe.timeout` (the connection is closed at once). False for a name with
// '\' that is not of the shared form, or whose host is not a host name.
bool PrinterReachable(std::string_view printer_name,
                      const ProbeOptions& probe = {});

}  // namespace platform::print
