/*
 * Works out a bill's totals in two stages. One pass over the lines sorts each line's money into
 * sums. Then the whole-bill discount, the service charge, the turnover and the rounded receivable
 * are derived from those sums, the entry and the rules. RateOf turns the typed rate texts into the
 * integers the second stage needs. Nothing is kept between calls, so the result depends only on
 * the three arguments.
 */
#include "backoffice/checkout/bill_totals.h"

#include <charconv>

#include "backoffice/common/rules/round_money.h"
#include "platform/text/trim.h"

namespace backoffice::checkout {

using platform::money::Money;
using platform::money::MulDiv;
using platform::money::MulQuantity;

// The whole trimmed text must be the number: " 85 " gives 85, "8.5" stops at the dot, and "-5" or
// "150" fall outside 0-100, so each of these last three gives `fallback`.
int RateOf(std::string_view text, int fallback) {
  const std::string_view digits = platform::text::TrimSpaces(text);
  int rate = 0;
  const auto [end, error] =
      std::from_chars(digits.data(), digits.data() + digits.size(), rate);
  if (digits.empty() || error != std::errc() ||
      end != digits.data() + digits.size() || rate < 0 || rate > 100) {
    return fallback;
  }
  return rate;
}

BillTotals ComputeBillTotals(const std::vector<TotalsLine>& lines,
                             const TotalsEntry& entry,
                             const TotalsRules& rules) {
  BillTotals t;
  t.FTableMealMoney = entry.FTableMealMoney;
  for (const TotalsLine& line : lines) {
    // Table-set lines count only here; their money reaches the bill through the entry's
    // FTableMealMoney instead.
    if (line.Dish_Statue_TableSet) {
      ++t.FTableSetCount;
      t.FTableSetOriginalMoney +=
          MulQuantity(line.Dish_OriginalPrice, line.Dish_Amount);
      continue;
    }
    t.FTotalMealMoney += line.Dish_SubTotal;
    // A free line stays in FTotalMealMoney but is left out of every discount, ticket, points and
    // service sum.
    if (line.Dish_Statue_Free) {
      t.FLargessMoney += MulQuantity(line.Dish_Price, line.Dish_Amount);
      continue;
    }
    const Money subtotal = line.Dish_SubTotal;
    t.FOddDishMoney += subtotal;
    t.FOriginalMoney += MulQuantity(line.Dish_OriginalPrice, line.Dish_Amount);
    if (line.Dish_IfCumulate) t.FCanCumulateMoney += subtotal;
    if (rules.SP17 || line.CanUseTicketConsume) {
      t.FCanUseTicketMoney += subtotal;
    }
    if (line.Dish_IfTicket) t.FTicketTotal += subtotal;
    // The three cases exclude each other, and a line with its own rate is in neither whole-bill
    // base: 33.33 at rate 90 adds 3.333, kept as 3.33.
    if (line.dishdiscount) {
      t.FDishDiscountMoney +=
          MulDiv(subtotal, 100 - line.Dish_Discount, 100).RoundedTo(2);
    } else if (line.ifNotAllBillDst) {
      t.FNotDiscountMoney += subtotal;
    } else {
      t.FWholeBillBase += subtotal;
      if (line.Dish_IfDiscount) {
        t.FDiscountableMoney += subtotal;
      } else {
        t.FNotDiscountMoney += subtotal;
      }
    }
    if (line.Dish_IfCalcService) t.FServiceBase += line.Dish_BusinessMoney;
  }

  const Money total = t.FOddDishMoney + t.FTableMealMoney;
  t.FCanDiscountMoney = t.FDiscountableMoney;
  t.FDiscountRate = RateOf(entry.edtDiscountRate, 100);
  // With 全单折 the base also holds lines that forbid discount: 100 plus a non-discountable 50 at
  // rate 80 gives 30.00 instead of 20.00.
  const Money base =
      entry.ckbxDisCount ? t.FWholeBillBase : t.FDiscountableMoney;
  if (rules.SC02) {
    t.FCanDiscountMoney += t.FTableMealMoney;
    t.FDiscountMoney =
        MulDiv(base + t.FTableMealMoney, 100 - t.FDiscountRate, 100);
  } else {
    t.FDiscountMoney = MulDiv(base, 100 - t.FDiscountRate, 100);
  }
  // Truncation comes before the fen rounding, so 17.85 becomes 17.00.
  if (rules.SC24) t.FDiscountMoney = t.FDiscountMoney.TruncatedTo(0);
  t.FDiscountMoney = t.FDiscountMoney.RoundedTo(2);

  t.FServiceRate = RateOf(entry.edtServiceRate, 0);
  if (rules.SC03 && !t.FTableMealMoney.IsZero()) {
    t.FServiceMoney =
        MulDiv(t.FServiceBase + t.FTableMealMoney, t.FServiceRate, 100);
  } else {
    t.FServiceMoney = MulDiv(t.FServiceBase, t.FServiceRate, 100);
  }
  // SC21 scales the charge before the yuan rounding: 10.00 at discount rate 80 gives 8.
  if (rules.SC21) {
    t.FServiceMoney = MulDiv(t.FServiceMoney, t.FDiscountRate, 100);
  }
  t.FServiceMoney = t.FServiceMoney.RoundedTo(0);

  t.FBusinessMoney = t.FOriginalMoney + t.FServiceMoney + t.FTableMealMoney;
  if (rules.SC23) t.FBusinessMoney += t.FLargessMoney;
  const Money receivable =
      total + t.FServiceMoney - t.FDiscountMoney - t.FDishDiscountMoney;
  t.FDueAmount = common::RoundMoney(rules.PrecisionMode, receivable);
  // FDueAmount plus FRoundingMoney equals the unrounded receivable: 12.35 rounded up to 12.40
  // leaves -0.05.
  t.FRoundingMoney = receivable - t.FDueAmount;
  return t;
}

}  // namespace backoffice::checkout
