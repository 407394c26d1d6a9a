#include "backoffice/checkout/receipt_layout.h"

#include <charconv>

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
using common::PairNegative;
using common::RightAligned;
using common::TicketDishLine;
using common::Width;
using platform::money::Money;
using platform::text::GbkText;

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

class ReceiptBuilder {
 public:
  ReceiptBuilder(const ReceiptInput& input,
                 const common::PrinterProfile& profile,
                 const common::SystemFlags& flags,
                 const common::TicketLabels& labels)
      : in_(input),
        bill_(input.bill),
        p_(profile),
        flags_(flags),
        labels_(labels),
        n_(profile.NrCHarNum),
        w_(profile.WdCHarNum),
        style_(StyleOf(input.bill.BillParameter)) {}

  std::vector<GbkText> Build(platform::db::DateTime clock) {
    Head(clock);
    Dishes();
    Totals();
    Footer();
    Payments();
    Collects();
    Cancels();
    Add(Gbk("paybilltm:" + common::ShortDateSecond(bill_.PayBillTime)));
    return std::move(out_);
  }

 private:
  void Add(GbkText line) { out_.push_back(std::move(line)); }
  GbkText H(const GbkText& line) const {
    return flags_.On("SP25") ? p_.CmdDbHt + line : line;
  }
  GbkText Rule() const { return p_.CmdInit + Hyphens(n_); }
  GbkText Label(std::string_view key) const { return Gbk(labels_[key]); }
  GbkText Qty(Money amount, const std::string& unit) const {
    return Num(amount) + (flags_.On("SC29") ? Gbk(unit) : GbkText());
  }

  void Head(platform::db::DateTime clock) {
    if (!in_.Options.empty()) {
      Add(p_.CmdInit + p_.CmdDbWd + Gbk(in_.Options));
    }
    const std::string_view title = platform::text::TrimSpaces(in_.Title);
    const GbkText title_text =
        Gbk(common::TicketMark(bill_.BillMarkType) +
            (title.empty() ? in_.shop.ShortName + "存档单" : in_.Title));
    Add(p_.CmdInit + p_.CmdDbWdAndHt + Blanks((w_ - Width(title_text)) / 2) +
        title_text);
    const std::string serial = flags_.On("SP31")
                                   ? SerialFromBillId(bill_.Bill_ID)
                                   : std::to_string(bill_.Lsh);
    Add(p_.CmdDbWdAndHt + Blanks(w_ / 2) + Gbk(serial));
    Add(p_.CmdInit + Gbk(" "));
    Add(p_.CmdDbHt + Gbk("单号:" + in_.BillID) + Blanks(n_ - 32) +
        Gbk("时间:" + common::MonthDayMinute(clock)));
    Add(Rule());
    std::string table;
    if (flags_.On("SB01"))
      table = "厅号:" + std::to_string(bill_.Hall_ID) + " ";
    if (flags_.On("SB03")) table += "台号:" + bill_.Table_ID;
    if (flags_.On("SB02") && !bill_.Table_Name.empty() &&
        bill_.Table_Name != bill_.Table_ID) {
      table += flags_.On("SB03") ? "[" + bill_.Table_Name + "]"
                                 : "台号:" + bill_.Table_Name;
    }
    table += " 人数:" + std::to_string(bill_.CustAmount);
    if (!flags_.On("SB43")) table += " 服务员:" + bill_.Waiter_Name;
    if (!flags_.On("SB44")) table += " 操作:" + bill_.Casher_Name;
    Add(H(Gbk(table)));
    Add(Rule());
  }

  GbkText NameColumn(const TicketDishLine& line) const {
    const GbkText name =
        common::MarkedDishName(line, bill_.discountRate, style_.whole_bill);
    return name + Blanks(n_ - Width(name) - 22);
  }

  GbkText NumberColumns(const TicketDishLine& line) const {
    const GbkText p = Num(line.Dish_Price);
    const GbkText q = Qty(line.Dish_Amount, line.Dish_Unit);
    GbkText numbers;
    if (style_.style == 2) {
      const GbkText o = Num(line.Dish_OriginalPrice);
      numbers = Blanks(3 - Width(o)) + o + GbkText("/") + p +
                Blanks(3 - Width(p)) + Blanks(7 - Width(q)) + q;
    } else {
      numbers = Blanks(7 - Width(p)) + p + Blanks(7 - Width(q)) + q;
    }
    if (line.Dish_Statue_Free) return numbers + Blanks(4) + Gbk("赠送");
    const GbkText s = Num(line.Dish_SubTotal);
    return numbers + Blanks(8 - Width(s)) + s;
  }

