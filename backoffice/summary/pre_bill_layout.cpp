#include "backoffice/summary/pre_bill_layout.h"

#include <algorithm>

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
using common::Num;
using common::Pair;
using common::PairNegative;
using common::RightAligned;
using common::TicketDishLine;
using common::Width;
using platform::money::Money;
using platform::text::GbkText;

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

Layout LayoutOf(int bill_parameter) {
  if (bill_parameter == 2 || bill_parameter == 3) return Layout::kGroup;
  if (bill_parameter == 4 || bill_parameter == 5) return Layout::kMember;
  return Layout::kOrdinary;
}

// Whole yuan of an amount, towards zero.
std::int64_t WholeYuan(Money amount) {
  return amount.units() / Money::kUnitsPerYuan;
}

class PreBillBuilder {
 public:
  PreBillBuilder(const PreBillInput& input,
                 const common::PrinterProfile& profile,
                 const common::SystemFlags& flags,
                 const common::TicketLabels& labels)
      : in_(input),
        bill_(input.bill),
        p_(profile),
        flags_(flags),
        labels_(labels),
        w_(profile.NrCHarNum),
        ww_(profile.WdCHarNum),
        layout_(LayoutOf(input.bill.BillParameter)),
        whole_bill_(input.bill.BillParameter % 2 == 1 &&
                    input.bill.BillParameter >= 0 &&
                    input.bill.BillParameter <= 5) {}

  std::vector<GbkText> Build(platform::db::DateTime clock) {
    Head(clock);
    Dishes();
    MoneyLines();
    MemberCard();
    Cancels();
    return std::move(out_);
  }

 private:
  void Add(GbkText line) { out_.push_back(std::move(line)); }
  GbkText H(const GbkText& line) const {
    return flags_.On("SC30") ? p_.CmdDbHt + line : line;
  }
  GbkText Rule() const { return p_.CmdInit + Hyphens(w_); }
  GbkText Label(std::string_view key) const { return Gbk(labels_[key]); }
  GbkText Qty(Money amount, const std::string& unit) const {
    return Num(amount) + (flags_.On("SC29") ? Gbk(unit) : GbkText());
  }

  void Head(platform::db::DateTime clock) {
    if (!in_.PrintTag.empty()) Add(p_.CmdInit + Gbk(in_.PrintTag));
    const GbkText title = Gbk(platform::text::TrimSpaces(in_.Title).empty()
                                  ? in_.shop.ShortName + "结帐单"
                                  : in_.Title);
    Add(p_.CmdInit + p_.CmdDbWdAndHt + Blanks((ww_ - Width(title)) / 2) +
        Gbk(common::TicketMark(bill_.BillMarkType)) + title);
    std::string table = bill_.Table_ID;
    if (flags_.On("SB02") && !bill_.Table_Name.empty() &&
        bill_.Table_Name != bill_.Table_ID) {
      table = flags_.On("SB03") ? bill_.Table_ID + "[" + bill_.Table_Name + "]"
                                : bill_.Table_Name;
    }
    const GbkText table_text = Gbk(table);
    Add(p_.CmdDbWdAndHt + Blanks((ww_ - Width(table_text)) / 2) + table_text);
    Add(p_.CmdInit + Gbk(" "));
    Add(p_.CmdInit + Gbk("单号:" + in_.BillID) + Blanks(w_ - 32) +
        Gbk("时间:" + common::MonthDayMinute(clock)));
    Add(Hyphens(w_));
    std::string people =
        (flags_.On("SB01") ? "厅号:" + std::to_string(bill_.Hall_ID) : "") +
        " 人数:" + std::to_string(bill_.CustAmount);
    if (!flags_.On("SB43")) people += " 服务员:" + bill_.Waiter_Name;
    Add(Gbk(people));
    Add(Hyphens(w_));
  }

  GbkText NameColumn(const TicketDishLine& line) const {
    const GbkText name =
        common::MarkedDishName(line, bill_.discountRate, whole_bill_);
    return platform::text::FixLenStr(
        name, static_cast<std::size_t>(std::max(w_ - 22, 0)));
  }

  GbkText DishLine(const TicketDishLine& line) const {
    const GbkText price = Num(line.Dish_Price);
    const GbkText qty = Qty(line.Dish_Amount, line.Dish_Unit);
    GbkText text = NameColumn(line);
    if (layout_ == Layout::kMember) {
      const GbkText list = Num(line.Dish_OriginalPrice);
      text += Blanks(3 - Width(list)) + list + GbkText("/") + price +
              Blanks(3 - Width(price));
    } else {
      text += Blanks(7 - Width(price)) + price;
    }
    text += Blanks(7 - Width(qty)) + qty;
    if (line.Dish_Statue_Free) return text + Blanks(4) + Gbk("赠送");
    const GbkText sub = Num(line.Dish_SubTotal);
    return text + Blanks(8 - Width(sub)) + sub;
  }

