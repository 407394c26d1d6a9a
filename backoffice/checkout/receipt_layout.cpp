/*
 * Turns a settled bill's rows into GBK receipt lines through ReceiptBuilder, a TicketSheet that
 * appends each line in print order. Build runs head, dishes, totals, footer, payments, collection
 * history and cancelled dishes in that fixed order, then the pay time, and returns the collected
 * lines. StyleOf derives the column style and whole-bill mark from BillParameter. The free
 * functions supply the label defaults, the closing and feed lines, and the card pay-mode test.
 */
#include "backoffice/checkout/receipt_layout.h"

#include <charconv>

#include "backoffice/common/print/ticket_sheet.h"
#include "backoffice/common/print/ticket_text.h"
#include "platform/db/date_time.h"
#include "platform/text/trim.h"

namespace backoffice::checkout {
namespace {

using common::Blanks;
using common::Gbk;
using common::Hyphens;
using common::Money2;
using common::Num;
using common::Pair;
using common::RightAligned;
using common::TicketDishLine;
using common::Width;
using platform::money::Money;
using platform::text::GbkText;

// Label keys of the receipt with their default text, handed out by ReceiptLabels; the Label and
// LabelLine calls below name these keys.
constexpr common::TicketLabel kLabels[] = {
    {"itemSubName", "菜品金额:"},       {"ServiceMoney", "包间费:"},
    {"orderSubName", "合计金额:"},      {"VipFavourName", "Vip优惠:"},
    {"favourName", "优惠金额:"},        {"LargessName", "赠送金额:"},
    {"DishDiscountName", "单品折扣,"},  {"VipDiscountName", "贵宾折扣,"},
    {"discountName", "消费折扣,"},      {"noDisCountName", "不打折消费:"},
    {"canDisCountName", "可打折消费:"}, {"roudingName", "舍入金额:"},
    {"canUseTickeName", "可用券消费:"}, {"canReturnTicketName", "可返券金额:"},
    {"returnTicketName", "返券金额:"},  {"actualpayName", "实收金额:"},
};

// The column style of a BillParameter and whether it marks a discount of
// the whole bill.
struct Style {
  int style = 0;  // 0 plain, 1 group with table-set price, 2 member
  bool whole_bill = false;
};

// BillParameter comes in pairs: 0/1, 2/3 and 4/5 share a column style, and the odd value of each
// pair adds the whole-bill mark. So 3 gives style 1 with whole_bill set, and values outside 0 to 5
// print plain.
Style StyleOf(int bill_parameter) {
  switch (bill_parameter) {
    case 0:
    case 1:
      return {0, bill_parameter == 1};
    case 2:
    case 3:
      return {1, bill_parameter == 3};
    case 4:
    case 5:
      return {2, bill_parameter == 5};
    default:
      return {0, false};
  }
}

// The serial of switch SP31: characters 7 to 11 of the bill number as a
// number (0 when it is none).
std::string SerialFromBillId(std::string_view bill_id) {
  // Takes up to five characters from index 6 of the trimmed number, so "ABCDEF00123" gives "00123"
  // and prints 123. Numbers of six characters or fewer, or a slice that does not parse whole as an
  // integer, print 0.
  const std::string_view trimmed = platform::text::TrimSpaces(bill_id);
  const std::string_view digits =
      trimmed.size() > 6 ? trimmed.substr(6, 5) : std::string_view();
  long long value = 0;
  const auto [end, error] =
      std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (digits.empty() || error != std::errc() ||
      end != digits.data() + digits.size()) {
    return "0";
  }
  return std::to_string(value);
}

class ReceiptBuilder : common::TicketSheet {
 public:
  // SheetStyle is static because the base is built before in_ and the other members, so it must
  // read the bill and flags from the arguments.
  ReceiptBuilder(const ReceiptInput& input,
                 const common::PrinterProfile& profile,
                 const common::SystemFlags& flags,
                 const common::TicketLabels& labels)
      : TicketSheet(profile, labels, SheetStyle(input.bill, flags), input.lines,
                    input.members),
        in_(input),
        bill_(input.bill),
        p_(profile),
        flags_(flags),
        style_(StyleOf(input.bill.BillParameter)) {}

