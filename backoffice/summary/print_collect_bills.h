// `PrintCollectBills`: prints the pre-bill of a totalled bill on the printer
// of the table (a handheld's print), of the computer the table names for its
// pre-bills, or of this counter, with the pay QR code of the dc78 platform
// under it when the shop takes pay codes (the picture kept as
// SystemSet\1013.bmp). The job is made whole in memory, QR code included,
// once the printer answers, and then sent as one job. Headless: opens its
// own connection and shows nothing. UTF-8. The caller's thread; one call at
// a time per process.
#pragma once

#include <filesystem>
#include <string>

#include "backoffice/common/print/ticket_printer.h"

namespace backoffice::summary {

struct PrintCollectBillsCall {
  std::string BillID;
  std::string ConnStr;   // a complete ADO connection string
  std::string PrintTag;  // "*_Pad": a handheld's print; not empty: line 1
  std::filesystem::path AppDir;  // holds SystemSet\LocalSysInfo.ini
  std::string LocalComputer;     // this computer's counter name
};

struct PreBillOutcome {
  // The ticket was sent (a QR code that failed leaves it true, with Msg).
  bool ok = false;
  // "单号:%s 台号:%s 未汇总.", "款台 %s 打印服务未共享,错误代码139.", "%s
  // 打印机未连接.", "打印二维码错误,%s.", or the error that ended the call.
  std::string Msg;
};

// Prints the pre-bill of `call.BillID` through `printer`. Never throws.
PreBillOutcome PrintCollectBillsHeadless(const PrintCollectBillsCall& call,
                                         common::TicketPrinter& printer);

}  // namespace backoffice::summary
