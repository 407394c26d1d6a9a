// The checkout receipt ("存档单") of a settled bill, line by line: title and
// serial, bill head, the dish lines in the bill's column style with group
// subtotals, free dishes, discount marks and set-meal members, the totals
// with the configurable labels, the payment rows with card balances, the
// collection history and the cancelled dishes. GBK lines with the printer
// profile's commands in front; every width counts bytes and leaves the
// commands out (CmdNormal holds its 0 byte). A pure builder: rows, profile,
// switches, labels and the clock in, lines out. Any thread.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "backoffice/common/data/counter_printer.h"
#include "backoffice/common/data/system_params.h"
#include "backoffice/common/print/ticket_labels.h"
#include "backoffice/common/print/ticket_rows.h"
#include "platform/db/date_time.h"
#include "platform/money/money.h"
#include "platform/text/gbk_text.h"

namespace backoffice::checkout {

// A payment row (H_C_BillPayment), in ID order.
struct ReceiptPayment {
  int PayMode = 0;
  std::string PayModeName;
  std::string PayModeparamName;
  std::string Param1;
  std::string Param2;
  platform::money::Money PayAmount, MoneyParam1, MoneyParam2;
  int YF = 0;  // 2: prints no change or ticket lines
};

// A meal ticket used (H_C_PaymentTicket).
struct ReceiptMealTicket {
  std::string Ticket_Name;
  int Amount = 0;
  platform::money::Money Total;
};

// A row of the collection history (H_C_CollectTimes), newest first.
struct ReceiptCollect {
  int CollectTimes = 0;
  platform::db::DateTime CollectTime = platform::db::ZeroDateTime();
  int DisCount = 100;
  platform::money::Money CollectMoney;
};

struct ReceiptInput {
  std::string BillID;   // as the caller named the bill
  std::string Options;  // the print tag; not empty: the first line
  std::string Title;    // [djcd] Title; blank: ShortName + "存档单"
  int BillType = 0;     // [Pay] BillType 0-4: order and grouping of dishes
  common::TicketBill bill;
  std::vector<common::TicketDishLine> lines;  // as read, entry order
  std::vector<common::TicketMember> members;
  std::vector<ReceiptPayment> payments;
  std::vector<ReceiptMealTicket> meal_tickets;
  std::vector<ReceiptCollect> collects;
  std::vector<common::TicketCancelLine> cancels;
  common::TicketShop shop;
};

// The [BillTicketItem] labels of the receipt and their defaults.
std::span<const common::TicketLabel> ReceiptLabels();

// The receipt's lines, up to its last line "paybilltm:...". `clock` is the
// server clock printed in the head.
std::vector<platform::text::GbkText> BuildReceiptLines(
    const ReceiptInput& input, const common::PrinterProfile& profile,
    const common::SystemFlags& flags, const common::TicketLabels& labels,
    platform::db::DateTime clock);

// What follows the receipt before the paper feed: CmdDbHt + the welcome text
// with switch SP30, then CmdInit + " ".
std::vector<platform::text::GbkText> ReceiptClosingLines(
    const common::PrinterProfile& profile, const common::SystemFlags& flags,
    const std::string& welcome);

// The feed and cut: SpaceCount lines of one blank, then CmdCut.
std::vector<platform::text::GbkText> ReceiptFeedLines(
    const common::PrinterProfile& profile);

// The payment modes whose rows are card payments for the extra copy of
// switch SP02: stored value, credit, member platform, online member modes.
bool IsCardPayMode(int pay_mode);

}  // namespace backoffice::checkout
