/*
 * Lays out the pre-bill as GBK printer lines. PreBillBuilder builds on common::TicketSheet
 * privately, which holds the lines as they accumulate. Build appends the head, the dishes, the
 * money block, the member card and the cancelled dishes in that order, then takes the lines.
 * BillParameter picks the layout (group, member or ordinary) and whether whole_bill_ is set, while
 * system flags switch single lines on. BuildPreBillLines runs one builder for one bill;
 * PreBillFooterLines makes the welcome, address, phone, feed and cut separately.
 */
#include "backoffice/summary/pre_bill_layout.h"

#include <algorithm>

#include "backoffice/common/print/ticket_sheet.h"
#include "backoffice/common/print/ticket_text.h"
#include "platform/money/quantity.h"
#include "platform/text/fixed_width.h"
#include "platform/text/trim.h"

namespace backoffice::summary {
namespace {

using common::Blanks;
using common::Gbk;
using common::Hyphens;
using common::Money2;
using common::TicketDishLine;
using common::Width;
using platform::money::Money;
using platform::text::GbkText;

// Label keys with their default texts; PreBillLabels exposes this table, and Label(key) looks the
// printed text up through the labels handed to the sheet.
constexpr common::TicketLabel kLabels[] = {
    {"itemSubName", "菜品金额:"},
    {"ServiceMoney", "包间费:"},
    {"orderSubName", "合计金额:"},
    {"VipFavourName", "Vip优惠:"},
    {"LargessName", "赠送金额:"},
    {"DishDiscountName", "单品折扣,"},
    {"VipDiscountName", "贵宾折扣,"},
    {"discountName", "消费折扣,"},
    {"noDisCountName", "不打折消费:"},
    {"canDisCountName", "可打折消费:"},
    {"roudingName", "舍入金额:"},
    {"canUseTickeName", "可用券消费:"},
    {"canReturnTicketName", "可返券金额:"},
    {"returnTicketName", "返券金额:"},
    {"receivableName", "应收金额:"},
    {"vipEstimateFavName", "Vip预计优惠:"},
};

enum class Layout { kOrdinary, kGroup, kMember };

// BillParameter 2 and 3 print the group layout, 4 and 5 the member layout, and any other value,
// including negatives, the ordinary one.
Layout LayoutOf(int bill_parameter) {
  if (bill_parameter == 2 || bill_parameter == 3) return Layout::kGroup;
  if (bill_parameter == 4 || bill_parameter == 5) return Layout::kMember;
  return Layout::kOrdinary;
}

class PreBillBuilder : common::TicketSheet {
 public:
  PreBillBuilder(const PreBillInput& input,
                 const common::PrinterProfile& profile,
                 const common::SystemFlags& flags,
                 const common::TicketLabels& labels)
      : TicketSheet(profile, labels, SheetStyle(input.bill, flags), input.lines,
                    input.members),
        in_(input),
        bill_(input.bill),
        p_(profile),
        flags_(flags),
        layout_(LayoutOf(input.bill.BillParameter)),
        whole_bill_(input.bill.BillParameter % 2 == 1 &&
                    input.bill.BillParameter >= 0 &&
                    input.bill.BillParameter <= 5) {}

  // The order of these calls is the printed order, since each section only appends; TakeLines then
  // hands over everything added.
  std::vector<GbkText> Build(platform::db::DateTime clock) {
    Head(clock);
    Dishes();
    MoneyLines();
    MemberCard();
    Cancels();
    return TakeLines();
  }

 private:
  static common::TicketSheetStyle SheetStyle(const common::TicketBill& bill,
                                             const common::SystemFlags& flags) {
    return {.double_height = flags.On("SC30"),
            .units = flags.On("SC29"),
            .merged = flags.On("SC28"),
            .set_meal_members = flags.On("SC25"),
            .member_prices = LayoutOf(bill.BillParameter) == Layout::kMember};
  }

