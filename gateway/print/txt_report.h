// Ttxtreport: the gateway's ticket printer (pay receipts, refund slips ...).
// A caller fills `Lines` (GBK, a line may hold ESC/POS bytes), then Print
// adds the closing cut or paper feed and sends the text to the output the
// settings choose. One object per ticket, used by one thread.
//
// Settings, read from the gateway's settings file at each call:
//   [front]   row=2      extra line feeds after a ticket that is not cut
//             cut=NO     exactly "YES" ends the ticket with a paper cut
//             output=1   the output mode when OutputMode is not above 0
//   [BillPrn] Printer=   the printer name, or a network printer's address
//             LPT1=/dev/lp0   the device file that stands for "LPT1"
//   [Printers]           where each spooler name prints (see
//                        platform/print/printer_map.h), e.g. "*=folder:jobs",
//                        when the program folder has no routes of its own
//                        (SystemSet\handSet.ini [Printers], which come first:
//                        platform/print/site_printers.h)
// Output modes: 0, 2 the device "LPT1"; 1, 4 one raw job to the named
// printer (an empty name: the "*" route, else this computer's default CUPS
// queue); 3 the network printer at the address (raw TCP, port 9100 unless the
// address ends in ":PORT"); 5 the text in a message box; any other mode
// prints nothing. A printer name that is a dotted IPv4 address always means
// mode 3.
//
//   gateway::print::Ttxtreport report(gateway::data::IniFilePath(), prompts);
//   report.Lines.push_back(platform::text::ToGbk("扫码支付凭证"));
//   report.Print(false);  // throws TicketPrintError with the message to show
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/text/gbk_text.h"

namespace platform::prompt {
class Prompts;
}

namespace gateway::print {

// A ticket that could not be printed. what() is the system's message for the
// person ("打开打印机失败 %s", "打印打印机失败 %s %d", naming the printer);
// detail() says what went wrong underneath, for a log line.
class TicketPrintError : public std::runtime_error {
 public:
  TicketPrintError(const std::string& message, std::string detail)
      : std::runtime_error(message), detail_(std::move(detail)) {}
  const std::string& detail() const { return detail_; }

 private:
  std::string detail_;
};

// The cash-drawer pulse of Print(true): ESC p "0" 25 250.
inline constexpr std::string_view kDrawerPulse{"\x1b\x70\x30\x19\xfa", 5};

class Ttxtreport {
 public:
  // `ini_file` is the gateway's settings file (zqkvr.ini); `prompts` shows
  // the text of mode 5 and must outlive the object.
  Ttxtreport(std::filesystem::path ini_file,
             platform::prompt::Prompts& prompts);

  // The ticket's lines in print order.
  std::vector<platform::text::GbkText> Lines;
  // -1: the mode and printer come from the settings; above 0: this mode,
  // printing on PrinterName.
  int OutputMode = -1;
  std::string PrinterName;

  // The output bytes, also sent with SendToPrinter: the drawer pulse alone
  // when `drawer_only`, else every line followed by CR LF, then the cut
  // (1D 56 42 0E) when [front] cut is "YES", else [front] row (default 2)
  // + 1 times CR LF. Throws TicketPrintError as SendToPrinter, and
  // platform::core::IoError when the settings file cannot be read.
  std::string Print(bool drawer_only);

  // The same text without printing, beginning with CR LF; [front] row
  // defaults to 0 here. Throws platform::core::IoError.
  std::string GetPrintText() const;

  // Sends `text` to the chosen output (see the modes above). Throws
  // TicketPrintError: "打开打印机失败 %s" when the printer cannot be
  // reached or opened, "打印打印机失败 %s %d" when the job did not go
  // through; platform::core::IoError when the settings file cannot be read.
  void SendToPrinter(std::string_view text);

 private:
  std::string TicketText(int default_row) const;

  std::filesystem::path ini_file_;
  platform::prompt::Prompts& prompts_;
};

// Whether `text` is a dotted IPv4 address ("192.168.1.20").
bool IsDottedIPv4(std::string_view text);

}  // namespace gateway::print
