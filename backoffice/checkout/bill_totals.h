// The checkout's bill totals: the lines classified (`SumDetailLines`) and
// the receivable worked out from them (`Recalculate`), as one pure function
// of the lines, the rates the cashier typed and the switches. Money in
// 1/10000. Pure; any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/money/money.h"
#include "platform/money/quantity.h"

namespace backoffice::checkout {

// The columns of a bill line the totals read.
struct TotalsLine {
  bool Dish_Statue_TableSet = false;
  bool Dish_Statue_Free = false;
  platform::money::Quantity Dish_Amount;
  platform::money::Money Dish_Price;
  platform::money::Money Dish_OriginalPrice;
  platform::money::Money Dish_SubTotal;
  platform::money::Money Dish_BusinessMoney;
  bool Dish_IfCumulate = false;
  bool CanUseTicketConsume = false;
  bool Dish_IfTicket = false;
  bool dishdiscount = false;  // the line has its own rate, Dish_Discount
  int Dish_Discount = 100;
  bool ifNotAllBillDst = false;
  bool Dish_IfDiscount = false;
  bool Dish_IfCalcService = false;
};

// The switches that change the totals, and the precision mode.
struct TotalsRules {
  bool SC02 = false;  // the table-set price joins the discount base
  bool SC03 = false;  // ... and the service base
  bool SC21 = false;  // the service charge gets the discount rate
  bool SC23 = false;  // free lines count in the turnover
  bool SC24 = false;  // the whole-bill discount in whole yuan
  bool SP17 = false;  // every ordinary line may be paid by meal tickets
  int PrecisionMode = 7;
};

// What the cashier set: the rate texts as typed and 全单折.
struct TotalsEntry {
  platform::money::Money FTableMealMoney;  // the bill's table-set price
  std::string edtDiscountRate = "100";
  bool ckbxDisCount = false;
  std::string edtServiceRate = "0";
};

struct BillTotals {
  platform::money::Money FOddDishMoney;
  platform::money::Money FTotalMealMoney;
  platform::money::Money FTableMealMoney;
  int FTableSetCount = 0;
  platform::money::Money FTableSetOriginalMoney;
  platform::money::Money FOriginalMoney;
  platform::money::Money FLargessMoney;
  platform::money::Money FWholeBillBase;
  platform::money::Money FDiscountableMoney;
  platform::money::Money FNotDiscountMoney;
  platform::money::Money FDishDiscountMoney;
  platform::money::Money FTicketTotal;
  platform::money::Money FCanUseTicketMoney;
  platform::money::Money FCanCumulateMoney;
  platform::money::Money FServiceBase;
  int FDiscountRate = 100;
  platform::money::Money FCanDiscountMoney;
  platform::money::Money FDiscountMoney;
  int FServiceRate = 0;
  platform::money::Money FServiceMoney;
  platform::money::Money FBusinessMoney;
  platform::money::Money FDueAmount;
  platform::money::Money FRoundingMoney;
};

// The rate in a rate field: its integer, `fallback` when the text is not a
// whole number within 0-100 (a rate outside cannot be given).
int RateOf(std::string_view text, int fallback);

// The totals of `lines`. Products are rounded half away from zero to
// 1/10000; a line's own discount and the whole-bill discount to the fen,
// the service charge to the whole yuan, the receivable by the precision
// mode (RoundMoney). Throws std::overflow_error for amounts beyond Money.
BillTotals ComputeBillTotals(const std::vector<TotalsLine>& lines,
                             const TotalsEntry& entry,
                             const TotalsRules& rules);

}  // namespace backoffice::checkout
