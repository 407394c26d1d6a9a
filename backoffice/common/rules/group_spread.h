// The money of a set-meal line spread over its member lines: every share is
// rounded to the fen and the last member takes what is left, so the shares
// always add up to the amount exactly. Pure functions; any thread.
#pragma once

#include <vector>

#include "platform/money/money.h"

namespace backoffice::common {

// Shares of `total` in proportion to `bases`: ratio = total / sum of the
// bases, rounded to 0.01 before use (10 over 30 is 0.33); each line but the
// last gets its base x ratio rounded to the fen, the last the rest. When the
// bases add up to 0, equal shares of total / count rounded to the fen (10
// over three lines: 3.33, 3.33, 3.34). One share per base; none for none.
std::vector<platform::money::Money> SpreadByRatio(
    platform::money::Money total,
    const std::vector<platform::money::Money>& bases);

// `SpreadAmount`: shares of `amount` (a discount, favour, rounding or VIP
// amount of the set-meal line) over the member subtotals `subtotals`: ratio =
// amount / `whole` (the set-meal line's subtotal) rounded to 0.01; each line
// but the last gets its subtotal x ratio rounded to the fen (0 for a
// subtotal of 0), the last the rest. An amount of 0 gives 0 everywhere; a
// `whole` of 0 leaves the whole amount to the last line.
std::vector<platform::money::Money> SpreadAmount(
    platform::money::Money amount, platform::money::Money whole,
    const std::vector<platform::money::Money>& subtotals);

// The money of a set-meal line that its members share.
struct GroupDishMoney {
  platform::money::Money subtotal;    // Dish_SubTotal
  platform::money::Money actual_pay;  // Dish_ActualPay
  platform::money::Money discount;    // Dish_DiscountMoney
  platform::money::Money favour;      // Dish_FavourMoney
  platform::money::Money rounding;    // Dish_RoundingMoney
  platform::money::Money vip_favour;  // VipFavMoney
};

// The money columns of one member line.
struct MemberMoney {
  platform::money::Money Dish_SubTotal;
  platform::money::Money Dish_BusinessMoney;
  platform::money::Money Dish_ActualPay;
  platform::money::Money Dish_DiscountMoney;
  platform::money::Money Dish_FavourMoney;
  platform::money::Money Dish_RoundingMoney;
  platform::money::Money VipFavMoney;

  friend bool operator==(const MemberMoney&, const MemberMoney&) = default;
};

// The members' money from their list values (Dish_Amount x Dish_Price, in
// member order): a subtotal of 0 clears everything; else the subtotal and
// the amount paid are spread by the list values (SpreadByRatio), business
// money is the subtotal share, and the four other amounts are spread by the
// subtotal shares (SpreadAmount).
std::vector<MemberMoney> ShareGroupMoney(
    const GroupDishMoney& money,
    const std::vector<platform::money::Money>& list_values);

}  // namespace backoffice::common
