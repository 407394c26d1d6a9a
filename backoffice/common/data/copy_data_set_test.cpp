/*
 * Checks CopyDataSetRows with a destination whose column names differ from the source's in case,
 * order and membership.
 */
#include "backoffice/common/data/copy_data_set.h"

#include <gtest/gtest.h>

namespace backoffice::common {
namespace {

using platform::db::Columns;
using platform::db::Row;
using platform::db::Rows;

TEST(CopyDataSetRowsTest, CopiesTheFieldsBothHaveByName) {
  const auto source_columns = std::make_shared<const Columns>(
      std::vector<std::string>{"bill_id", "dish_name", "Dish_Amount", "extra"});
  const Rows source = {
      Row(source_columns, {"24010500001", "拍黄瓜", "2.0000", "x"}),
      Row(source_columns, {"24010500001", std::nullopt, "1.0000", "y"}),
  };
  // Bill_ID and Dish_Name match bill_id and dish_name only without case, Dish_Amount matches
  // exactly, and dsTypeName has no source column.
  const auto destination_columns =
      std::make_shared<const Columns>(std::vector<std::string>{
          "Bill_ID", "Dish_Name", "dsTypeName", "Dish_Amount"});
  Rows destination;
  // A row placed first shows that the copy appends rather than replaces.
  destination.emplace_back(destination_columns,
                           std::vector<Row::Cell>{"kept", {}, {}, {}});
  CopyDataSetRows(source, destination_columns, destination);
  ASSERT_EQ(destination.size(), 3u);
  EXPECT_EQ(destination[0].AsText("Bill_ID"), "kept");
  EXPECT_EQ(destination[1].AsText("Bill_ID"), "24010500001");
  EXPECT_EQ(destination[1].AsText("Dish_Name"), "拍黄瓜");
  EXPECT_TRUE(destination[1].IsNull("dsTypeName"));  // not in the source
  // A source column the destination lacks is dropped, not added.
  EXPECT_FALSE(destination[1].Has("extra"));
  EXPECT_TRUE(destination[2].IsNull("Dish_Name"));  // a NULL stays NULL
  EXPECT_EQ(destination[2].AsText("Dish_Amount"), "1.0000");

  // An empty source appends nothing and leaves the three rows as they were.
  CopyDataSetRows({}, destination_columns, destination);
  EXPECT_EQ(destination.size(), 3u);
}

}  // namespace
}  // namespace backoffice::common
