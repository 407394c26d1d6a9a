// The receipt printer of a counter computer and its printer profile (command
// strings and line widths from H_S_PrinterModel), and one raw print job to
// it. A counter prints on its own "pxqt", or on the "\\COMPUTER\pxqt" share
// of the counter named in its ShareCounter. Loading on the connection's
// thread; RawPrint on the printer's.
#pragma once

#include <string>
#include <string_view>

#include "platform/db/connection.h"
#include "platform/print/printer.h"
#include "platform/text/gbk_text.h"

namespace backoffice::common {

// The printer-model settings the ticket builders use.
struct PrinterProfile {
  int PrinterModelId = 1;             // the counter's PrinterType, 0 taken as 1
  platform::text::GbkText CmdInit;    // first line of a job
  platform::text::GbkText CmdCut;     // last line of a job
  platform::text::GbkText CmdNormal;  // the column's text and one 0 byte
  platform::text::GbkText CmdDbHt;    // double height
  platform::text::GbkText CmdDbWd;    // double width
  platform::text::GbkText CmdDbWdAndHt;  // double width and height (titles)
  int SpaceCount = 0;                    // blank lines before the cut
  int NrCHarNum = 0;                     // characters per line, normal size
  int WdCHarNum = 0;                     // characters per line, double width
};

// The printer of the current counter (`CurPrinter`) with its profile.
struct PrinterSettings {
  std::string CurPrinter;
  PrinterProfile profile;
};

// The local printer name and the share form of another computer's printer.
inline constexpr std::string_view kLocalPrinterName = "pxqt";
std::string SharedPrinterName(std::string_view computer_name);

// Document names of the checkout's jobs, and the cash-drawer pulse
// (ESC p, drawer 0, 100, 100).
inline constexpr std::string_view kBillDocumentName = "lmra bill cash";
inline constexpr std::string_view kCashBoxDocumentName = "lmra cash open";
inline constexpr std::string_view kCashDrawerPulse{"\x1b\x70\x00\x64\x64", 5};

// The printer of `computer_name` (its H_S_CounterComputer row; the exact
// name first, else the name in any case) into `printer_name`, and its
// profile. Throws core::Refusal when the computer has no counter row
// (UnknownCounterMessage: "款台设置不正确,请联系管理员设置后登陆.(本机:
// %s)"), when the counter it shares has
// no row ("款台 %d 未设置,不能共享其打印机.") or when the printer model has
// no row ("打印机型号 %d 未设置."), so nothing prints on a wrong printer or
// with a wrong layout; platform::db::DbError for a database error.
PrinterProfile GetPrinterSetting(platform::db::Connection& conn,
                                 std::string_view computer_name,
                                 std::string& printer_name);

// GetPrinterSetting with the name in `CurPrinter`.
PrinterSettings LoadPrinterSetting(platform::db::Connection& conn,
                                   std::string_view computer_name);

// Sends `text` as one raw job titled `document_name` to `printer_name`.
// True when printed; otherwise `message` gets the system's text ("%s
// 打印机未共享,错误代码 139 .", "%s 打印机未连接.") and the outcome's detail
// says why, for a log line. `message` is left alone on success. Never throws.
platform::print::PrintOutcome RawPrint(platform::print::Printer& printer,
                                       std::string_view document_name,
                                       const platform::text::GbkText& text,
                                       std::string_view printer_name,
                                       std::string& message);

}  // namespace backoffice::common
