// `PrintPayBills`: prints the checkout receipt of a settled bill on the
// counter's receipt printer, or on the printer of the computer the table
// names for handheld receipts, with further copies and the cash drawer; with
// switch SP29 and an e-invoice setting the receipt carries the QR code of
// the bill's invoicing page (stored in the bill's dzfpUrl, the picture kept
// as SystemSet\1012.bmp). Headless: opens its own connection and shows
// nothing. UTF-8. The caller's thread; one call at a time per process.
#pragma once

#include <filesystem>
#include <string>

#include "backoffice/common/print/ticket_printer.h"

namespace backoffice::checkout {

struct PrintPayBillsCall {
  std::string BillID;
  std::string ConnStr;  // a complete ADO connection string
  // The print tag: "bd" (a reprint) prints one copy; "*_" prints on the
  // table's HsPrtBillComputer when it names one; not empty: the first line.
  std::string Options;
  std::filesystem::path AppDir;  // holds SystemSet\LocalSysInfo.ini
  std::string LocalComputer;     // this computer's counter name
};

struct ReceiptOutcome {
  // The run reached its end (also when a job failed, its text in Msg, and
  // when the table prints no copies); false when the bill does not exist,
  // the e-invoice receipt could not be printed or an error ended the run.
  bool ok = false;
  // The error text (empty when everything printed): the last failure's
  // message ("%s 打印机未连接.", "%s 打印机未共享,错误代码 139 .", "%s
  // 存档单打印份数为零.", "打印二维码错误,%s." ...), or the error that ended
  // the run after them.
  std::string Msg;
};

// Prints the receipt of `call.BillID` through `printer`. Never throws.
ReceiptOutcome PrintPayBillsHeadless(const PrintPayBillsCall& call,
                                     common::TicketPrinter& printer);

}  // namespace backoffice::checkout
