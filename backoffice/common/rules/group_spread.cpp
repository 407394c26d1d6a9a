/*
 * Splits a set-meal line's money into member shares in fixed point. RatioHundredths computes the
 * ratio once, in hundredths, and ShareOf turns a base and that ratio into a share rounded to the
 * fen. ShareByRatio gives every member but the last such a share and hands the last the remainder,
 * so the shares always sum exactly to the total. ShareGroupMoney applies this column by column:
 * the subtotal and the paid amount are spread over the list values, and the four other amounts
 * over the resulting subtotal shares.
 */
#include "backoffice/common/rules/group_spread.h"

#include <cstdint>
#include <stdexcept>

#include "platform/money/rounded_division.h"

namespace backoffice::common {

using platform::money::DivideRounded;
using platform::money::Money;

namespace {

// Money counts 100 units per fen, and every share produced here is a whole number of fen.
constexpr std::int64_t kUnitsPerFen = 100;

// amount / whole rounded to 0.01, in hundredths.
std::int64_t RatioHundredths(Money amount, Money whole) {
  // A zero whole gives ratio 0, so every member but the last gets 0 and the last takes the whole
  // amount.
  if (whole.IsZero()) return 0;
  // Widened to 128 bits so that units x 100 cannot overflow; 48 over 120 yuan gives 40.
  return DivideRounded(static_cast<__int128>(amount.units()) * 100,
                       whole.units());
}

// base x ratio (hundredths), rounded to the fen.
Money ShareOf(Money base, std::int64_t ratio_hundredths) {
  // Base units times hundredths over 10000 gives fen: 20 yuan at 36 is 720 fen, or 7.20.
  const std::int64_t fen =
      DivideRounded(static_cast<__int128>(base.units()) * ratio_hundredths,
                    100 * kUnitsPerFen);
  return Money::FromFen(fen);
}

// Shares by ratio; the last takes the rest.
std::vector<Money> ShareByRatio(Money total, std::int64_t ratio_hundredths,
                                const std::vector<Money>& bases) {
  std::vector<Money> shares(bases.size());
  if (bases.empty()) return shares;
  Money rest = total;
  for (std::size_t i = 0; i + 1 < bases.size(); ++i) {
    shares[i] = ShareOf(bases[i], ratio_hundredths);
    rest -= shares[i];
  }
  // A single base skips the loop and gets the whole total.
  shares.back() = rest;
  return shares;
}

}  // namespace

std::vector<Money> SpreadByRatio(Money total, const std::vector<Money>& bases) {
  Money sum;
  for (Money base : bases) sum += base;
  if (!sum.IsZero()) {
    return ShareByRatio(total, RatioHundredths(total, sum), bases);
  }
  std::vector<Money> shares(bases.size());
  if (bases.empty()) return shares;
  // Equal shares when the bases sum to 0: 10 yuan is 100000 units, over 300 that is 333 fen each,
  // and the last gets 10 - 6.66 = 3.34.
  const Money each = Money::FromFen(DivideRounded(
      total.units(), static_cast<__int128>(kUnitsPerFen) *
                         static_cast<std::int64_t>(bases.size())));
  Money rest = total;
  for (std::size_t i = 0; i + 1 < shares.size(); ++i) {
    shares[i] = each;
    rest -= each;
  }
  shares.back() = rest;
  return shares;
}

std::vector<Money> SpreadAmount(Money amount, Money whole,
                                const std::vector<Money>& subtotals) {
  if (amount.IsZero()) return std::vector<Money>(subtotals.size());
  return ShareByRatio(amount, RatioHundredths(amount, whole), subtotals);
}

std::vector<MemberMoney> ShareGroupMoney(
    const GroupDishMoney& money, const std::vector<Money>& list_values) {
  std::vector<MemberMoney> members(list_values.size());
  // A zero subtotal returns all-zero members and ignores actual_pay and every other amount.
  if (money.subtotal.IsZero()) return members;
  const std::vector<Money> subtotals =
      SpreadByRatio(money.subtotal, list_values);
  // Paid is spread by the list values, like the subtotal, not by the subtotal shares.
  const std::vector<Money> paid = SpreadByRatio(money.actual_pay, list_values);
  const std::vector<Money> discounts =
      SpreadAmount(money.discount, money.subtotal, subtotals);
  const std::vector<Money> favours =
      SpreadAmount(money.favour, money.subtotal, subtotals);
  const std::vector<Money> roundings =
      SpreadAmount(money.rounding, money.subtotal, subtotals);
  const std::vector<Money> vip_favours =
      SpreadAmount(money.vip_favour, money.subtotal, subtotals);
  for (std::size_t i = 0; i < members.size(); ++i) {
    members[i].Dish_SubTotal = subtotals[i];
    members[i].Dish_BusinessMoney = subtotals[i];
    members[i].Dish_ActualPay = paid[i];
    members[i].Dish_DiscountMoney = discounts[i];
    members[i].Dish_FavourMoney = favours[i];
    members[i].Dish_RoundingMoney = roundings[i];
    members[i].VipFavMoney = vip_favours[i];
  }
  return members;
}

}  // namespace backoffice::common