  // Sections append in print order, so moving a call moves that block on paper; the pay-time line
  // always closes the receipt.
  std::vector<GbkText> Build(platform::db::DateTime clock) {
    Head(clock);
    Dishes();
    Totals();
    Footer();
    Payments();
    Collects();
    Cancels();
    Add(Gbk("paybilltm:" + common::ShortDateSecond(bill_.PayBillTime)));
    return TakeLines();
  }

 private:
  static common::TicketSheetStyle SheetStyle(const common::TicketBill& bill,
                                             const common::SystemFlags& flags) {
    return {.double_height = flags.On("SP25"),
            .units = flags.On("SC29"),
            .merged = flags.On("SC28"),
            .set_meal_members = flags.On("SP20"),
            .member_prices = StyleOf(bill.BillParameter).style == 2};
  }

  void Head(platform::db::DateTime clock) {
    if (!in_.Options.empty()) {
      Add(p_.CmdInit + p_.CmdDbWd + Gbk(in_.Options));
    }
    // A title of only spaces counts as blank and falls back to the shop's short name; a non-blank
    // title prints untrimmed.
    const std::string_view title = platform::text::TrimSpaces(in_.Title);
    const GbkText title_text =
        Gbk(common::TicketMark(bill_.BillMarkType) +
            (title.empty() ? in_.shop.ShortName + "存档单" : in_.Title));
    // Centers by integer halving: a wide width of 24 and a title 12 wide get 6 blanks.
    Add(p_.CmdInit + p_.CmdDbWdAndHt +
        Blanks((wide_width() - Width(title_text)) / 2) + title_text);
    // With SP31 the serial comes from the bill number, otherwise from Lsh; it starts at the middle
    // of the double-width line.
    const std::string serial = flags_.On("SP31")
                                   ? SerialFromBillId(bill_.Bill_ID)
                                   : std::to_string(bill_.Lsh);
    Add(p_.CmdDbWdAndHt + Blanks(wide_width() / 2) + Gbk(serial));
    Add(p_.CmdInit + Gbk(" "));
    Add(p_.CmdDbHt + BillNumberLine(in_.BillID, clock));
    Add(Rule());
    std::string table;
    if (flags_.On("SB01"))
      table = "厅号:" + std::to_string(bill_.Hall_ID) + " ";
    if (flags_.On("SB03")) table += "台号:" + bill_.Table_ID;
    // The table name is added only when it differs from the table ID. It goes in brackets after
    // the ID when SB03 prints the ID, and under its own table label otherwise.
    if (flags_.On("SB02") && !bill_.Table_Name.empty() &&
        bill_.Table_Name != bill_.Table_ID) {
      table += flags_.On("SB03") ? "[" + bill_.Table_Name + "]"
                                 : "台号:" + bill_.Table_Name;
    }
    table += " 人数:" + std::to_string(bill_.CustAmount);
    // SB43 and SB44 hide the waiter and the operator; without them both names print.
    if (!flags_.On("SB43")) table += " 服务员:" + bill_.Waiter_Name;
    if (!flags_.On("SB44")) table += " 操作:" + bill_.Casher_Name;
    Add(H(Gbk(table)));
    Add(Rule());
  }

  // The name, padded to its column; a longer name pushes the numbers right.
  GbkText NameColumn(const TicketDishLine& line) const {
    const GbkText name =
        common::MarkedDishName(line, bill_.discountRate, style_.whole_bill);
    // Leaves 22 columns for the numbers: a width of 42 and a name 10 wide get 10 blanks.
    return name + Blanks(width() - Width(name) - 22);
  }

  void Dishes() {
    DishHeading();
    const std::vector<TicketDishLine> lines =
        common::ArrangeDishLines(in_.lines, in_.BillType, flags_.On("SC28"));
    // The table-set block prints only for style 1 with a non-zero table meal price, before the
    // grouped lines; its flag is the inverse of SP06.
    if (style_.style == 1 && !bill_.TableMealMoney.IsZero()) {
      TableSetBlock(bill_, lines, !flags_.On("SP06"), common::kWholeName);
    }
    GroupedDishLines(lines, common::GroupingOf(in_.BillType),
                     /*table_set_apart=*/style_.style == 1,
                     /*total_unnamed=*/false,
                     [this](const TicketDishLine& line) {
                       // SP32 splits a dish over two lines, indenting the numbers by width - 22 so
                       // they land in the same column as on a single line.
                       if (flags_.On("SP32")) {
                         Add(H(NameColumn(line)));
                         Add(H(Blanks(width() - 22) + DishNumbers(line)));
                       } else {
                         Add(H(NameColumn(line) + DishNumbers(line)));
                       }
                       SetMealMembers(line);
                     });
  }

