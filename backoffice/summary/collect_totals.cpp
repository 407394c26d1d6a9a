/*
 * Computes the money of a collection in two passes. SumCollectLines sorts each bill line into the
 * running sums of a TCollectTotals. ComputeCollectTotals then derives the whole-bill discount, the
 * service charge, the turnover, the rounded payable and the rounding from those sums and the
 * parameters, so it needs the sums filled first. CollectSwitches::From reads the seven switches
 * that steer both passes, and BillParameterOf encodes the kind and the whole-bill flag.
 */
#include "backoffice/summary/collect_totals.h"

#include "backoffice/summary/collect_internal.h"
#include "backoffice/summary/round_amount.h"

namespace backoffice::summary {

using internal::DiscountOf;
using internal::WholeYuanOf;
using platform::money::Money;
using platform::money::MulDiv;
using platform::money::MulQuantity;

CollectSwitches CollectSwitches::From(const common::SystemFlags& flags) {
  CollectSwitches switches;
  switches.SC02 = flags.On("SC02");
  switches.SC03 = flags.On("SC03");
  switches.SC04 = flags.On("SC04");
  switches.SC21 = flags.On("SC21");
  switches.SC23 = flags.On("SC23");
  switches.SC24 = flags.On("SC24");
  switches.SP17 = flags.On("SP17");
  return switches;
}

TCollectTotals SumCollectLines(const std::vector<CollectLine>& lines,
                               Money table_meal_money,
                               const CollectSwitches& switches) {
  TCollectTotals totals;
  totals.TotalMealMoney = table_meal_money;
  for (const CollectLine& line : lines) {
    // Table-set lines are only counted and add their original value to TableSetBase; they skip
    // every other sum, TotalMealMoney included, which starts from the table's own money instead.
    if (line.table_set()) {
      ++totals.TableSetCount;
      totals.TableSetBase +=
          MulQuantity(line.Dish_OriginalPrice, line.Dish_Amount);
      continue;
    }
    totals.TotalMealMoney += line.Dish_SubTotal;
    // Free lines add price times amount to LargessMoney rather than their subtotal, and stay out
    // of every payable sum.
    if (line.given_free()) {
      totals.LargessMoney += MulQuantity(line.Dish_Price, line.Dish_Amount);
      continue;
    }
    totals.OddDishMoney += line.Dish_SubTotal;
    totals.OriginalMoney +=
        MulQuantity(line.Dish_OriginalPrice, line.Dish_Amount);
    if (line.Dish_IfCumulate)
      totals.CanCumulateMoneytotal += line.Dish_SubTotal;
    if (switches.SP17 || line.CanUseTicketConsume) {
      totals.CanUseTicketTotal += line.Dish_SubTotal;
    }
    if (line.Dish_IfTicket) totals.TicketTotal += line.Dish_SubTotal;
    // Each charged line lands in one discount bucket, checked in order: its own discount, then the
    // not-whole-bill flag, then the whole-bill base. AllDisCountMoney therefore holds the
    // discountable and the non-discountable parts of that base.
    if (line.dishdiscount) {
      totals.dishdstmoney += DiscountOf(line.Dish_SubTotal, line.Dish_DisCount);
    } else if (line.ifNotAllBillDst) {
      totals.NotDisCountMoney += line.Dish_SubTotal;
    } else {
      totals.AllDisCountMoney += line.Dish_SubTotal;
      if (line.Dish_IfDiscount) {
        totals.DiscountableMoney += line.Dish_SubTotal;
      } else {
        totals.NotDisCountMoney += line.Dish_SubTotal;
      }
    }
    if (line.Dish_IfCalcService == 1) {
      totals.ServiceBase += line.Dish_BusinessMoney;
    }
  }
  return totals;
}

void ComputeCollectTotals(const TCollectParams& params,
                          const CollectSwitches& switches,
                          TCollectTotals& totals) {
  const Money table_money = params.TableMealMoney;
  totals.CanDisCountMoney = totals.DiscountableMoney;
  // With DiscountableMoney 80, AllDisCountMoney 100 and rate 85, the discount is 12.00, or 15.00
  // with AllDisCount.
  Money base =
      params.AllDisCount ? totals.AllDisCountMoney : totals.DiscountableMoney;
  if (switches.SC02) {
    totals.CanDisCountMoney += table_money;
    base += table_money;
  }

  Money discount = MulDiv(base, 100 - params.DiscountRate, 100);
  // SC24 cuts the discount toward zero to whole yuan before the two-place rounding, so 26.40
  // becomes 26.00.
  if (switches.SC24) discount = discount.TruncatedTo(0);
  totals.DisCountMoney = discount.RoundedTo(2);

  Money service =
      switches.SC03 && !table_money.IsZero()
          ? MulDiv(table_money + totals.ServiceBase, params.ServiceRate, 100)
          : MulDiv(totals.ServiceBase, params.ServiceRate, 100);
  if (switches.SC21) service = MulDiv(service, params.DiscountRate, 100);
  // Whole yuan: 5.5 becomes 6, and 4.675 becomes 5.
  totals.ServiceMoney = WholeYuanOf(service);

  totals.Businessmoney =
      totals.OriginalMoney + totals.ServiceMoney + table_money;
  if (switches.SC23) totals.Businessmoney += totals.LargessMoney;

  const Money payable = totals.OddDishMoney + table_money +
                        totals.ServiceMoney - totals.DisCountMoney -
                        totals.dishdstmoney;
  totals.Actualpay = RoundAmount(params.PrecisionMode, payable);
  // RoundingMoney holds what the precision mode removed, so Actualpay + RoundingMoney equals
  // payable: 91.20 rounded down keeps 0.20, and rounded up keeps -0.80.
  totals.RoundingMoney = payable - totals.Actualpay;
}

int BillParameterOf(const TCollectParams& params) {
  // Kind times two plus the whole-bill flag, so a member collection with the whole-bill discount
  // gives 2 x 2 + 1 = 5.
  return 2 * static_cast<int>(params.CollectType) +
         (params.AllDisCount ? 1 : 0);
}

}  // namespace backoffice::summary