  void Members(const TicketDishLine& line) {
    if (!flags_.On("SC25") || line.Dish_Class != 4) return;
    for (const common::TicketMember& member : common::SetMealMembersOf(
             line, flags_.On("SC28"), in_.lines, in_.members)) {
      const GbkText name = Gbk(member.Dish_Name);
      const GbkText qty = Qty(member.Dish_Amount, member.Dish_Unit);
      Add(Gbk("  ┗") + name + Blanks(w_ - Width(name) - 20) +
          Blanks(8 - Width(qty)) + qty);
    }
  }

  GbkText RightMoney(std::string_view label, Money amount) const {
    const GbkText money = Money2(amount);
    return RightAligned(Gbk(label) + Blanks(13 - Width(money)) + money, w_);
  }

  void GroupSubtotal(const std::string& name, Money sum) {
    const GbkText money = Money2(sum);
    Add(H(RightAligned(
        Gbk(name + " 小计:--------") + Blanks(8 - Width(money)) + money, w_)));
    Add(p_.CmdInit);
  }

  void Dishes() {
    if (layout_ == Layout::kMember) {
      Add(H(Gbk("项目名称") + Blanks(w_ - 31) + Gbk("单价/会员") + Blanks(3) +
            Gbk("数量") + Blanks(4) + Gbk("小计")));
    } else {
      Add(H(Gbk("项目名称") + Blanks(w_ - 30) + Blanks(3) + Gbk("单价") +
            Blanks(3) + Gbk("数量") + Blanks(4) + Gbk("小计")));
    }
    Add(p_.CmdInit);
    const std::vector<TicketDishLine> lines =
        common::ArrangeDishLines(in_.lines, in_.BillType, flags_.On("SC28"));
    if (layout_ != Layout::kOrdinary && !bill_.TableMealMoney.IsZero()) {
      Add(H(RightMoney("团体标准:", bill_.TableMealMoney)));
      Add(p_.CmdInit);
      if (!flags_.On("SC07")) {
        for (const TicketDishLine& line : lines) {
          if (!line.Dish_Statue_TableSet) continue;
          const GbkText name = common::CutGbk(Gbk(line.Dish_Name), 20);
          const GbkText qty = Qty(line.Dish_Amount, line.Dish_Unit);
          Add(H(name + Blanks(w_ - Width(name) - Width(qty) - 8) + qty));
          Members(line);
        }
      }
      if (bill_.OddDishMoney > Money()) {
        Add(Rule());
        Add(H(RightMoney("零点金额:", bill_.OddDishMoney)));
        Add(p_.CmdInit);
      }
    }
    const common::DishGrouping grouping = common::GroupingOf(in_.BillType);
    bool open = false;
    std::string key;
    std::string group_name;
    Money sum;
    for (const TicketDishLine& line : lines) {
      const bool table_set = line.Dish_Statue_TableSet;
      if (grouping != common::DishGrouping::kNone &&
          !(table_set && layout_ == Layout::kGroup)) {
        const Money money =
            line.Dish_Statue_Free ? Money() : line.Dish_SubTotal;
        const std::string& line_key = common::GroupKeyOf(line, grouping);
        if (!open || line_key != key) {
          if (open) GroupSubtotal(group_name, sum);
          open = true;
          key = line_key;
          group_name = common::GroupNameOf(line, grouping);
          sum = money;
        } else {
          sum += money;
        }
      }
      if (table_set) continue;
      Add(H(DishLine(line)));
      Members(line);
    }
    if (open) GroupSubtotal(group_name, sum);
  }

  void LabelLine(std::string_view key, Money amount) {
    Add(H(Pair(Label(key), Money2(amount), w_)));
  }
  void LabelLine(const GbkText& label, Money amount) {
    Add(H(Pair(label, Money2(amount), w_)));
  }
  void MinusLine(const GbkText& label, Money amount) {
    Add(H(PairNegative(label, amount, w_)));
  }

