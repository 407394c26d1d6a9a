// The pre-bill ("结帐单") of a totalled bill, line by line: title, table and
// bill head, the dish lines in the bill's price layout (ordinary, group with
// its table-set block, member) with group subtotals and set-meal members,
// the money lines with the configurable labels, the member card and the
// cancelled dishes; and the shop's footer. GBK lines with the printer
// profile's commands in front; every width counts bytes and leaves the
// commands out. A pure builder: rows, profile, switches, labels and the
// clock in, lines out. Any thread.
#pragma once

#include <map>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "backoffice/common/data/counter_printer.h"
#include "backoffice/common/data/system_params.h"
#include "backoffice/common/print/ticket_labels.h"
#include "backoffice/common/print/ticket_rows.h"
#include "platform/db/date_time.h"
#include "platform/money/money.h"
#include "platform/text/gbk_text.h"

namespace backoffice::summary {

struct PreBillInput {
  std::string BillID;    // as the caller named the bill
  std::string PrintTag;  // not empty: the first line
  std::string Title;     // [HuiZong] Title; blank: ShortName + "结帐单"
  int BillType = 0;      // [Collect] BillType 0-4
  common::TicketBill bill;
  std::vector<common::TicketDishLine> lines;  // as read, entry order
  std::vector<common::TicketMember> members;
  std::vector<common::TicketCancelLine> cancels;
  // H_B_DishPrice.VipPrice by dish and unit (switch SC32).
  std::map<std::pair<std::string, std::int64_t>, platform::money::Money>
      vip_prices;
  common::TicketShop shop;
};

// The [BillTicketItem] labels of the pre-bill and their defaults.
std::span<const common::TicketLabel> PreBillLabels();

// The pre-bill's lines up to its cancelled dishes. `clock` is the server
// clock printed in the head.
std::vector<platform::text::GbkText> BuildPreBillLines(
    const PreBillInput& input, const common::PrinterProfile& profile,
    const common::SystemFlags& flags, const common::TicketLabels& labels,
    platform::db::DateTime clock);

// The footer after the ticket (and its QR code): CmdInit, the welcome text,
// "本店地址:%s", "预约电话:%s" (each when not empty), SpaceCount + 1 lines of
// one blank, CmdCut.
std::vector<platform::text::GbkText> PreBillFooterLines(
    const common::PrinterProfile& profile, const common::TicketShop& shop);

}  // namespace backoffice::summary