  void Totals() {
    DishMoneyLines(bill_);
    if (style_.style == 2 && bill_.VipFavMoney > Money()) {
      MinusLine(Label("VipFavourName"), bill_.VipFavMoney);
    }
    // The favour line leaves out the VIP part: FavourMoney 30 with VipFavMoney 10 prints 20, and
    // nothing prints when the two are equal.
    const Money favour = bill_.FavourMoney - bill_.VipFavMoney;
    if (!favour.IsZero()) MinusLine(Label("favourName"), favour);
    if (bill_.dishdstMoney > Money()) {
      MinusLine(Label("DishDiscountName"), bill_.dishdstMoney);
    }
    // DiscountLine always runs; its parts follow only when it returns true and SP10 is on.
    if (DiscountLine(bill_, style_.whole_bill, flags_.On("SC13")) &&
        flags_.On("SP10")) {
      DiscountParts(bill_, style_.whole_bill);
    }
    if (flags_.On("SP11") && !bill_.RoundingMoney.IsZero()) {
      LabelLine("roudingName", bill_.RoundingMoney);
    }
    Add(Rule());
    const GbkText paid = Money2(bill_.ActualPay);
    Add(p_.CmdDbWdAndHt + Blanks(wide_width() - Width(paid) - 10) +
        Label("actualpayName") + paid);
    Add(Rule());
    if (flags_.On("SP14") && !bill_.LargessMoney.IsZero()) {
      LabelLine("LargessName", bill_.LargessMoney);
      Add(Rule());
    }
    if (flags_.On("SC16") && !bill_.CanUseTicketTotal.IsZero()) {
      LabelLine("canUseTickeName", bill_.CanUseTicketTotal);
    }
    // The ticket total is capped at the amount paid: TicketTotal 150 with ActualPay 120 prints and
    // uses 120.
    const Money ticket_total = bill_.TicketTotal > bill_.ActualPay
                                   ? bill_.ActualPay
                                   : bill_.TicketTotal;
    if (flags_.On("SC20") && ticket_total > Money()) {
      LabelLine("canReturnTicketName", ticket_total);
      const Money returned =
          common::ReturnTicketValue(in_.shop, bill_.ActualPay, ticket_total);
      // The returned value prints only when positive, but the rule closes the block either way.
      if (returned > Money()) LabelLine("returnTicketName", returned);
      Add(Rule());
    }
  }

  void Footer() {
    // The card line is for member bills (parameters 4 and 5) that carry a card ID.
    if ((bill_.BillParameter == 4 || bill_.BillParameter == 5) &&
        !bill_.DstCard_ID.empty()) {
      Add(Gbk("卡号:" + bill_.DstCard_ID + "  名称:" + bill_.Guest_Name));
      Add(Rule());
    }
    const GbkText counter =
        Gbk("收款台:" + std::to_string(bill_.PayBillComputer_ID));
    // A bill without its open time leaves the field blank, not Delphi's zero
    // date; the counter keeps its place at the right edge.
    const std::string opened =
        bill_.MakeBillTime == platform::db::ZeroDateTime()
            ? std::string(14, ' ')
            : common::ShortDateMinute(bill_.MakeBillTime);
    Add(Gbk("开单:" + opened) + Blanks(width() - Width(counter) - 19) +
        counter);
    // The operator line is skipped when the ID is blank after trimming.
    if (!platform::text::TrimSpaces(bill_.Casher_ID).empty()) {
      Add(Gbk("操作员:" + bill_.Casher_ID + "(" + bill_.Casher_Name + ")"));
    }
    if (flags_.On("SP09")) {
      Add(Gbk("实收:") + Money2(bill_.ActualPay) + Gbk("    发票:") +
          Money2(bill_.InvoiceMoney));
    }
    Add(Gbk("其中:"));
    Add(Hyphens(width()));
  }