  void Members(const TicketDishLine& line) {
    if (line.Dish_Class != 4 || !flags_.On("SP20")) return;
    for (const common::TicketMember& member : common::SetMealMembersOf(
             line, flags_.On("SC28"), in_.lines, in_.members)) {
      const GbkText name = Gbk(member.Dish_Name);
      const GbkText q = Qty(member.Dish_Amount, member.Dish_Unit);
      Add(Gbk("  ┗") + name + Blanks(n_ - Width(name) - 20) +
          Blanks(8 - Width(q)) + q);
    }
  }

  void GroupSubtotal(const std::string& name, Money sum) {
    const GbkText money = Money2(sum);
    Add(H(RightAligned(
        Gbk(name + " 小计:--------") + Blanks(8 - Width(money)) + money, n_)));
    Add(p_.CmdInit);
  }

  void Dishes() {
    if (style_.style == 2) {
      Add(H(Gbk("项目名称") + Blanks(n_ - 31) + Gbk("单价/会员") + Blanks(3) +
            Gbk("数量") + Blanks(4) + Gbk("小计")));
    } else {
      Add(H(Gbk("项目名称") + Blanks(n_ - 30) + Blanks(3) + Gbk("单价") +
            Blanks(3) + Gbk("数量") + Blanks(4) + Gbk("小计")));
    }
    Add(p_.CmdInit);
    const std::vector<TicketDishLine> lines =
        common::ArrangeDishLines(in_.lines, in_.BillType, flags_.On("SC28"));
    if (style_.style == 1 && !bill_.TableMealMoney.IsZero()) {
      const GbkText money = Money2(bill_.TableMealMoney);
      Add(H(RightAligned(Gbk("团体标准:") + Blanks(13 - Width(money)) + money,
                         n_)));
      Add(p_.CmdInit);
      if (!flags_.On("SP06")) {
        for (const TicketDishLine& line : lines) {
          if (!line.Dish_Statue_TableSet) continue;
          const GbkText name = Gbk(line.Dish_Name);
          const GbkText q = Qty(line.Dish_Amount, line.Dish_Unit);
          Add(H(name + Blanks(n_ - Width(name) - Width(q) - 8) + q));
          Members(line);
        }
      }
      if (bill_.OddDishMoney > Money()) {
        const GbkText odd = Money2(bill_.OddDishMoney);
        Add(Rule());
        Add(H(RightAligned(Gbk("零点金额:") + Blanks(13 - Width(odd)) + odd,
                           n_)));
        Add(p_.CmdInit);
      }
    }
    const common::DishGrouping grouping = common::GroupingOf(in_.BillType);
    std::string key;
    std::string group_name;
    Money sum;
    for (const TicketDishLine& line : lines) {
      const bool grouped = grouping != common::DishGrouping::kNone &&
                           !(style_.style == 1 && line.Dish_Statue_TableSet);
      if (grouped) {
        const Money money =
            line.Dish_Statue_Free ? Money() : line.Dish_SubTotal;
        const std::string& line_key = common::GroupKeyOf(line, grouping);
        if (line_key != key) {
          if (!key.empty()) GroupSubtotal(group_name, sum);
          key = line_key;
          group_name = common::GroupNameOf(line, grouping);
          sum = money;
        } else {
          sum += money;
        }
      }
      if (line.Dish_Statue_TableSet) continue;
      if (flags_.On("SP32")) {
        Add(H(NameColumn(line)));
        Add(H(Blanks(n_ - 22) + NumberColumns(line)));
      } else {
        Add(H(NameColumn(line) + NumberColumns(line)));
      }
      Members(line);
    }
    if (grouping != common::DishGrouping::kNone && !key.empty()) {
      GroupSubtotal(group_name, sum);
    }
  }

  void AddPair(std::string_view key, Money amount) {
    Add(H(Pair(Label(key), Money2(amount), n_)));
  }

