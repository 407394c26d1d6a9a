/*
 * Checks TProduct's flag words and stream round trip, that unstreamed properties and broken
 * streams behave as documented, and TProductList's copying and name-and-unit lookup.
 */
#include "gateway/data/product.h"

#include <gtest/gtest.h>

#include "gateway/data/product_list.h"
#include "platform/core/error.h"

namespace gateway::data {
namespace {

using platform::money::Money;

// Fills streamed properties of every kind, a negative MaxRebate for the sign bytes and the price
// through SetPrice, so a round trip can be compared with ==.
TProduct SampleDish() {
  TProduct dish;
  dish.PID = dish.GdsCode = "02101";
  dish.Name1 = "宫保鸡丁";
  dish.Units = "份";
  dish.Category = "0902";
  dish.SetPrice(Money::FromYuan(38));
  dish.Cost = Money::FromYuan(15);
  dish.MemberPrice = Money::FromFen(3420);
  dish.ZuofID = "001,002";
  dish.VariantPrice = dish.NeedZuof = true;
  dish.MaxRebate = -3;
  dish.Digits = 2;
  dish.PriceFlag = "S";
  return dish;
}

TEST(TProductTest, PriceFlagStrNamesTheFlag) {
  const std::pair<const char*, const char*> cases[] = {
      {"S", "特"},   {"T", "时"},   {"C", "变"}, {"A", "标"}, {"Z", "赠"},
      {"M", "会员"}, {"R", "开单"}, {"G", ""},   {"", ""},    {"s", ""},
  };
  for (const auto& [flag, word] : cases) {
    TProduct dish;
    dish.PriceFlag = flag;
    EXPECT_EQ(dish.PriceFlagStr(), word) << flag;
  }
}

TEST(TProductTest, StreamReadsBackWhatItWrote) {
  const TProduct dish = SampleDish();
  std::string stream;
  dish.SaveToStream(stream);
  dish.SaveToStream(stream);  // two dishes one after the other
  // Both loads share this view; each consumes one dish, leaving it empty after the second.
  std::string_view rest = stream;
  TProduct first, second;
  first.LoadFromStream(rest);
  second.LoadFromStream(rest);
  EXPECT_TRUE(rest.empty());
  EXPECT_EQ(first, dish);
  EXPECT_EQ(second, dish);
}

TEST(TProductTest, StreamLeavesOutTheUnstreamedProperties) {
  TProduct dish = SampleDish();
  dish.InStore = dish.IsTakeout = true;  // not part of the stream
  // MemberPrice2 is not streamed, so the read dish keeps the default Money.
  dish.MemberPrice2 = Money::FromYuan(1);
  std::string stream;
  dish.SaveToStream(stream);
  std::string_view rest = stream;
  TProduct read;
  read.LoadFromStream(rest);
  EXPECT_FALSE(read.InStore);
  EXPECT_EQ(read.MemberPrice2, Money());
  EXPECT_EQ(read.Price(), dish.Price());
}

TEST(TProductTest, BrokenStreamIsAFormatError) {
  std::string stream;
  SampleDish().SaveToStream(stream);
  // Cut 0 fails at the first tag, 5 inside the 8 bytes the reader takes for the price, and size
  // minus 1 at the last flag's value.
  for (std::size_t cut : {std::size_t{0}, std::size_t{5}, stream.size() - 1}) {
    std::string_view rest = std::string_view(stream).substr(0, cut);
    TProduct read;
    EXPECT_THROW(read.LoadFromStream(rest), platform::core::FormatError) << cut;
  }
  std::string wrong_tag = stream;
  // The first tag is the price's money tag, so a text tag there is rejected.
  wrong_tag[0] = 'S';
  std::string_view rest = wrong_tag;
  TProduct read;
  EXPECT_THROW(read.LoadFromStream(rest), platform::core::FormatError);
}

TEST(TProductListTest, AssignCopiesEveryDishInOrder) {
  TProductList source;
  source.AddNew() = SampleDish();
  source.AddNew().PID = "03101";
  TProductList target;
  // This dish must be gone after Assign, which clears the target first.
  target.AddNew().PID = "old";
  target.Assign(source);
  ASSERT_EQ(target.Count(), 2);
  EXPECT_EQ(target.Items(0), SampleDish());
  EXPECT_EQ(target.Items(1).PID, "03101");
  EXPECT_NE(&target.Items(0), &source.Items(0));  // copies, not shared
  // Index 2 is past the end once the old dish was dropped.
  EXPECT_THROW(target.Items(2), std::out_of_range);
}

TEST(TProductListTest, FindsByNameAndUnit) {
  TProductList list;
  const std::pair<const char*, const char*> dishes[] = {
      {"宫保鸡丁", "份"}, {"宫保鸡丁", "例"}, {"米饭", ""}};
  for (const auto& [name, unit] : dishes) {
    TProduct& dish = list.AddNew();
    dish.Name1 = name;
    dish.Units = unit;
  }
  EXPECT_EQ(list.IndexOfNameUnit("宫保鸡丁", "例"), 1);
  // No dish has that unit, so the search falls back to the first name match.
  EXPECT_EQ(list.IndexOfNameUnit("宫保鸡丁", "斤"), 0);  // no such unit
  EXPECT_EQ(list.IndexOfNameUnit("宫保鸡丁", ""), 0);
  EXPECT_EQ(list.IndexOfNameUnit("可乐", ""), -1);
}

}  // namespace
}  // namespace gateway::data