  GbkText Balance(std::string_view label, Money amount) const {
    // Indents the label 8 columns and pairs it with the amount across the full width.
    return Pair(Blanks(8) + Gbk(label), Money2(amount), width());
  }
  GbkText Card(const ReceiptPayment& pay, std::string_view scan_code) const {
    // A param name equal to the mode's scan code prints as 会员扫码 instead; each caller passes its
    // own code.
    const std::string name = pay.PayModeparamName == scan_code
                                 ? std::string("会员扫码")
                                 : pay.PayModeparamName;
    return Blanks(4) + Gbk("卡号:" + pay.Param1 + "[" + name + "]");
  }
  void Signature() {
    Add(GbkText());
    Add(GbkText());
    Add(p_.CmdDbWd + Gbk("  贵宾签字:"));
  }

  void Payment(const ReceiptPayment& pay, int i) {
    const GbkText head =
        Blanks(2) + Gbk(std::to_string(i) + "." + pay.PayModeName);
    const GbkText plain = Gbk("  " + std::to_string(i) + "." + pay.PayModeName);
    const bool has_card = !platform::text::TrimSpaces(pay.Param1).empty();
    // Modes 3, 5, 12, 31, 33 and 34 are the ones IsCardPayMode accepts; every other mode shares
    // the default amount line.
    switch (pay.PayMode) {
      case 3:
      case 12:
        Add(head);
        Add(Blanks(4) + Gbk("名称:" + pay.Param2));
        Add(Blanks(4) +
            Gbk("卡号:" + pay.Param1 + "[" + pay.PayModeparamName + "]"));
        // Modes 3 and 12 print all three balances, even zero ones, and then leave room to sign.
        Add(Balance("消费前余额:", pay.MoneyParam1));
        Add(Balance("本次消费:", pay.PayAmount));
        Add(Balance("消费后余额:", pay.MoneyParam2));
        Signature();
        return;
      case 5: {
        const GbkText t = Gbk("  " + std::to_string(i) + "." + pay.PayModeName +
                              "(" + pay.Param2 + ")[" + pay.PayModeparamName +
                              "," + pay.Param1 + "]");
        const GbkText amount = Money2(pay.PayAmount);
        // Text too long for one line moves the amount to its own right-aligned line: with width
        // 32, text 28 wide and an amount 6 wide make 34, so two lines print.
        if (Width(t) + Width(amount) > width()) {
          Add(t);
          Add(RightAligned(amount, width()));
        } else {
          Add(Pair(t, amount, width()));
        }
        Signature();
        return;
      }
      case 6:
        Add(Pair(plain, Money2(pay.PayAmount), width()));
        // YF 2 stops after the amount line. Otherwise every meal ticket of the bill is listed, and
        // the list repeats under each mode-6 row.
        if (pay.YF == 2) return;
        for (const ReceiptMealTicket& ticket : in_.meal_tickets) {
          const GbkText t = Gbk(ticket.Ticket_Name + "(" +
                                std::to_string(ticket.Amount) + "张)");
          const GbkText v = Num(ticket.Total);
          // Eight blanks, the ticket name, then the total right-aligned in a 6-wide field and 6
          // trailing blanks, so the line fills the width exactly.
          Add(Blanks(8) + t + Blanks(width() - Width(t) - 20) +
              Blanks(6 - Width(v)) + v + Blanks(6));
        }
        return;
      case 31:
        Add(head);
        Add(Card(pay, "pay_mc"));
        // The before balance shows only when positive, and the after balance only alongside it and
        // when not negative.
        if (pay.MoneyParam1 > Money()) {
          Add(Balance("消费前余额:", pay.MoneyParam1));
        }
        Add(Balance("本次消费:", pay.PayAmount));
        if (pay.MoneyParam1 > Money() && pay.MoneyParam2 >= Money()) {
          Add(Balance("消费后余额:", pay.MoneyParam2));
        }
        return;
      case 33:
        Add(head);
        // Without a card number, modes 33 and 34 print only the amount used; the points lines also
        // need a positive starting balance.
        if (has_card) Add(Card(pay, "pay_co"));
        Add(Balance("本次使用:", pay.PayAmount));
        return;
      case 34:
        Add(head);
        if (has_card) Add(Card(pay, "pay_pt"));
        if (has_card && pay.MoneyParam1 > Money()) {
          Add(Balance("消费前积分:", pay.MoneyParam1));
        }
        Add(Balance("本次使用:", pay.PayAmount));
        if (has_card && pay.MoneyParam1 > Money() &&
            pay.MoneyParam2 >= Money()) {
          Add(Balance("消费后积分:", pay.MoneyParam2));
        }
        return;
      default:
        Add(Pair(plain, Money2(pay.PayAmount), width()));
        // Change lines are only for mode 0 with more tendered than paid: 87.50 paid from 100.00
        // prints 100.00 tendered and 12.50 change.
        if (pay.PayMode == 0 && pay.YF != 2 &&
            pay.PayAmount < pay.MoneyParam1) {
          const GbkText tendered = Money2(pay.MoneyParam1);
          const GbkText change = Money2(pay.MoneyParam1 - pay.PayAmount);
          Add(Blanks(8) + Gbk("付款:") +
              Blanks(width() - Width(tendered) - 21) + tendered);
          Add(Blanks(8) + Gbk("找零:") + Blanks(width() - Width(change) - 21) +
              change);
        }
        return;
    }
  }

