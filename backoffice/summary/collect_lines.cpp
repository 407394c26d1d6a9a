#include "backoffice/summary/collect_lines.h"

#include "backoffice/summary/collect_internal.h"

namespace backoffice::summary {

using internal::DiscountOf;
using internal::EqualShareOf;
using internal::RatioOf;
using internal::TimesRatio;
using platform::money::Money;
using platform::money::MulQuantity;
using platform::money::Quantity;

namespace {

// The lines that take a share of the whole-bill discount: charged lines
// without their own discount that are not excluded from it, and table-set
// lines when the table-set money is discounted too (SC02). Free lines never.
bool TakesBillDiscount(const CollectLine& line, const TCollectParams& params,
                       const CollectSwitches& switches) {
  if (line.table_set()) return switches.SC02;
  if (!line.charged()) return false;
  return !line.dishdiscount && !line.ifNotAllBillDst &&
         (params.AllDisCount || line.Dish_IfDiscount);
}

// Moves what is left of `rest` into `column` of the line, as far as the
// line's payable reaches; a negative rest is taken whole.
void TakeRest(CollectLine& line, Money& column, Money& rest) {
  if (line.Dish_ActualPay >= rest) {
    column += rest;
    line.Dish_ActualPay -= rest;
    rest = Money();
  } else {
    column += line.Dish_ActualPay;
    rest -= line.Dish_ActualPay;
    line.Dish_ActualPay = Money();
  }
}

}  // namespace

void PriceCollectLines(std::vector<CollectLine>& lines, CollectKind kind) {
  for (CollectLine& line : lines) {
    if (line.Dish_ModifyedDishPrice) line.Dish_OriginalPrice = line.Dish_Price;
    const Money list_value =
        MulQuantity(line.Dish_OriginalPrice, line.Dish_Amount);
    if (kind == CollectKind::kMember && !line.Dish_ModifyedDishPrice &&
        line.VipPrice) {
      line.Dish_Price = *line.VipPrice;
      line.Dish_BusinessMoney = list_value;
      line.Dish_SubTotal = MulQuantity(*line.VipPrice, line.Dish_Amount);
      line.Dish_ActualPay = line.Dish_SubTotal;
    } else {
      // A line without a member price keeps its list price.
      line.Dish_Price = line.Dish_OriginalPrice;
      line.Dish_BusinessMoney = list_value;
      line.Dish_SubTotal = list_value;
      line.Dish_ActualPay = list_value;
    }
  }
}

void SpreadTableSetMoney(std::vector<CollectLine>& lines,
                         const TCollectParams& params,
                         const TCollectTotals& totals) {
  const Money M = params.TableMealMoney;
  const Money B = totals.TableSetBase;
  const int count = totals.TableSetCount;
  // Without table-set lines there is nothing to share the money over.
  if (params.CollectType != CollectKind::kGroup || M <= Money() || count <= 0)
    return;
  const Quantity ratio = B.IsZero() ? Quantity() : RatioOf(M, B);
  const Money share = B.IsZero() ? EqualShareOf(M, count) : Money();
  Money given;  // what the lines before the last received
  int k = 0;
  for (CollectLine& line : lines) {
    if (!line.table_set()) continue;
    ++k;
    line.Dish_Statue_Free = 0;
    const Money b =
        MulQuantity(line.Dish_OriginalPrice, line.Dish_Amount).RoundedTo(2);
    if (k < count) {
      line.Dish_SubTotal =
          B.IsZero() ? (b + share).RoundedTo(2) : TimesRatio(b, ratio);
      given += line.Dish_SubTotal - (B.IsZero() ? b : Money());
    } else {
      // The last line takes the rest, so the lines add up to the money.
      line.Dish_SubTotal = B.IsZero() ? b + (M - given) : M - given;
    }
    line.Dish_BusinessMoney = line.Dish_SubTotal;
    line.Dish_ActualPay = line.Dish_SubTotal;
  }
}

void ShareCollectMoney(std::vector<CollectLine>& lines,
                       const TCollectParams& params,
                       const CollectSwitches& switches,
                       TCollectTotals& totals) {
  Money rest_discount = totals.DisCountMoney;
  Money rest_rounding = totals.RoundingMoney;
  totals.VipFavTotal = Money();
  for (CollectLine& line : lines) {
    line.Dish_FavourMoney = Money();
    line.Dish_DisCountMoney = Money();
    line.Dish_RoundingMoney = Money();
    line.VipFavMoney = Money();
    if (line.Dish_Statue_Free != 0) {
      line.Dish_ActualPay = Money();
      if (switches.SC23) {
        line.Dish_BusinessMoney =
            MulQuantity(line.Dish_Price, line.Dish_Amount);
        line.Dish_SubTotal = line.Dish_BusinessMoney;
      } else {
        line.Dish_SubTotal = Money();
        line.Dish_BusinessMoney = Money();
      }
    } else if (!line.table_set()) {
      line.Dish_SubTotal = MulQuantity(line.Dish_Price, line.Dish_Amount);
      line.Dish_ActualPay = line.Dish_SubTotal;
      if (params.CollectType == CollectKind::kMember) {
        line.VipFavMoney = line.Dish_BusinessMoney - line.Dish_SubTotal;
      }
    }
    if (line.dishdiscount) {
      // The line's own discount is money off what it charges; the totals
      // count it for charged lines only, and so do the lines.
      if (line.charged()) {
        line.Dish_DisCountMoney =
            DiscountOf(line.Dish_SubTotal, line.Dish_DisCount);
        line.Dish_ActualPay = line.Dish_SubTotal - line.Dish_DisCountMoney;
      }
    } else {
      line.Dish_DisCount = 100;
    }
    totals.VipFavTotal += line.VipFavMoney;
    if (TakesBillDiscount(line, params, switches)) {
      line.Dish_DisCount = params.DiscountRate;
      line.Dish_DisCountMoney =
          DiscountOf(line.Dish_ActualPay, params.DiscountRate);
      line.Dish_ActualPay -= line.Dish_DisCountMoney;
      rest_discount -= line.Dish_DisCountMoney;
    }
    if (line.Dish_ActualPay > Money() && line.Dish_IfRounding) {
      TakeRest(line, line.Dish_RoundingMoney, rest_rounding);
    }
  }

  // What the shares left lands on the first lines with money left; the
  // discount's only on lines without a discount of their own.
  for (CollectLine& line : lines) {
    if (rest_discount.IsZero() && rest_rounding.IsZero()) break;
    if (line.Dish_ActualPay > Money() && !rest_discount.IsZero() &&
        !line.dishdiscount) {
      TakeRest(line, line.Dish_DisCountMoney, rest_discount);
    }
    if (line.Dish_ActualPay > Money() && !rest_rounding.IsZero()) {
      TakeRest(line, line.Dish_RoundingMoney, rest_rounding);
    }
  }
  // A rest that raises what is paid, with no line left to pay anything: the
  // discount's goes back to the first line that gave a share of it, the
  // rounding's onto the first line, so the lines still add up.
  if (rest_discount < Money()) {
    for (CollectLine& line : lines) {
      if (!TakesBillDiscount(line, params, switches) ||
          line.Dish_DisCountMoney <= Money()) {
        continue;
      }
      TakeRest(line, line.Dish_DisCountMoney, rest_discount);
      break;
    }
  }
  if (rest_rounding < Money() && !lines.empty()) {
    TakeRest(lines.front(), lines.front().Dish_RoundingMoney, rest_rounding);
  }
}

TCollectTotals CollectBillLines(std::vector<CollectLine>& lines,
                                const TCollectParams& params,
                                const CollectSwitches& switches) {
  PriceCollectLines(lines, params.CollectType);
  TCollectTotals totals =
      SumCollectLines(lines, params.TableMealMoney, switches);
  ComputeCollectTotals(params, switches, totals);
  SpreadTableSetMoney(lines, params, totals);
  ShareCollectMoney(lines, params, switches, totals);
  return totals;
}

}  // namespace backoffice::summary
