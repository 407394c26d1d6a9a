/*
 * Builds the rows shared by the bill tickets: every writer appends to out_ through Add, and a
 * ticket calls them in its own order before taking the lines with TakeLines. The text helpers H,
 * Rule, Label and Qty only build pieces. Numbers are padded so the heading's words, the dish
 * numbers and the subtotals end in the same byte columns. Profile, labels, bill lines and members
 * are held by reference, the style by copy. ReturnTicketValue stands apart and computes a shop's
 * return tickets.
 */
#include "backoffice/common/print/ticket_sheet.h"

#include <utility>

#include "backoffice/common/print/ticket_text.h"

namespace backoffice::common {

using platform::money::Money;
using platform::text::GbkText;

TicketSheet::TicketSheet(const PrinterProfile& profile,
                         const TicketLabels& labels,
                         const TicketSheetStyle& style,
                         const std::vector<TicketDishLine>& bill_lines,
                         const std::vector<TicketMember>& members)
    : profile_(profile),
      labels_(labels),
      style_(style),
      bill_lines_(bill_lines),
      members_(members),
      width_(profile.NrCHarNum),
      wide_width_(profile.WdCHarNum) {}

std::vector<GbkText> TicketSheet::TakeLines() { return std::move(out_); }

void TicketSheet::Add(GbkText line) { out_.push_back(std::move(line)); }

GbkText TicketSheet::H(const GbkText& line) const {
  return style_.double_height ? profile_.CmdDbHt + line : line;
}

GbkText TicketSheet::Rule() const { return profile_.CmdInit + Hyphens(width_); }

GbkText TicketSheet::Label(std::string_view key) const {
  return Gbk(labels_[key]);
}

const std::string& TicketSheet::LabelText(std::string_view key) const {
  return labels_[key];
}

GbkText TicketSheet::Qty(Money amount, const std::string& unit) const {
  return Num(amount) + (style_.units ? Gbk(unit) : GbkText());
}

GbkText TicketSheet::BillNumberLine(std::string_view bill_id,
                                    platform::db::DateTime clock) const {
  return Gbk("单号:" + std::string(bill_id)) + Blanks(width_ - 32) +
         Gbk("时间:" + MonthDayMinute(clock));
}

// In the plain heading each word ends where DishNumbers ends its column: 3 blanks and 单价 fill the
// price's 7 bytes, 3 blanks and 数量 the quantity's 7, and 4 blanks and 小计 the subtotal's 8.
void TicketSheet::DishHeading() {
  if (style_.member_prices) {
    Add(H(Gbk("项目名称") + Blanks(width_ - 31) + Gbk("单价/会员") + Blanks(3) +
          Gbk("数量") + Blanks(4) + Gbk("小计")));
  } else {
    Add(H(Gbk("项目名称") + Blanks(width_ - 30) + Blanks(3) + Gbk("单价") +
          Blanks(3) + Gbk("数量") + Blanks(4) + Gbk("小计")));
  }
  Add(profile_.CmdInit);
}

// A price text 4 bytes wide gets 3 blanks to fill its 7. In the member form the list price is
// right-aligned in 3 and the member price left-aligned in 3 around the "/". A free line's 4 blanks
// and "赠送" (two GBK characters, 4 bytes) take the subtotal's 8 bytes, so its Dish_SubTotal is not
// printed.
GbkText TicketSheet::DishNumbers(const TicketDishLine& line) const {
  const GbkText price = Num(line.Dish_Price);
  const GbkText qty = Qty(line.Dish_Amount, line.Dish_Unit);
  GbkText numbers;
  if (style_.member_prices) {
    const GbkText list = Num(line.Dish_OriginalPrice);
    numbers = Blanks(3 - Width(list)) + list + GbkText("/") + price +
              Blanks(3 - Width(price));
  } else {
    numbers = Blanks(7 - Width(price)) + price;
  }
  numbers += Blanks(7 - Width(qty)) + qty;
  if (line.Dish_Statue_Free) return numbers + Blanks(4) + Gbk("赠送");
  const GbkText sub = Num(line.Dish_SubTotal);
  return numbers + Blanks(8 - Width(sub)) + sub;
}

// With style_.merged the members are summed over every equal set meal of the bill, matching the
// merged line above them. Otherwise only this line's own members print.
void TicketSheet::SetMealMembers(const TicketDishLine& line) {
  if (!style_.set_meal_members || line.Dish_Class != 4) return;
  for (const TicketMember& member :
       SetMealMembersOf(line, style_.merged, bill_lines_, members_)) {
    const GbkText name = Gbk(member.Dish_Name);
    const GbkText qty = Qty(member.Dish_Amount, member.Dish_Unit);
    Add(Gbk("  ┗") + name + Blanks(width_ - Width(name) - 20) +
        Blanks(8 - Width(qty)) + qty);
  }
}

// The blanks pad the amount to 13 bytes: "128.00" (6 bytes) gets 7, then RightAligned sets label
// and amount against the width.
void TicketSheet::RightMoney(std::string_view label, Money amount) {
  const GbkText money = Money2(amount);
  Add(H(RightAligned(Gbk(label) + Blanks(13 - Width(money)) + money, width_)));
}

void TicketSheet::TableSetBlock(const TicketBill& bill,
                                const std::vector<TicketDishLine>& lines,
                                bool list_lines, int name_width) {
  RightMoney("团体标准:", bill.TableMealMoney);
  Add(profile_.CmdInit);
  if (list_lines) {
    for (const TicketDishLine& line : lines) {
      if (!line.Dish_Statue_TableSet) continue;
      const GbkText name = CutGbk(Gbk(line.Dish_Name), name_width);
      const GbkText qty = Qty(line.Dish_Amount, line.Dish_Unit);
      // The quantity ends 8 bytes before the edge: the blanks are the width minus both texts minus
      // 8.
      Add(H(name + Blanks(width_ - Width(name) - Width(qty) - 8) + qty));
      SetMealMembers(line);
    }
  }
  if (bill.OddDishMoney > Money()) {
    Add(Rule());
    RightMoney("零点金额:", bill.OddDishMoney);
    Add(profile_.CmdInit);
  }
}

void TicketSheet::GroupSubtotal(const std::string& name, Money sum) {
  const GbkText money = Money2(sum);
  Add(H(RightAligned(
      Gbk(name + " 小计:--------") + Blanks(8 - Width(money)) + money,
      width_)));
  Add(profile_.CmdInit);
}

void TicketSheet::GroupedDishLines(
    const std::vector<TicketDishLine>& lines, DishGrouping grouping,
    bool table_set_apart, bool total_unnamed,
    const std::function<void(const TicketDishLine&)>& dish_line) {
  bool open = false;  // a run has begun
  std::string key;
  std::string group_name;
  Money sum;
  // close writes a run's subtotal. Each new key calls it before that key's first line goes to
  // dish_line, so the subtotal lands under the last line of its run. A run with an empty key stays
  // silent unless total_unnamed.
  const auto close = [&] {
    if (open && (total_unnamed || !key.empty())) {
      GroupSubtotal(group_name, sum);
    }
  };
  for (const TicketDishLine& line : lines) {
    const bool table_set = line.Dish_Statue_TableSet;
    // Under kNone no run opens, so no subtotal prints. Table-set lines kept apart neither add to a
    // run nor break it. Otherwise they count in their group, though they are not printed, and free
    // lines add zero.
    if (grouping != DishGrouping::kNone && !(table_set && table_set_apart)) {
      const Money money = line.Dish_Statue_Free ? Money() : line.Dish_SubTotal;
      const std::string& line_key = GroupKeyOf(line, grouping);
      // Keys "1", "1", "2" with subtotals 10, 20 and 5 print two dishes, a subtotal of 30, the
      // third dish and a subtotal of 5. A key that returns after another key starts a new run.
      if (!open || line_key != key) {
        close();
        open = true;
        key = line_key;
        group_name = GroupNameOf(line, grouping);
        sum = money;
      } else {
        sum += money;
      }
    }
    if (table_set) continue;
    dish_line(line);
  }
  close();
}

void TicketSheet::LabelLine(std::string_view key, Money amount) {
  LabelLine(Label(key), amount);
}

void TicketSheet::LabelLine(const GbkText& label, Money amount) {
  Add(H(Pair(label, Money2(amount), width_)));
}

void TicketSheet::MinusLine(const GbkText& label, Money amount) {
  Add(H(PairNegative(label, amount, width_)));
}

// itemSubName sums odd dishes, table meal and VipFavMoney. With 10 of service on 100 of dishes,
// orderSubName shows 110.
void TicketSheet::DishMoneyLines(const TicketBill& bill) {
  const Money dishes =
      bill.OddDishMoney + bill.TableMealMoney + bill.VipFavMoney;
  Add(Rule());
  LabelLine("itemSubName", dishes);
  if (bill.ServiceMoney > Money()) {
    LabelLine("ServiceMoney", bill.ServiceMoney);
    LabelLine("orderSubName", dishes + bill.ServiceMoney);
    Add(Rule());
  }
}

// Only the discount not already given on the dishes prints: DisCount 30 with dishdstMoney 10
// prints 20 after the "-". With rate 90 the label reads "<label>90折,折减:".
bool TicketSheet::DiscountLine(const TicketBill& bill, bool whole_bill,
                               bool with_rate) {
  const Money discount = bill.DisCount - bill.dishdstMoney;
  if (discount.IsZero()) return false;
  const std::string& label =
      labels_[whole_bill ? "VipDiscountName" : "discountName"];
  MinusLine(
      Gbk(with_rate ? label + std::to_string(bill.discountRate) + "折,折减:"
                    : label + "折减:"),
      discount);
  return true;
}

void TicketSheet::DiscountParts(const TicketBill& bill, bool whole_bill) {
  const GbkText no = Gbk("  " + labels_["noDisCountName"]);
  const GbkText can = Gbk("  " + labels_["canDisCountName"]);
  // NotDisCountMoney 20 and CanDisCountMoney 80 with AllDisCountMoney 70 print 30 as not
  // discountable and 70 as discountable. When the discounted money is not below the parts, the
  // first line shows zero.
  if (whole_bill) {
    const Money parts = bill.NotDisCountMoney + bill.CanDisCountMoney;
    LabelLine(no, bill.AllDisCountMoney < parts ? parts - bill.AllDisCountMoney
                                                : Money());
    LabelLine(can, bill.AllDisCountMoney);
    return;
  }
  if (!bill.NotDisCountMoney.IsZero()) LabelLine(no, bill.NotDisCountMoney);
  if (!bill.CanDisCountMoney.IsZero()) LabelLine(can, bill.CanDisCountMoney);
}

void TicketSheet::CancelledDishes(
    const std::vector<TicketCancelLine>& cancels) {
  for (GbkText& line : CancelledDishLines(cancels, width_)) {
    Add(std::move(line));
  }
}

// EachMoney and spent are both taken in whole yuan, dropping fractions. EachMoney 100 and spent
// 250.50 give 250 / 100 = 2 tickets, so twice TicketMoney. An EachMoney below one yuan makes each
// zero, and the check returns zero before the division.
Money ReturnTicketValue(const TicketShop& shop, Money actual_pay, Money spent) {
  const std::int64_t each = shop.EachMoney.units() / Money::kUnitsPerYuan;
  if (!(actual_pay > shop.MaxMoney) || each < 1 ||
      !(shop.TicketMoney > Money())) {
    return Money();
  }
  const std::int64_t count = spent.units() / Money::kUnitsPerYuan / each;
  return count > 0 ? shop.TicketMoney * count : Money();
}

}  // namespace backoffice::common
