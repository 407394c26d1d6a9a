// TicketSheet: the rows both bill tickets (the checkout receipt and the
// pre-bill) are made of, written into one list of GBK lines: the dish
// heading and columns, set-meal members, the table-set block, the dish lines
// in their groups with subtotals, and the label-and-amount lines of the
// totals. Each ticket keeps its own order, texts and switch codes and says
// through TicketSheetStyle and the arguments how these rows print. Widths
// count bytes and leave the printer commands out. Any thread.
#pragma once

#include <climits>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "backoffice/common/data/counter_printer.h"
#include "backoffice/common/print/ticket_labels.h"
#include "backoffice/common/print/ticket_rows.h"
#include "platform/money/money.h"
#include "platform/text/gbk_text.h"

namespace backoffice::common {

// How a ticket's switches (each ticket has codes of its own) shape the
// shared rows.
struct TicketSheetStyle {
  bool double_height = false;     // body rows in double height (SP25, SC30)
  bool units = false;             // quantities with their unit (SC29)
  bool merged = false;            // equal lines merged into one (SC28)
  bool set_meal_members = false;  // members under a set meal (SP20, SC25)
  bool member_prices = false;     // the member columns "单价/会员"
};

// A table-set line's name printed whole.
inline constexpr int kWholeName = INT_MAX;

class TicketSheet {
 public:
  // Keeps references to all but `style`; they must outlive the sheet.
  // `bill_lines` and `members` are the bill's lines as read and its set-meal
  // members.
  TicketSheet(const PrinterProfile& profile, const TicketLabels& labels,
              const TicketSheetStyle& style,
              const std::vector<TicketDishLine>& bill_lines,
              const std::vector<TicketMember>& members);

  // The lines written so far; the sheet is empty afterwards.
  std::vector<platform::text::GbkText> TakeLines();

  void Add(platform::text::GbkText line);
  // `line` with CmdDbHt in front when the style prints the body tall.
  platform::text::GbkText H(const platform::text::GbkText& line) const;
  // CmdInit and a line of hyphens.
  platform::text::GbkText Rule() const;
  platform::text::GbkText Label(std::string_view key) const;
  const std::string& LabelText(std::string_view key) const;
  // The quantity's shortest text, with its unit when the style says so.
  platform::text::GbkText Qty(platform::money::Money amount,
                              const std::string& unit) const;

  const PrinterProfile& profile() const { return profile_; }
  int width() const { return width_; }            // NrCHarNum
  int wide_width() const { return wide_width_; }  // WdCHarNum

  // "单号:<bill>" and "时间:MM-DD hh:mm" of `clock` at the two ends of a
  // 32-byte field that grows with the width.
  platform::text::GbkText BillNumberLine(std::string_view bill_id,
                                         platform::db::DateTime clock) const;

  // The heading of the dish columns (with the member columns when the style
  // has them), then CmdInit.
  void DishHeading();
  // What stands right of a dish's name (22 bytes for short numbers): price,
  // or list price "/" member price, in 7; quantity in 7; subtotal in 8, or
  // "赠送" for a free line.
  platform::text::GbkText DishNumbers(const TicketDishLine& line) const;
  // The members under `line` when it is a set meal (Dish_Class 4) and the
  // style shows them: "  ┗<name>" and the quantity ending 12 bytes before
  // the edge.
  void SetMealMembers(const TicketDishLine& line);

  // `label` and `amount` (two decimals, 13 wide with the label's blanks)
  // right-aligned, as "团体标准:" and "零点金额:" print.
  void RightMoney(std::string_view label, platform::money::Money amount);
  // The table-set block of a bill with table meal money: "团体标准:", then,
  // with `list_lines`, each table-set line of `lines` (its name cut to
  // `name_width` bytes) with its members, and the odd dishes' money
  // "零点金额:" when there is any.
  void TableSetBlock(const TicketBill& bill,
                     const std::vector<TicketDishLine>& lines, bool list_lines,
                     int name_width);
  // Every line of `lines` but the table-set ones through `dish_line`, with a
  // subtotal ("<name> 小计:--------" and the sum of the lines not free) after
  // each run of one group under `grouping`. `table_set_apart`: table-set
  // lines count in no group. `total_unnamed`: a run whose group key is empty
  // gets its subtotal too (else it has none).
  void GroupedDishLines(
      const std::vector<TicketDishLine>& lines, DishGrouping grouping,
      bool table_set_apart, bool total_unnamed,
      const std::function<void(const TicketDishLine&)>& dish_line);

  // A label (by key, or its text) and the amount at the two ends of the
  // line; MinusLine prints the amount with a "-" in front.
  void LabelLine(std::string_view key, platform::money::Money amount);
  void LabelLine(const platform::text::GbkText& label,
                 platform::money::Money amount);
  void MinusLine(const platform::text::GbkText& label,
                 platform::money::Money amount);

  // A rule and the dishes' money "itemSubName" (odd dishes, table meal and
  // member saving); with a service charge also "ServiceMoney",
  // "orderSubName" and a rule.
  void DishMoneyLines(const TicketBill& bill);
  // The bill's discount beyond the dishes' own, when there is one:
  // "VipDiscountName" (a whole-bill discount) or "discountName", with the
  // rate "<n>折," when `with_rate`, then "折减:" and the amount negative.
  // Returns whether it printed.
  bool DiscountLine(const TicketBill& bill, bool whole_bill, bool with_rate);
  // The parts of the discount: not discountable and discountable money
  // ("noDisCountName", "canDisCountName", indented); for a whole-bill
  // discount both, as the discounted money and what is left of the parts;
  // else each part that is not zero.
  void DiscountParts(const TicketBill& bill, bool whole_bill);
  // The cancelled dishes' block (CancelledDishLines).
  void CancelledDishes(const std::vector<TicketCancelLine>& cancels);

 private:
  void GroupSubtotal(const std::string& name, platform::money::Money sum);

  const PrinterProfile& profile_;
  const TicketLabels& labels_;
  const TicketSheetStyle style_;
  const std::vector<TicketDishLine>& bill_lines_;
  const std::vector<TicketMember>& members_;
  const int width_;
  const int wide_width_;
  std::vector<platform::text::GbkText> out_;
};

// The value of the return tickets `shop` gives for a bill that paid
// `actual_pay`, `spent` of it counting for tickets: one ticket of
// TicketMoney per whole EachMoney (in whole yuan) of `spent`, when more than
// MaxMoney was paid; zero when none is given (EachMoney below one yuan, no
// ticket value, no more paid than MaxMoney).
platform::money::Money ReturnTicketValue(const TicketShop& shop,
                                         platform::money::Money actual_pay,
                                         platform::money::Money spent);

}  // namespace backoffice::common
