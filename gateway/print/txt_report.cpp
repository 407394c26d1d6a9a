#include "gateway/print/txt_report.h"

#include <arpa/inet.h>

#include <optional>
#include <utility>

#include "platform/core/result.h"
#include "platform/files/ini_file.h"
#include "platform/print/default_printer.h"
#include "platform/print/print_sink.h"
#include "platform/print/printer_map.h"
#include "platform/print/site_printers.h"
#include "platform/prompt/prompts.h"
#include "platform/text/cp936.h"

namespace gateway::print {
namespace {

namespace pp = platform::print;

constexpr std::string_view kFeedAndCut{"\x1d\x56\x42\x0e", 4};
constexpr std::string_view kCrLf = "\r\n";
constexpr std::string_view kLpt1 = "LPT1";
constexpr std::string_view kDefaultLpt1Device = "/dev/lp0";
// What a failed job reports as its system error code: the sinks do not say
// which call failed, so every failure after the printer was opened is an
// I/O error.
constexpr int kWriteFailedCode = 5;  // EIO

[[noreturn]] void NotOpened(std::string_view printer, std::string detail) {
  throw TicketPrintError("打开打印机失败 " + std::string(printer),
                         std::move(detail));
}

// Sends `text` to `sink`, reporting under the name `printer`.
void Send(const pp::PrintSink& sink, std::string_view printer,
          std::string_view text) {
  const pp::SinkResult sent = pp::SendToSink(sink, "", text);
  switch (sent.status) {
    case pp::SinkStatus::kSent:
      return;
    case pp::SinkStatus::kNotConnected:
      NotOpened(printer, sent.detail);
    case pp::SinkStatus::kFailed:
      break;
  }
  throw TicketPrintError("打印打印机失败 " + std::string(printer) + " " +
                             std::to_string(kWriteFailedCode),
                         sent.detail);
}

// The printer routes of the program folder (handSet.ini [Printers], the one
// set every program of the folder reads); a folder without them keeps the
// [Printers] of the gateway's own settings file.
pp::PrinterMap PrinterRoutes(const platform::files::IniFile& ini) {
  const std::filesystem::path folder = ini.path().parent_path();
  if (pp::SitePrinterRoutesFile(folder)) return pp::LoadSitePrinterMap(folder);
  return pp::LoadPrinterMap(ini, folder);
}

// Modes 1 and 4: the spooler name through the [Printers] routes; an empty
// name is the default printer.
void SendToSpooler(const platform::files::IniFile& ini,
                   std::string_view printer, std::string_view text) {
  const pp::PrinterMap map = PrinterRoutes(ini);
  std::string name(printer);
  if (name.empty()) {
    platform::core::Result<pp::PrintSink> fallback = map.Route("*");
    if (fallback) {
      Send(*fallback, printer, text);
      return;
    }
    const std::optional<std::string> queue = pp::DefaultPrinterQueue();
    if (!queue) NotOpened(printer, "this computer has no default printer");
    name = *queue;
  }
  const platform::core::Result<pp::PrintSink> sink = map.Route(name);
  if (!sink) NotOpened(printer, sink.reason());
  Send(*sink, printer, text);
}

// Modes 0 and 2: the device file that stands for LPT1.
void SendToLpt1(const platform::files::IniFile& ini, std::string_view text) {
  const std::string device =
      ini.ReadString("BillPrn", "LPT1", kDefaultLpt1Device);
  const platform::core::Result<pp::PrintSink> sink =
      pp::ParsePrintSink("device:" + device, ini.path().parent_path());
  if (!sink) NotOpened(kLpt1, sink.reason());
  Send(*sink, kLpt1, text);
}

// Mode 3: raw TCP to the network printer.
void SendToNetwork(std::string_view address, std::string_view text) {
  const platform::core::Result<pp::PrintSink> sink =
      pp::ParsePrintSink("tcp:" + std::string(address), {});
  if (!sink) NotOpened(address, sink.reason());
  Send(*sink, address, text);
}

}  // namespace

Ttxtreport::Ttxtreport(std::filesystem::path ini_file,
                       platform::prompt::Prompts& prompts)
    : ini_file_(std::move(ini_file)), prompts_(prompts) {}

std::string Ttxtreport::TicketText(int default_row) const {
  const platform::files::IniFile ini(ini_file_);
  std::string text;
  for (const platform::text::GbkText& line : Lines) {
    text += line.view();
    text += kCrLf;
  }
  if (ini.ReadString("front", "cut", "NO") == "YES") {
    text += kFeedAndCut;
  } else {
    const int row = ini.ReadInteger("front", "row", default_row);
    for (int i = 0; i <= row; ++i) text += kCrLf;
  }
  return text;
}

std::string Ttxtreport::Print(bool drawer_only) {
  const std::string text =
      drawer_only ? std::string(kDrawerPulse) : TicketText(2);
  SendToPrinter(text);
  return text;
}

std::string Ttxtreport::GetPrintText() const {
  return std::string(kCrLf) + TicketText(0);
}

void Ttxtreport::SendToPrinter(std::string_view text) {
  const platform::files::IniFile ini(ini_file_);
  int mode = OutputMode;
  std::string printer = PrinterName;
  if (mode <= 0) {
    mode = ini.ReadInteger("front", "output", 1);
    printer = ini.ReadString("BillPrn", "Printer", "");
  }
  if (IsDottedIPv4(printer)) mode = 3;
  switch (mode) {
    case 0:
    case 2:
      SendToLpt1(ini, text);
      return;
    case 1:
    case 4:
      SendToSpooler(ini, printer, text);
      return;
    case 3:
      SendToNetwork(printer, text);
      return;
    case 5:
      prompts_.ShowInfo(
          platform::text::FromGbk(platform::text::GbkText(std::string(text))),
          "提示信息");
      return;
    default:
      return;
  }
}

bool IsDottedIPv4(std::string_view text) {
  if (text.empty() || text.size() > 15) return false;
  in_addr address{};
  return ::inet_pton(AF_INET, std::string(text).c_str(), &address) == 1;
}

}  // namespace gateway::print