  void Head(platform::db::DateTime clock) {
    // The print tag, when present, is the very first line, ahead of the title.
    if (!in_.PrintTag.empty()) Add(p_.CmdInit + Gbk(in_.PrintTag));
    // A blank or all-space title falls back to the shop's short name followed by "结帐单".
    const GbkText title = Gbk(platform::text::TrimSpaces(in_.Title).empty()
                                  ? in_.shop.ShortName + "结帐单"
                                  : in_.Title);
    // Centred in double width: (wide_width − title width) / 2 blanks, e.g. (32 − 12) / 2 = 10.
    Add(p_.CmdInit + p_.CmdDbWdAndHt +
        Blanks((wide_width() - Width(title)) / 2) +
        Gbk(common::TicketMark(bill_.BillMarkType)) + title);
    std::string table = bill_.Table_ID;
    // SB02 prints the table's name instead of its ID when the two differ; SB03 prints both as
    // "ID[name]".
    if (flags_.On("SB02") && !bill_.Table_Name.empty() &&
        bill_.Table_Name != bill_.Table_ID) {
      table = flags_.On("SB03") ? bill_.Table_ID + "[" + bill_.Table_Name + "]"
                                : bill_.Table_Name;
    }
    const GbkText table_text = Gbk(table);
    Add(p_.CmdDbWdAndHt + Blanks((wide_width() - Width(table_text)) / 2) +
        table_text);
    Add(p_.CmdInit + Gbk(" "));
    Add(p_.CmdInit + BillNumberLine(in_.BillID, clock));
    Add(Hyphens(width()));
    // SB01 puts the hall in front of the head count, and SB43 leaves the waiter out.
    std::string people =
        (flags_.On("SB01") ? "厅号:" + std::to_string(bill_.Hall_ID) : "") +
        " 人数:" + std::to_string(bill_.CustAmount);
    if (!flags_.On("SB43")) people += " 服务员:" + bill_.Waiter_Name;
    Add(Gbk(people));
    Add(Hyphens(width()));
  }

  // The name cut or padded to its column.
  GbkText NameColumn(const TicketDishLine& line) const {
    const GbkText name =
        common::MarkedDishName(line, bill_.discountRate, whole_bill_);
    // The name column is the line width less 22 columns for the numbers, and never negative; e.g.
    // a width of 48 leaves 26.
    return platform::text::FixLenStr(
        name, static_cast<std::size_t>(std::max(width() - 22, 0)));
  }

  void Dishes() {
    DishHeading();
    const std::vector<TicketDishLine> lines =
        common::ArrangeDishLines(in_.lines, in_.BillType, flags_.On("SC28"));
    // The table-set block prints only on group and member layouts with table money; SC07 being off
    // is what it receives as true.
    if (layout_ != Layout::kOrdinary && !bill_.TableMealMoney.IsZero()) {
      TableSetBlock(bill_, lines, !flags_.On("SC07"), /*name_width=*/20);
    }
    GroupedDishLines(lines, common::GroupingOf(in_.BillType),
                     /*table_set_apart=*/layout_ == Layout::kGroup,
                     /*total_unnamed=*/true,
                     [this](const TicketDishLine& line) {
                       Add(H(NameColumn(line) + DishNumbers(line)));
                       SetMealMembers(line);
                     });
  }

  // Σ (list price − member price) × quantity over the lines that are not
  // free and whose price was not set by hand.
  Money EstimatedMemberSaving() const {
    Money saving;
    for (const TicketDishLine& line : in_.lines) {
      // Free lines and hand-priced lines are skipped, as are dishes with no member price for their
      // unit.
      if (line.Dish_Statue_Free || line.Dish_ModifyedDishPrice) continue;
      const auto vip = in_.vip_prices.find({line.Dish_ID, line.Dish_UnitID});
      if (vip == in_.vip_prices.end()) continue;
      // Each line is rounded to cents before summing; e.g. (38 − 34.20) × 1 = 3.80.
      saving +=
          platform::money::MulQuantity(
              line.Dish_OriginalPrice - vip->second,
              platform::money::Quantity::FromUnits(line.Dish_Amount.units()))
              .RoundedTo(2);
    }
    return saving;
  }

