// The gate commands that close a bill from a handheld: DJZD
// (`DoPrintCheckoutBill`) totals the bill when needed and prints the
// pre-bill, ZDYJ (`DoSummarizeBill`) totals it and answers with the bill
// query, ZFJZ (`DoCheckoutPay`) totals it and settles it with the payments
// taken on the handheld. The back-end computes no totals and books no
// payment itself: it writes the hand-over files "OptFile\Collect.ini" and
// "OptFile\PayBill.ini" and calls the two back-office libraries, which
// decide every total and settlement inside their own transactions. Answers
// are two GBK lines (line 1 the header), the bill query's for a ZDYJ that
// totalled. Main thread.
#pragma once

#include <filesystem>
#include <string>

#include "backend/libraries/bill_libraries.h"
#include "backend/gate/gate_dispatch.h"
#include "backend/gate/handler_services.h"

namespace backend {

// What the three commands use; every reference must outlive the handlers.
struct CheckoutServices {
  HandlerServices& handler;
  BillLibraries& libraries;
};

// DJZD: "打结账单成功！" (followed by the library's message when the ticket
// printed without its pay code), or the refusal of the checks, of the total
// ("%s汇总失败,%s") or of the print ("打结账单错误,%s！", also in the run
// list).
void DoPrintCheckoutBill(CheckoutServices& services, const GateCall& call,
                         GateLines& lines);

// ZDYJ: the bill query of the totalled bill (line 1 the ZDYJ header), or the
// refusal of the checks or of the total.
void DoSummarizeBill(CheckoutServices& services, const GateCall& call,
                     GateLines& lines);

// ZFJZ: "结账成功！", followed on the same line (and in the run list) by
// "结账单未打印,%s" or "存档单未打印,%s" when the pre-bill after a fresh
// total (switch SWx04) or the receipt (SWx06) did not print, with the
// library's reason ("已打印," instead when only the ticket's QR code
// failed); or the refusal of the checks, of a payment kind
// other than "WeiXin", "AliPay" and "Cash", of the total or of the
// settlement ("%s桌台结账失败,%s": a bill changed since the handheld saw its
// amount, payments that do not add up to it ...). A settlement with a key
// has an identity (request_identity.h), which its payments carry as trid
// (Ticket_amount1): booked before under it, whatever the table holds now, it
// is answered "结账成功！" and books nothing, also while nobody is logged on;
// with other payments under it, it is refused with the line that names the
// earlier settlement.
void DoCheckoutPay(CheckoutServices& services, const GateCall& call,
                   GateLines& lines);

// Writes the keys of [Collection] of `app_dir`\OptFile\Collect.ini for a
// total of `bill_id` without card, discount or service; other keys stay.
// Throws platform::core::IoError or FormatError.
void WriteCollectIni(const std::filesystem::path& app_dir,
                     const std::string& bill_id, const std::string& table);

// Registers DJZD, ZDYJ and ZFJZ; `services` must outlive `table`'s use.
void RegisterCheckoutCommands(GateCommandTable& table,
                              CheckoutServices& services);

}  // namespace backend