  void Totals() {
    const Money dishes =
        bill_.OddDishMoney + bill_.TableMealMoney + bill_.VipFavMoney;
    Add(Rule());
    AddPair("itemSubName", dishes);
    if (bill_.ServiceMoney > Money()) {
      AddPair("ServiceMoney", bill_.ServiceMoney);
      AddPair("orderSubName", dishes + bill_.ServiceMoney);
      Add(Rule());
    }
    if (style_.style == 2 && bill_.VipFavMoney > Money()) {
      Add(H(PairNegative(Label("VipFavourName"), bill_.VipFavMoney, n_)));
    }
    const Money favour = bill_.FavourMoney - bill_.VipFavMoney;
    if (!favour.IsZero()) {
      Add(H(PairNegative(Label("favourName"), favour, n_)));
    }
    if (bill_.dishdstMoney > Money()) {
      Add(H(PairNegative(Label("DishDiscountName"), bill_.dishdstMoney, n_)));
    }
    const Money discount = bill_.DisCount - bill_.dishdstMoney;
    if (!discount.IsZero()) {
      const std::string& label =
          labels_[style_.whole_bill ? "VipDiscountName" : "discountName"];
      const std::string text =
          flags_.On("SC13")
              ? label + std::to_string(bill_.discountRate) + "折,折减:"
              : label + "折减:";
      Add(H(PairNegative(Gbk(text), discount, n_)));
      if (flags_.On("SP10")) DiscountBreakdown();
    }
    if (flags_.On("SP11") && !bill_.RoundingMoney.IsZero()) {
      AddPair("roudingName", bill_.RoundingMoney);
    }
    Add(Rule());
    const GbkText paid = Money2(bill_.ActualPay);
    Add(p_.CmdDbWdAndHt + Blanks(w_ - Width(paid) - 10) +
        Label("actualpayName") + paid);
    Add(Rule());
    if (flags_.On("SP14") && !bill_.LargessMoney.IsZero()) {
      AddPair("LargessName", bill_.LargessMoney);
      Add(Rule());
    }
    if (flags_.On("SC16") && !bill_.CanUseTicketTotal.IsZero()) {
      AddPair("canUseTickeName", bill_.CanUseTicketTotal);
    }
    const Money ticket_total = bill_.TicketTotal > bill_.ActualPay
                                   ? bill_.ActualPay
                                   : bill_.TicketTotal;
    if (flags_.On("SC20") && ticket_total > Money()) {
      AddPair("canReturnTicketName", ticket_total);
      ReturnCoupons(ticket_total);
      Add(Rule());
    }
  }

  void DiscountBreakdown() {
    const GbkText no = Gbk("  " + labels_["noDisCountName"]);
    const GbkText can = Gbk("  " + labels_["canDisCountName"]);
    if (style_.whole_bill) {
      const Money parts = bill_.NotDisCountMoney + bill_.CanDisCountMoney;
      const Money rest = bill_.AllDisCountMoney >= parts
                             ? Money()
                             : parts - bill_.AllDisCountMoney;
      Add(H(Pair(no, Money2(rest), n_)));
      Add(H(Pair(can, Money2(bill_.AllDisCountMoney), n_)));
      return;
    }
    if (!bill_.NotDisCountMoney.IsZero()) {
      Add(H(Pair(no, Money2(bill_.NotDisCountMoney), n_)));
    }
    if (!bill_.CanDisCountMoney.IsZero()) {
      Add(H(Pair(can, Money2(bill_.CanDisCountMoney), n_)));
    }
  }

  void ReturnCoupons(Money ticket_total) {
    const ReceiptShop& shop = in_.shop;
    if (!(bill_.ActualPay > shop.MaxMoney && shop.EachMoney > Money() &&
          shop.TicketMoney > Money())) {
      return;
    }
    const std::int64_t each =
        shop.EachMoney.TruncatedTo(0).units() / Money::kUnitsPerYuan;
    if (each == 0) return;
    const std::int64_t count =
        ticket_total.TruncatedTo(0).units() / Money::kUnitsPerYuan / each;
    if (count <= 0) return;
    AddPair("returnTicketName",
            Money::FromUnits(shop.TicketMoney.units() * count));
  }