  void MoneyLines() {
    DishMoneyLines(bill_);
    // The member saving prints only on the member layout, and only when positive.
    if (layout_ == Layout::kMember && bill_.VipFavMoney > Money()) {
      MinusLine(Label("VipFavourName"), bill_.VipFavMoney);
    }
    if (bill_.dishdstMoney > Money()) {
      MinusLine(Label("DishDiscountName"), bill_.dishdstMoney);
    }
    DiscountLine(bill_, whole_bill_, flags_.On("SC13"));
    if (flags_.On("SC14") && !bill_.AllDisCountMoney.IsZero()) {
      DiscountParts(bill_, whole_bill_);
    }
    if (flags_.On("SC09") && !bill_.RoundingMoney.IsZero()) {
      LabelLine("roudingName", bill_.RoundingMoney);
    }
    Add(Rule());
    const GbkText due = Money2(bill_.ActualPay);
    // The amount due is right-aligned in double width, with 10 columns held back for the
    // receivable label.
    Add(p_.CmdDbWd + Blanks(wide_width() - Width(due) - 10) +
        Label("receivableName") + due);
    Add(Rule());
    // With SC32, ordinary bills show what member prices would save, and only when the saving is
    // positive.
    if (flags_.On("SC32") && layout_ == Layout::kOrdinary) {
      const Money saving = EstimatedMemberSaving();
      if (saving > Money()) {
        LabelLine("vipEstimateFavName", saving);
        Add(Rule());
      }
    }
    if (flags_.On("SC18") && !bill_.LargessMoney.IsZero()) {
      LabelLine("LargessName", bill_.LargessMoney);
      Add(Rule());
    }
    if (flags_.On("SC16") && !bill_.CanUseTicketTotal.IsZero()) {
      LabelLine("canUseTickeName", bill_.CanUseTicketTotal);
    }
    if (flags_.On("SC20") && !bill_.TicketTotal.IsZero()) {
      LabelLine("canReturnTicketName", bill_.TicketTotal);
      // The returned ticket value depends on the shop, the amount due and the ticket total, and
      // prints only when positive.
      const Money returned = common::ReturnTicketValue(
          in_.shop, bill_.ActualPay, bill_.TicketTotal);
      if (returned > Money()) LabelLine("returnTicketName", returned);
      Add(Rule());
    }
  }

  void MemberCard() {
    if ((bill_.BillParameter != 4 && bill_.BillParameter != 5) ||
        bill_.DstCard_ID.empty()) {
      return;
    }
    const std::string& card = bill_.DstCard_ID;
    std::string text = "卡号:" + card;
    if (flags_.On("SC27")) {
      // With SC27 the card is masked, keeping all but the last five characters, then stars, then
      // the last two. "800001" becomes "8***01"; a card of two characters or fewer follows the
      // stars whole.
      const std::size_t head = card.size() > 5 ? card.size() - 5 : 0;
      const std::size_t tail = card.size() > 2 ? card.size() - 2 : 0;
      text = "卡号:" + card.substr(0, head) + "***" + card.substr(tail);
    }
    if (!platform::text::TrimSpaces(bill_.Guest_Name).empty()) {
      text += "  名称:" + bill_.Guest_Name;
    }
    Add(Gbk(text));
    Add(Rule());
  }

  void Cancels() {
    // Cancelled dishes print only with SC10 and when there are any.
    if (!flags_.On("SC10") || in_.cancels.empty()) return;
    CancelledDishes(in_.cancels);
    Add(Hyphens(width()));
  }

  // These are references into the caller's input, profile and flags, so the builder must not
  // outlive them; BuildPreBillLines uses it within one expression.
  const PreBillInput& in_;
  const common::TicketBill& bill_;
  const common::PrinterProfile& p_;
  const common::SystemFlags& flags_;
  const Layout layout_;
  const bool whole_bill_;
};

}  // namespace

std::span<const common::TicketLabel> PreBillLabels() { return kLabels; }

std::vector<GbkText> BuildPreBillLines(const PreBillInput& input,
                                       const common::PrinterProfile& profile,
                                       const common::SystemFlags& flags,
                                       const common::TicketLabels& labels,
                                       platform::db::DateTime clock) {
  return PreBillBuilder(input, profile, flags, labels).Build(clock);
}

std::vector<GbkText> PreBillFooterLines(const common::PrinterProfile& profile,
                                        const common::TicketShop& shop) {
  // Starts with the printer's init; each shop line prints only when set.
  std::vector<GbkText> lines{profile.CmdInit};
  if (!shop.welcome.empty()) lines.push_back(Gbk(shop.welcome));
  if (!shop.Address.empty()) lines.push_back(Gbk("本店地址:" + shop.Address));
  if (!shop.tel.empty()) lines.push_back(Gbk("预约电话:" + shop.tel));
  // Prints SpaceCount + 1 blank lines, and one when the count is negative; e.g. 3 gives 4,
  // followed by the cut.
  for (int i = 0; i <= std::max(profile.SpaceCount, 0); ++i) {
    lines.push_back(Gbk(" "));
  }
  lines.push_back(profile.CmdCut);
  return lines;
}

}  // namespace backoffice::summary