  void Payments() {
    int i = 0;
    for (const ReceiptPayment& pay : in_.payments) {
      // Rows are numbered from 1, and each ends with a normal-size hyphen rule.
      Payment(pay, ++i);
      Add(p_.CmdNormal + Hyphens(width()));
    }
  }

  void Collects() {
    if (in_.collects.empty()) return;
    Add(Gbk("次数") + Blanks(2) + Gbk("时间") + Blanks(6) + Gbk("折扣") +
        Blanks(width() - 24) + Gbk("金额"));
    for (const ReceiptCollect& collect : in_.collects) {
      // The count is padded to 6 before the time, so "2." gets 4 blanks; the discount is
      // right-aligned in 6, so 95% gets 3 blanks; the amount goes at the right.
      GbkText a = Gbk(std::to_string(collect.CollectTimes) + ".");
      a = a + Blanks(6 - Width(a)) +
          Gbk(common::TimeOfDay(collect.CollectTime));
      const GbkText d = Gbk(std::to_string(collect.DisCount) + "%");
      a = a + Blanks(6 - Width(d)) + d;
      Add(Pair(a, Money2(collect.CollectMoney), width()));
    }
  }

  void Cancels() {
    // Cancelled dishes need SP12 and at least one cancel row.
    if (!flags_.On("SP12") || in_.cancels.empty()) return;
    CancelledDishes(in_.cancels);
  }

  const ReceiptInput& in_;
  const common::TicketBill& bill_;
  const common::PrinterProfile& p_;
  const common::SystemFlags& flags_;
  const Style style_;
};

}  // namespace

std::span<const common::TicketLabel> ReceiptLabels() { return kLabels; }

std::vector<GbkText> BuildReceiptLines(const ReceiptInput& input,
                                       const common::PrinterProfile& profile,
                                       const common::SystemFlags& flags,
                                       const common::TicketLabels& labels,
                                       platform::db::DateTime clock) {
  // The builder is a temporary that holds references to the arguments only for this call.
  return ReceiptBuilder(input, profile, flags, labels).Build(clock);
}

std::vector<GbkText> ReceiptClosingLines(const common::PrinterProfile& profile,
                                         const common::SystemFlags& flags,
                                         const std::string& welcome) {
  std::vector<GbkText> lines;
  if (flags.On("SP30")) lines.push_back(profile.CmdDbHt + Gbk(welcome));
  lines.push_back(profile.CmdInit + Gbk(" "));
  return lines;
}

std::vector<GbkText> ReceiptFeedLines(const common::PrinterProfile& profile) {
  // A negative SpaceCount counts as zero, leaving only the cut command.
  std::vector<GbkText> lines(
      static_cast<std::size_t>(std::max(profile.SpaceCount, 0)), Gbk(" "));
  lines.push_back(profile.CmdCut);
  return lines;
}

bool IsCardPayMode(int pay_mode) {
  switch (pay_mode) {
    case 3:
    case 5:
    case 12:
    case 31:
    case 33:
    case 34:
      return true;
    default:
      return false;
  }
}

}  // namespace backoffice::checkout