  void Footer() {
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
    Add(Gbk("开单:" + opened) + Blanks(n_ - Width(counter) - 19) + counter);
    if (!platform::text::TrimSpaces(bill_.Casher_ID).empty()) {
      Add(Gbk("操作员:" + bill_.Casher_ID + "(" + bill_.Casher_Name + ")"));
    }
    if (flags_.On("SP09")) {
      Add(Gbk("实收:") + Money2(bill_.ActualPay) + Gbk("    发票:") +
          Money2(bill_.InvoiceMoney));
    }
    Add(Gbk("其中:"));
    Add(Hyphens(n_));
  }

  GbkText Balance(std::string_view label, Money amount) const {
    return Pair(Blanks(8) + Gbk(label), Money2(amount), n_);
  }
  GbkText Card(const ReceiptPayment& pay, std::string_view scan_code) const {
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
    switch (pay.PayMode) {
      case 3:
      case 12:
        Add(head);
        Add(Blanks(4) + Gbk("名称:" + pay.Param2));
        Add(Blanks(4) +
            Gbk("卡号:" + pay.Param1 + "[" + pay.PayModeparamName + "]"));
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
        if (Width(t) + Width(amount) > n_) {
          Add(t);
          Add(RightAligned(amount, n_));
        } else {
          Add(Pair(t, amount, n_));
        }
        Signature();
        return;
      }
      case 6:
        Add(Pair(plain, Money2(pay.PayAmount), n_));
        if (pay.YF == 2) return;
        for (const ReceiptMealTicket& ticket : in_.meal_tickets) {
          const GbkText t = Gbk(ticket.Ticket_Name + "(" +
                                std::to_string(ticket.Amount) + "张)");
          const GbkText v = Num(ticket.Total);
          Add(Blanks(8) + t + Blanks(n_ - Width(t) - 20) +
              Blanks(6 - Width(v)) + v + Blanks(6));
        }
        return;
      case 31:
        Add(head);
        Add(Card(pay, "pay_mc"));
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
        Add(Pair(plain, Money2(pay.PayAmount), n_));
        if (pay.PayMode == 0 && pay.YF != 2 &&
            pay.PayAmount < pay.MoneyParam1) {
          const GbkText tendered = Money2(pay.MoneyParam1);
          const GbkText change = Money2(pay.MoneyParam1 - pay.PayAmount);
          Add(Blanks(8) + Gbk("付款:") + Blanks(n_ - Width(tendered) - 21) +
              tendered);
          Add(Blanks(8) + Gbk("找零:") + Blanks(n_ - Width(change) - 21) +
              change);
        }
        return;
    }
  }

  void Payments() {
    int i = 0;
    for (const ReceiptPayment& pay : in_.payments) {
      Payment(pay, ++i);
      Add(p_.CmdNormal + Hyphens(n_));
    }
  }

  void Collects() {
    if (in_.collects.empty()) return;
    Add(Gbk("次数") + Blanks(2) + Gbk("时间") + Blanks(6) + Gbk("折扣") +
        Blanks(n_ - 24) + Gbk("金额"));
    for (const ReceiptCollect& collect : in_.collects) {
      GbkText a = Gbk(std::to_string(collect.CollectTimes) + ".");
      a = a + Blanks(6 - Width(a)) +
          Gbk(common::TimeOfDay(collect.CollectTime));
      const GbkText d = Gbk(std::to_string(collect.DisCount) + "%");
      a = a + Blanks(6 - Width(d)) + d;
      Add(Pair(a, Money2(collect.CollectMoney), n_));
    }
  }

  void Cancels() {
    if (!flags_.On("SP12") || in_.cancels.empty()) return;
    for (GbkText& line : common::CancelledDishLines(in_.cancels, n_)) {
      Add(std::move(line));
    }
  }

  const ReceiptInput& in_;
  const common::TicketBill& bill_;
  const common::PrinterProfile& p_;
  const common::SystemFlags& flags_;
  const common::TicketLabels& labels_;
  const int n_;
  const int w_;
  const Style style_;
  std::vector<GbkText> out_;
};

}  // namespace

std::span<const common::TicketLabel> ReceiptLabels() { return kLabels; }

std::vector<GbkText> BuildReceiptLines(const ReceiptInput& input,
                                       const common::PrinterProfile& profile,
                                       const common::SystemFlags& flags,
                                       const common::TicketLabels& labels,
                                       platform::db::DateTime clock) {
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