  // Σ (list price − member price) × quantity over the lines that are not
  // free and whose price was not set by hand.
  Money EstimatedMemberSaving() const {
    Money saving;
    for (const TicketDishLine& line : in_.lines) {
      if (line.Dish_Statue_Free || line.Dish_ModifyedDishPrice) continue;
      const auto vip = in_.vip_prices.find({line.Dish_ID, line.Dish_UnitID});
      if (vip == in_.vip_prices.end()) continue;
      saving +=
          platform::money::MulQuantity(
              line.Dish_OriginalPrice - vip->second,
              platform::money::Quantity::FromUnits(line.Dish_Amount.units()))
              .RoundedTo(2);
    }
    return saving;
  }

  void MoneyLines() {
    const Money dishes =
        bill_.OddDishMoney + bill_.TableMealMoney + bill_.VipFavMoney;
    Add(Rule());
    LabelLine("itemSubName", dishes);
    if (bill_.ServiceMoney > Money()) {
      LabelLine("ServiceMoney", bill_.ServiceMoney);
      LabelLine("orderSubName", dishes + bill_.ServiceMoney);
      Add(Rule());
    }
    if (layout_ == Layout::kMember && bill_.VipFavMoney > Money()) {
      MinusLine(Label("VipFavourName"), bill_.VipFavMoney);
    }
    if (bill_.dishdstMoney > Money()) {
      MinusLine(Label("DishDiscountName"), bill_.dishdstMoney);
    }
    const Money discount = bill_.DisCount - bill_.dishdstMoney;
    if (!discount.IsZero()) {
      const std::string& label =
          labels_[whole_bill_ ? "VipDiscountName" : "discountName"];
      MinusLine(
          Gbk(flags_.On("SC13")
                  ? label + std::to_string(bill_.discountRate) + "折,折减:"
                  : label + "折减:"),
          discount);
    }
    if (flags_.On("SC14") && !bill_.AllDisCountMoney.IsZero()) {
      const GbkText no = Gbk("  " + labels_["noDisCountName"]);
      const GbkText can = Gbk("  " + labels_["canDisCountName"]);
      if (whole_bill_) {
        const Money parts = bill_.NotDisCountMoney + bill_.CanDisCountMoney;
        LabelLine(no, bill_.AllDisCountMoney < parts
                          ? parts - bill_.AllDisCountMoney
                          : Money());
        LabelLine(can, bill_.AllDisCountMoney);
      } else {
        if (!bill_.NotDisCountMoney.IsZero()) {
          LabelLine(no, bill_.NotDisCountMoney);
        }
        if (!bill_.CanDisCountMoney.IsZero()) {
          LabelLine(can, bill_.CanDisCountMoney);
        }
      }
    }
    if (flags_.On("SC09") && !bill_.RoundingMoney.IsZero()) {
      LabelLine("roudingName", bill_.RoundingMoney);
    }
    Add(Rule());
    const GbkText due = Money2(bill_.ActualPay);
    Add(p_.CmdDbWd + Blanks(ww_ - Width(due) - 10) + Label("receivableName") +
        due);
    Add(Rule());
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
      const PreBillShop& shop = in_.shop;
      const std::int64_t each = WholeYuan(shop.TicketEachMoney);
      if (bill_.ActualPay > shop.TicketMaxMoney && each >= 1 &&
          shop.TicketValue > Money()) {
        const std::int64_t count = WholeYuan(bill_.TicketTotal) / each;
        if (count > 0) LabelLine("returnTicketName", shop.TicketValue * count);
      }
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
    if (!flags_.On("SC10") || in_.cancels.empty()) return;
    for (GbkText& line : common::CancelledDishLines(in_.cancels, w_)) {
      Add(std::move(line));
    }
    Add(Hyphens(w_));
  }

  const PreBillInput& in_;
  const common::TicketBill& bill_;
  const common::PrinterProfile& p_;
  const common::SystemFlags& flags_;
  const common::TicketLabels& labels_;
  const int w_;
  const int ww_;
  const Layout layout_;
  const bool whole_bill_;
  std::vector<GbkText> out_;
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
                                        const PreBillShop& shop) {
  std::vector<GbkText> lines{profile.CmdInit};
  if (!shop.Welcome.empty()) lines.push_back(Gbk(shop.Welcome));
  if (!shop.Address.empty()) lines.push_back(Gbk("本店地址:" + shop.Address));
  if (!shop.Tel.empty()) lines.push_back(Gbk("预约电话:" + shop.Tel));
  for (int i = 0; i <= std::max(profile.SpaceCount, 0); ++i) {
    lines.push_back(Gbk(" "));
  }
  lines.push_back(profile.CmdCut);
  return lines;
}

}  // namespace backoffice::summary
