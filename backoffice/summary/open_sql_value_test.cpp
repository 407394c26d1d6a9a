/*
 * Checks both look-ups on the SQLite demo database against a price row of 01101 in unit 1. It
 * covers a found field by index, no row, a NULL, and an index past the columns.
 */
#include "backoffice/summary/open_sql_value.h"

#include <gtest/gtest.h>

#include "backoffice/common/data/demo_database.h"
#include "platform/money/money_text.h"

namespace backoffice::summary {
namespace {

TEST(OpenSqlValueTest, FirstRowFieldOrEmpty) {
  const auto db =
      common::testing::DemoDatabase::Make(platform::db::Backend::kSqlite);
  platform::db::Connection conn = db->Open();
  const char* price =
      "SELECT Dish_ID, Price FROM H_B_DishPrice WHERE Dish_ID = ? AND "
      "DishUnit_ID = 1";
  // Field 1 is Price, 12.5 for 01101 in unit 1, compared as an exact amount.
  EXPECT_EQ(OpenSqlFloat(conn, price, 1, {"01101"}),
            *platform::money::ParseMoney("12.5"));
  EXPECT_EQ(OpenSqlString(conn, price, 0, {"01101"}), "01101");
  // No row.
  EXPECT_EQ(OpenSqlFloat(conn, price, 1, {"99999"}), platform::money::Money());
  EXPECT_EQ(OpenSqlString(conn, price, 0, {"99999"}), "");
  // A NULL.
  EXPECT_EQ(OpenSqlString(conn, "SELECT NULL AS x", 0), "");
  EXPECT_EQ(OpenSqlFloat(conn, "SELECT NULL AS x", 0),
            platform::money::Money());
  // The SELECT has two columns, 0 and 1, so index 2 must throw DbError rather than give a zero.
  EXPECT_THROW(OpenSqlFloat(conn, price, 2, {"01101"}), platform::db::DbError);
}

}  // namespace
}  // namespace backoffice::summary
