// The money of one collection (汇总) of a bill: its parameters
// (`TCollectParams`), the dish-line columns it reads and writes
// (`CollectLine`), its totals (`TCollectTotals`), the sum pass
// `SumCollectLines` and `ComputeCollectTotals`. Exact money throughout
// (platform::money), so the counter, the pre-bill and the handheld show the
// same cents. Pure functions; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "backoffice/common/data/system_params.h"
#include "platform/db/date_time.h"
#include "platform/money/money.h"
#include "platform/money/quantity.h"

namespace backoffice::summary {

// How the lines are priced (BillParameter = 2 x kind + whole-bill flag).
enum class CollectKind : int {
  kOrdinary = 0,  // 散台: list prices
  kGroup = 1,     // 团体/包桌: the table-set money shared over its lines
  kMember = 2,    // 会员散台: member (VIP) prices
};

// The switches of H_S_Character that steer the money of a collection.
struct CollectSwitches {
  bool SC02 = false;  // table-set money joins the whole-bill discount
  bool SC03 = false;  // service also on the table-set money
  bool SC04 = false;  // no ticket total once discounted or member-priced
  bool SC21 = false;  // the service charge is discounted too
  bool SC23 = false;  // free lines keep their value
  bool SC24 = false;  // discount money cut to whole yuan
  bool SP17 = false;  // every charged line may be paid by ticket

  static CollectSwitches From(const common::SystemFlags& flags);
};

// `TCollectParams`: one set per collection.
struct TCollectParams {
  std::string BillID;
  std::string TableText;  // named in the messages
  CollectKind CollectType = CollectKind::kOrdinary;
  bool AllDisCount = false;
  int DiscountRate = 100;  // percent the guest pays, 0..100
  int ServiceRate = 0;     // percent, 0 or more
  // The agreed money of the table-set; 0 when unset (0 or less counts as
  // unset).
  platform::money::Money TableMealMoney;
  std::string CardID;
  std::string GuestID;
  std::string GuestName;
  bool IsVip = false;
  int CardType = 0;
  int PrecisionMode = 7;  // H_S_CheckPrecision.PrecisionNum, 0..7
  int CounterID = 0;      // this counter's Computer_ID
  platform::db::DateTime CollectTime;
};

// One line of H_C_BillDetail with the columns a collection reads and writes.
struct CollectLine {
  std::int64_t ID = 0;
  std::string Dish_ID;
  std::string Dish_Name;
  std::int64_t Dish_OrderID = 0;
  std::int64_t Dish_UnitID = 0;
  std::int64_t Dish_Class = 0;  // 4 = set meal
  platform::money::Quantity Dish_Amount;
  platform::money::Money Dish_Price;
  platform::money::Money Dish_OriginalPrice;
  platform::money::Money Dish_SubTotal;
  platform::money::Money Dish_BusinessMoney;
  platform::money::Money Dish_ActualPay;
  platform::money::Money Dish_DisCountMoney;
  platform::money::Money Dish_FavourMoney;
  platform::money::Money Dish_RoundingMoney;
  platform::money::Money VipFavMoney;
  std::int64_t Dish_DisCount = 100;  // percent the guest pays of the line
  bool dishdiscount = false;         // the line carries its own discount
  bool ifNotAllBillDst = false;      // excluded from the whole-bill discount
  bool Dish_IfDiscount = false;
  bool Dish_IfRounding = false;
  bool Dish_IfCumulate = false;
  bool Dish_IfTicket = false;
  bool CanUseTicketConsume = false;
  std::int64_t Dish_IfCalcService = 0;  // 1 = service is charged on it
  std::int64_t Dish_Statue_Free = 0;
  std::int64_t Dish_Statue_TableSet = 0;
  bool Dish_ModifyedDishPrice = false;  // price set by hand
  // VipPrice of the line's (dish, unit) in H_B_DishPrice; nullopt when there
  // is no price row or no VIP price (NULL, 0 or less).
  std::optional<platform::money::Money> VipPrice;

  bool table_set() const { return Dish_Statue_TableSet != 0; }
  bool given_free() const { return !table_set() && Dish_Statue_Free != 0; }
  bool charged() const { return !table_set() && Dish_Statue_Free == 0; }
};

// `TCollectTotals`. Every sum starts at 0, TotalMealMoney at TableMealMoney.
struct TCollectTotals {
  int TableSetCount = 0;
  platform::money::Money TableSetBase;
  platform::money::Money TotalMealMoney;
  platform::money::Money LargessMoney;
  platform::money::Money OddDishMoney;
  platform::money::Money OriginalMoney;
  platform::money::Money CanCumulateMoneytotal;
  platform::money::Money CanUseTicketTotal;
  platform::money::Money TicketTotal;
  platform::money::Money dishdstmoney;
  platform::money::Money AllDisCountMoney;
  platform::money::Money DiscountableMoney;
  platform::money::Money NotDisCountMoney;
  platform::money::Money CanDisCountMoney;
  platform::money::Money ServiceBase;
  platform::money::Money DisCountMoney;
  platform::money::Money ServiceMoney;
  platform::money::Money Businessmoney;
  platform::money::Money Actualpay;
  platform::money::Money RoundingMoney;
  platform::money::Money VipFavTotal;
  platform::money::Quantity CancelDishAmount;
  platform::money::Money CancelDishMoney;
};

// The sum pass over `lines` (table-set, free and charged lines; the line's
// own discounts; the service base).
TCollectTotals SumCollectLines(const std::vector<CollectLine>& lines,
                               platform::money::Money table_meal_money,
                               const CollectSwitches& switches);

// Completes `totals` from the sums: whole-bill discount, service charge,
// turnover, the payable rounded by the precision mode and its rounding.
void ComputeCollectTotals(const TCollectParams& params,
                          const CollectSwitches& switches,
                          TCollectTotals& totals);

// The BillParameter written for `params` (0..5).
int BillParameterOf(const TCollectParams& params);

}  // namespace backoffice::summary
