// The totals of a 500-line bill: one recalculation as the form runs it when
// a rate changes. Prints only.
#include <benchmark/benchmark.h>

#include <vector>

#include "backoffice/checkout/bill_totals.h"

namespace backoffice::checkout {
namespace {

// The lines vary by index: quantities cycle through 1-3, and prices rise one fen at a time from
// 1250. Every second line allows discount, every seventh has its own rate 90, every third takes
// service and every fiftieth is free, so each branch of the totals runs.
void BM_TotalsOf500Lines(benchmark::State& state) {
  std::vector<TotalsLine> lines(500);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    TotalsLine& line = lines[i];
    line.Dish_Amount = platform::money::Quantity::FromInteger(1 + i % 3);
    line.Dish_Price = platform::money::Money::FromFen(1250 + i);
    line.Dish_OriginalPrice = line.Dish_Price;
    line.Dish_SubTotal = line.Dish_Price * (1 + i % 3);
    line.Dish_BusinessMoney = line.Dish_SubTotal;
    line.Dish_IfDiscount = i % 2 == 0;
    line.dishdiscount = i % 7 == 0;
    line.Dish_Discount = 90;
    line.Dish_IfCalcService = i % 3 == 0;
    line.Dish_Statue_Free = i % 50 == 0;
  }
  const TotalsEntry entry{.FTableMealMoney = {},
                          .edtDiscountRate = "85",
                          .ckbxDisCount = false,
                          .edtServiceRate = "10"};
  TotalsRules rules;
  rules.PrecisionMode = 0;
  // DoNotOptimize keeps the result, so the timed call cannot be dropped.
  for (auto _ : state) {
    benchmark::DoNotOptimize(ComputeBillTotals(lines, entry, rules));
  }
}
BENCHMARK(BM_TotalsOf500Lines)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace backoffice::checkout
