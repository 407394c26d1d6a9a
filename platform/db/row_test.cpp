#include "platform/db/row.h"

#include <gtest/gtest.h>

#include "platform/db/db_error.h"

namespace platform::db {
namespace {

Row OneCell(std::optional<std::string> text, const char* name = "Dish_Price") {
  auto columns =
      std::make_shared<const Columns>(std::vector<std::string>{name});
  return Row(columns, {std::move(text)});
}

TEST(RowTest, FindsColumnsWithoutRegardToCase) {
  auto columns = std::make_shared<const Columns>(
      std::vector<std::string>{"bill_id", "CURRENTSTATUS"});
  const Row row(columns, {std::string("24010100001"), std::string("10")});
  EXPECT_EQ(row.AsText("Bill_ID"), "24010100001");
  EXPECT_EQ(row.AsInt("CurrentStatus"), 10);
  EXPECT_TRUE(row.Has("BILL_ID"));
  EXPECT_FALSE(row.Has("Bill"));
  EXPECT_THROW(row.AsText("PayingCounterID"), DbError);
  EXPECT_THROW(row.AsText(std::size_t{2}), DbError);
}

// A wide result (a "SELECT *" of the bill) finds every column by name, the
// first of a name given twice (a join's "SELECT d.*, p.*").
TEST(RowTest, FindsEachColumnOfAWideResultAndTheFirstOfTwins) {
  std::vector<std::string> names;
  for (int i = 0; i < 150; ++i) names.push_back("Col_" + std::to_string(i));
  names.push_back("col_7");  // the same name again, other case
  const Columns columns(names);
  for (int i = 0; i < 150; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(columns.Find("COL_" + std::to_string(i)),
              static_cast<std::size_t>(i));
  }
  EXPECT_EQ(columns.Find("Col_7"), 7u);
  EXPECT_FALSE(columns.Find("Col_150").has_value());
  EXPECT_FALSE(columns.Find("").has_value());
  EXPECT_FALSE(Columns({}).Find("Col_0").has_value());
}

TEST(RowTest, ReadsMoneyExactlyFromEveryBackendsText) {
  struct Case {
    const char* text;
    std::int64_t units;
  };
  const Case cases[] = {
      {"12.3400", 123400},  // NUMERIC(19,4) as PostgreSQL writes it
      {"0.29", 2900},       // not 0.28999... as a double would give
      {"-0.5", -5000},
      {"7", 70000},  // a whole amount SQLite keeps as integer
      {"922337203685477.5807", INT64_MAX},  // the largest amount
      {"-922337203685477.5808", INT64_MIN},
      {"1.00005", 10001},  // beyond four places: half away from zero
      {"-1.00005", -10001},
      {"1.00004999", 10000},
      {"5.55111512312578e-17", 0},  // a REAL sum that should be zero
      {"1.5e+3", 15000000},
      {" 3.10 ", 31000},
      {"", 0},  // an empty text reads as 0
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(OneCell(std::string(c.text)).AsMoney("dish_price").units(),
              c.units);
  }
  EXPECT_EQ(OneCell(std::nullopt).AsMoney("Dish_Price").units(), 0);
  for (const char* bad :
       {"abc", "1.2.3", "922337203685477.5808", "1e30", "--1"}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(OneCell(std::string(bad)).AsMoney("Dish_Price"), DbError);
  }
}

TEST(RowTest, ReadsWholeNumbersBooleansAndNulls) {
  EXPECT_EQ(OneCell(std::string("42")).AsInt(0), 42);
  EXPECT_EQ(OneCell(std::string("12.0000")).AsInt(0), 12);  // numeric column
  EXPECT_EQ(OneCell(std::string("t")).AsInt(0), 1);
  EXPECT_EQ(OneCell(std::nullopt).AsInt(0), 0);
  EXPECT_THROW(OneCell(std::string("12.5")).AsInt(0), DbError);
  EXPECT_THROW(OneCell(std::string("x")).AsInt(0), DbError);

  for (const char* yes : {"1", "t", "TRUE", "-1", "1.0"}) {
    EXPECT_TRUE(OneCell(std::string(yes)).AsBool(0)) << yes;
  }
  for (const char* no : {"0", "f", "false", "0.0000"}) {
    EXPECT_FALSE(OneCell(std::string(no)).AsBool(0)) << no;
  }
  EXPECT_FALSE(OneCell(std::nullopt).AsBool(0));
  EXPECT_THROW(OneCell(std::string("maybe")).AsBool(0), DbError);

  EXPECT_TRUE(OneCell(std::nullopt).IsNull(0));
  EXPECT_FALSE(OneCell(std::string("")).IsNull(0));
  EXPECT_EQ(OneCell(std::nullopt).AsText(0), "");
  EXPECT_EQ(OneCell(std::nullopt).AsDateTime(0), ZeroDateTime());
  EXPECT_DOUBLE_EQ(OneCell(std::string("1.25")).AsDouble(0), 1.25);
}

TEST(RowTest, ReadsDateTimes) {
  EXPECT_EQ(OneCell(std::string("2024-03-05 18:30:01")).AsDateTime(0),
            *MakeDateTime(2024, 3, 5, 18, 30, 1));
  EXPECT_THROW(OneCell(std::string("05.03.2024")).AsDateTime(0), DbError);
}

}  // namespace
}  // namespace platform::db
