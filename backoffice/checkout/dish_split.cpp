#include "backoffice/checkout/dish_split.h"

#include <algorithm>
#include <stdexcept>

#include "backoffice/common/rules/group_dish.h"
#include "backoffice/common/rules/group_spread.h"
#include "platform/db/db_error.h"
#include "platform/money/rounded_division.h"

namespace backoffice::checkout {

using platform::money::DivideRounded;
using platform::money::Money;
using platform::money::Quantity;

namespace {

constexpr std::int64_t kUnitsPerFen = 100;

// amount / whole cut to two decimals as the system's "%.2f" does, in
// hundredths (0.8333 is 83). Callers make sure `whole` is not zero.
std::int64_t RatioHundredths(Money amount, Money whole) {
  return DivideRounded(static_cast<__int128>(amount.units()) * 100,
                       whole.units());
}

// base x ratio (in hundredths), one rounding to the fen.
Money ShareOf(Money base, std::int64_t ratio_hundredths) {
  return Money::FromFen(
      DivideRounded(static_cast<__int128>(base.units()) * ratio_hundredths,
                    100 * kUnitsPerFen));
}

// base x percent / 100, one rounding to the fen.
Money PercentOf(Money base, int percent) {
  return Money::FromFen(DivideRounded(
      static_cast<__int128>(base.units()) * percent, 100 * kUnitsPerFen));
}

Money Fen(Money amount) { return amount.RoundedTo(2); }

// Shares of `total` (>= 0) whose running sums are the rounded running sums
// of the bases, so none is negative and they add up to `total` exactly. Bases
// that are not all >= 0 with a positive sum share by count.
std::vector<Money> CumulativeShares(Money total,
                                    const std::vector<Money>& bases) {
  bool by_base = true;
  Money sum;
  for (Money base : bases) {
    by_base = by_base && base >= Money();
    sum += base;
  }
  by_base = by_base && sum > Money();
  const __int128 whole =
      by_base ? sum.units() : static_cast<std::int64_t>(bases.size());
  std::vector<Money> shares(bases.size());
  __int128 running = 0;
  Money previous;
  for (std::size_t i = 0; i < bases.size(); ++i) {
    running += by_base ? bases[i].units() : 1;
    Money reached = total;
    if (i + 1 < bases.size()) {
      reached =
          std::min(total, Money::FromFen(DivideRounded(running * total.units(),
                                                       whole * kUnitsPerFen)));
    }
    shares[i] = reached - previous;
    previous = reached;
  }
  return shares;
}

// Pass 1: the package price over the table-set lines, which then add up to it.
void SharePackage(std::vector<DishLine>& lines, Money package) {
  if (package <= Money()) return;
  std::vector<DishLine*> set_lines;
  std::vector<Money> subtotals;
  Money original;
  for (DishLine& line : lines) {
    if (!line.Dish_Statue_TableSet) continue;
    set_lines.push_back(&line);
    subtotals.push_back(Fen(platform::money::MulQuantity(
        line.Dish_OriginalPrice, line.Dish_Amount)));
    original += subtotals.back();
  }
  if (set_lines.empty()) return;
  const std::size_t count = set_lines.size();
  std::vector<Money> shares(count);
  if (original > package) {
    // Cheaper than its dishes: each line at the ratio, the last the rest.
    const std::int64_t ratio = RatioHundredths(package, original);
    Money rest = original - package;
    for (std::size_t i = 0; i + 1 < count; ++i) {
      shares[i] = ShareOf(subtotals[i], ratio);
      rest -= subtotals[i] - shares[i];
    }
    shares.back() = subtotals.back() - rest;
  } else if (!original.IsZero()) {
    const std::int64_t ratio = RatioHundredths(package, original);
    Money rest = package - original;
    for (std::size_t i = 0; i + 1 < count; ++i) {
      shares[i] = ShareOf(subtotals[i], ratio);
      rest -= shares[i] - subtotals[i];
    }
    shares.back() = subtotals.back() + rest;
  } else {
    // Dishes without price: equal shares.
    const Money each = Money::FromFen(DivideRounded(
        package.units(), static_cast<std::int64_t>(count) * kUnitsPerFen));
    Money rest = package;
    for (std::size_t i = 0; i + 1 < count; ++i) {
      rest -= each;
      shares[i] = Fen(subtotals[i] + each);
    }
    shares.back() = subtotals.back() + rest;
  }
  // A ratio rounded up can leave the last line less than its rest; the
  // running-sum form cannot go below zero.
  if (std::any_of(shares.begin(), shares.end(),
                  [](Money share) { return share < Money(); })) {
    shares = CumulativeShares(package, subtotals);
  }
  for (std::size_t i = 0; i < count; ++i) {
    DishLine& line = *set_lines[i];
    line.Dish_Statue_Free = 0;
    line.Dish_SubTotal = shares[i];
    line.Dish_BusinessMoney = shares[i];
    line.Dish_ActualPay = shares[i];
  }
}

// Lines that take a share of the whole-bill discount: table-set lines when
// SC02 discounts them, other lines without a discount of their own and not
// excluded from it, when the whole bill is discounted or they are.
bool TakesBillDiscount(const DishLine& line, const SplitInputs& inputs) {
  if (line.Dish_Statue_TableSet) return inputs.SC02;
  return !line.dishdiscount && !line.ifNotAllBillDst &&
         (inputs.whole_bill || line.Dish_IfDiscount);
}

// Takes up to the line's money from `rest` into `column`.
void TakeFromLine(Money& rest, Money& actual_pay, Money& column) {
  if (actual_pay <= Money() || rest.IsZero()) return;
  if (rest > actual_pay) {
    column += actual_pay;
    rest -= actual_pay;
    actual_pay = Money();
  } else {
    column += rest;
    actual_pay -= rest;
    rest = Money();
  }
}

}  // namespace

SplitResult SplitDishMoney(std::vector<DishLine>& lines,
                           const SplitInputs& inputs) {
  for (DishLine& line : lines) line.Dish_ActualPay = line.Dish_SubTotal;
  SharePackage(lines, inputs.package_price);

  // Pass 2: each line's own money, its share of the discount and rounding.
  SplitResult result;
  Money discount_left = inputs.discount;
  Money rounding_left = inputs.rounding;
  const int rate = std::clamp(inputs.discount_rate, 0, 100);
  for (DishLine& line : lines) {
    line.Dish_RoundingMoney = Money();
    line.VipFavMoney = Money();
    line.Dish_FavourMoney = Money();
    if (inputs.headless) line.Dish_DisCountMoney = Money();
    if (line.Dish_Statue_Free) {
      line.Dish_ActualPay = Money();
      if (inputs.SC23) {
        line.Dish_BusinessMoney =
            platform::money::MulQuantity(line.Dish_Price, line.Dish_Amount);
        line.Dish_SubTotal = line.Dish_BusinessMoney;
      } else {
        line.Dish_SubTotal = Money();
        line.Dish_BusinessMoney = Money();
      }
    } else if (!line.Dish_Statue_TableSet) {
      line.Dish_SubTotal =
          platform::money::MulQuantity(line.Dish_Price, line.Dish_Amount);
      line.Dish_ActualPay = line.Dish_SubTotal;
      line.VipFavMoney = line.Dish_BusinessMoney - line.Dish_SubTotal;
    }
    result.vip_favour += line.VipFavMoney;

    if (line.dishdiscount && line.ordinary()) {
      const int own_rate = std::clamp(line.Dish_DisCount, 0, 100);
      line.Dish_DisCountMoney = PercentOf(line.Dish_SubTotal, 100 - own_rate);
      line.Dish_ActualPay = line.Dish_SubTotal - line.Dish_DisCountMoney;
      result.dish_discount += line.Dish_DisCountMoney;
    } else if (line.dishdiscount) {
      // The totals give free and table-set lines no discount of their own.
      line.Dish_DisCountMoney = Money();
    } else {
      line.Dish_DisCount = 100;
      line.Dish_DisCountMoney = Money();
    }

    if (TakesBillDiscount(line, inputs)) {
      line.Dish_DisCount = rate;
      line.Dish_DisCountMoney = PercentOf(line.Dish_ActualPay, 100 - rate);
      line.Dish_ActualPay -= line.Dish_DisCountMoney;
      discount_left -= line.Dish_DisCountMoney;
    }

    if (line.Dish_ActualPay > Money() && line.Dish_IfRounding &&
        !line.dishdiscount) {
      if (rounding_left > line.Dish_ActualPay) {
        line.Dish_RoundingMoney = line.Dish_ActualPay;
        rounding_left -= line.Dish_ActualPay;
        line.Dish_ActualPay = Money();
      } else {
        line.Dish_RoundingMoney = rounding_left;
        line.Dish_ActualPay -= rounding_left;
        rounding_left = Money();
      }
    }
  }

  // Pass 3: the waived underpayment in proportion to each line's money.
  Money favour_left = inputs.favour;
  const Money before_waiver = inputs.due + inputs.favour;
  if (favour_left > Money() && before_waiver > Money()) {
    const std::int64_t ratio = RatioHundredths(favour_left, before_waiver);
    for (DishLine& line : lines) {
      if (favour_left <= Money()) break;
      if (line.Dish_ActualPay <= Money()) continue;
      const Money share =
          std::min(ShareOf(line.Dish_ActualPay, ratio), line.Dish_ActualPay);
      if (share > favour_left) {
        line.Dish_FavourMoney = favour_left;
        line.Dish_ActualPay -= favour_left;
        favour_left = Money();
      } else {
        line.Dish_FavourMoney = share;
        line.Dish_ActualPay -= share;
        favour_left -= share;
      }
    }
  }

  // Pass 4: what the shares left over, on the first lines with money; the
  // discount's only on lines without a discount of their own, as the
  // collection places it.
  for (DishLine& line : lines) {
    if (discount_left.IsZero() && rounding_left.IsZero() &&
        favour_left.IsZero()) {
      break;
    }
    if (!line.dishdiscount) {
      TakeFromLine(discount_left, line.Dish_ActualPay, line.Dish_DisCountMoney);
    }
    TakeFromLine(rounding_left, line.Dish_ActualPay, line.Dish_RoundingMoney);
    TakeFromLine(favour_left, line.Dish_ActualPay, line.Dish_FavourMoney);
  }
  // An amount that raises a line (a rounding up) still lands when no line
  // had money to take it from: the discount's on the first line that gave a
  // share of it, the others on the first line.
  if (!lines.empty()) {
    const auto land = [](Money& rest, DishLine& line, Money& column) {
      if (rest >= Money()) return;
      column += rest;
      line.Dish_ActualPay -= rest;
      rest = Money();
    };
    const auto sharer = std::find_if(lines.begin(), lines.end(),
                                     [&inputs](const DishLine& line) {
                                       return TakesBillDiscount(line, inputs) &&
                                              line.Dish_DisCountMoney > Money();
                                     });
    DishLine& discounted = sharer != lines.end() ? *sharer : lines.front();
    land(discount_left, discounted, discounted.Dish_DisCountMoney);
    DishLine& first = lines.front();
    land(rounding_left, first, first.Dish_RoundingMoney);
    land(favour_left, first, first.Dish_FavourMoney);
  }

  // Pass 5: payments that are not turnover leave the lines' money.
  Money non_income_left = inputs.non_income;
  if (non_income_left > Money() && inputs.due > Money()) {
    const std::int64_t ratio = RatioHundredths(non_income_left, inputs.due);
    for (DishLine& line : lines) {
      if (non_income_left <= Money()) break;
      if (line.Dish_ActualPay <= Money()) continue;
      const Money share =
          std::min(ShareOf(line.Dish_ActualPay, ratio), line.Dish_ActualPay);
      if (share > non_income_left) {
        line.Dish_ActualPay -= non_income_left;
        non_income_left = Money();
      } else {
        line.Dish_ActualPay -= share;
        non_income_left -= share;
      }
    }
  }
  for (DishLine& line : lines) {
    if (non_income_left.IsZero()) break;
    if (line.Dish_ActualPay <= Money()) continue;
    if (non_income_left > line.Dish_ActualPay) {
      non_income_left -= line.Dish_ActualPay;
      line.Dish_ActualPay = Money();
    } else {
      line.Dish_ActualPay -= non_income_left;
      non_income_left = Money();
    }
  }
  result.service = inputs.service;
  if (non_income_left > Money()) result.service -= non_income_left;
  return result;
}

std::vector<DishLine> LoadDishLines(platform::db::Connection& conn,
                                    std::string_view bill_id) {
  std::vector<DishLine> lines;
  for (const platform::db::Row& row : conn.Query(
           "SELECT ID, Dish_ID, Dish_Name, Dish_OrderID, Dish_Class, "
           "Dish_Statue_TableSet, Dish_Statue_Free, dishdiscount, "
           "ifNotAllBillDst, Dish_IfDiscount, Dish_IfRounding, Dish_Amount, "
           "Dish_Price, Dish_OriginalPrice, Dish_SubTotal, Dish_BusinessMoney, "
           "Dish_ActualPay, Dish_Discount, Dish_DiscountMoney, "
           "Dish_RoundingMoney, Dish_FavourMoney, VipFavMoney "
           "FROM H_C_BillDetail WHERE Bill_ID = ? ORDER BY ID",
           {bill_id})) {
    DishLine line;
    line.ID = row.AsInt("ID");
    line.Dish_ID = row.AsText("Dish_ID");
    line.Dish_Name = row.AsText("Dish_Name");
    line.Dish_OrderID = row.AsInt("Dish_OrderID");
    line.Dish_Class = row.AsInt("Dish_Class");
    line.Dish_Statue_TableSet = row.AsInt("Dish_Statue_TableSet") != 0;
    line.Dish_Statue_Free = static_cast<int>(row.AsInt("Dish_Statue_Free"));
    line.dishdiscount = row.AsBool("dishdiscount");
    line.ifNotAllBillDst = row.AsBool("ifNotAllBillDst");
    line.Dish_IfDiscount = row.AsInt("Dish_IfDiscount") != 0;
    line.Dish_IfRounding = row.AsBool("Dish_IfRounding");
    line.Dish_Amount = Quantity::FromUnits(row.AsMoney("Dish_Amount").units());
    line.Dish_Price = row.AsMoney("Dish_Price");
    line.Dish_OriginalPrice = row.AsMoney("Dish_OriginalPrice");
    line.Dish_SubTotal = row.AsMoney("Dish_SubTotal");
    line.Dish_BusinessMoney = row.AsMoney("Dish_BusinessMoney");
    line.Dish_ActualPay = row.AsMoney("Dish_ActualPay");
    line.Dish_DisCount = static_cast<int>(row.AsInt("Dish_Discount"));
    line.Dish_DisCountMoney = row.AsMoney("Dish_DiscountMoney");
    line.Dish_RoundingMoney = row.AsMoney("Dish_RoundingMoney");
    line.Dish_FavourMoney = row.AsMoney("Dish_FavourMoney");
    line.VipFavMoney = row.AsMoney("VipFavMoney");
    lines.push_back(std::move(line));
  }
  return lines;
}

void SaveDishLines(platform::db::Connection& conn, std::string_view bill_id,
                   const std::vector<DishLine>& lines) {
  for (const DishLine& line : lines) {
    const std::int64_t changed = conn.Execute(
        "UPDATE H_C_BillDetail SET Dish_Statue_Free = ?, Dish_SubTotal = ?, "
        "Dish_BusinessMoney = ?, Dish_ActualPay = ?, Dish_Discount = ?, "
        "Dish_DiscountMoney = ?, Dish_RoundingMoney = ?, "
        "Dish_FavourMoney = ?, VipFavMoney = ? WHERE ID = ? AND Bill_ID = ?",
        {line.Dish_Statue_Free, line.Dish_SubTotal, line.Dish_BusinessMoney,
         line.Dish_ActualPay, line.Dish_DisCount, line.Dish_DisCountMoney,
         line.Dish_RoundingMoney, line.Dish_FavourMoney, line.VipFavMoney,
         line.ID, bill_id});
    if (changed != 1) {
      throw platform::db::DbError("bill " + std::string(bill_id) + ": line " +
                                  std::to_string(line.ID) + " is gone");
    }
  }
  // Pass 6: set meals share their money with their member lines.
  for (const DishLine& line : lines) {
    if (line.Dish_Class != 4) continue;
    common::GroupDishMoney money;
    money.subtotal = line.Dish_SubTotal;
    money.actual_pay = line.Dish_ActualPay;
    money.discount = line.Dish_DisCountMoney;
    money.favour = line.Dish_FavourMoney;
    money.rounding = line.Dish_RoundingMoney;
    money.vip_favour = line.VipFavMoney;
    common::ExpandGroupDish(conn, bill_id, line.Dish_ID, line.Dish_OrderID,
                            money);
  }
}

}  // namespace backoffice::checkout
