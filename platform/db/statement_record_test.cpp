#include "platform/db/statement_record.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace platform::db {
namespace {

void ExpectSameValues(const std::vector<Value>& got,
                      const std::vector<Value>& want) {
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].variant(), want[i].variant()) << "value " << i;
  }
}

// Every kind of value, and texts holding the characters that separate or
// escape fields, come back as they went in, on one line.
TEST(StatementRecordTest, ValuesOfEveryKindComeBackAsTheyWent) {
  const std::vector<Value> values = {
      Value(),
      Value(0),
      Value(-9223372036854775807LL - 1),
      Value(0.1),
      Value(-1e300),
      Value(""),
      Value("宫保鸡丁 微辣"),
      Value("a\tb\nc\rd\\e\\t"),
      Value("\\"),
      Value(money::Money::FromUnits(-123456789)),
      Value(*MakeDateTime(2026, 12, 16, 2, 19, 23, 45)),
      Value(ZeroDateTime()),
  };
  Params params;
  for (const Value& value : values) params.Add(value);
  const std::string sql = "UPDATE t SET a = ?\n\tWHERE b = '\\x' AND c = ?";
  const std::string line = FormatStatementRecord(sql, params);
  EXPECT_EQ(line.find('\n'), line.size() - 1);
  const auto record = ParseStatementRecord(line);
  ASSERT_TRUE(record);
  EXPECT_EQ(record->sql, sql);
  ExpectSameValues(record->params.positional(), values);
  EXPECT_TRUE(record->params.named().empty());
}

TEST(StatementRecordTest, NamedValuesKeepTheirNames) {
  const auto record = ParseStatementRecord(FormatStatementRecord(
      "SELECT * FROM t WHERE a = :a AND b = :b", {{"a", 7}, {"b", Value()}}));
  ASSERT_TRUE(record);
  ASSERT_EQ(record->params.named().size(), 2u);
  EXPECT_EQ(record->params.named()[0].name, "a");
  EXPECT_EQ(record->params.named()[0].value.variant(), Value(7).variant());
  EXPECT_EQ(record->params.named()[1].name, "b");
  EXPECT_TRUE(record->params.named()[1].value.is_null());
  EXPECT_TRUE(record->params.positional().empty());
}

TEST(StatementRecordTest, LinesThatAreNoRecordAreRefused) {
  for (const std::string& line : {
           std::string(),
           std::string("SELECT 1"),            // no kind of values
           std::string("SELECT ?\tQ\ts1"),     // an unknown kind
           std::string("SELECT ?\tP\tx1"),     // an unknown value kind
           std::string("SELECT ?\tP\ti12a"),   // a number with a tail
           std::string("SELECT ?\tP\ti"),      // no number
           std::string("SELECT ?\tP\t"),       // an empty value
           std::string("SELECT \\q\tP"),       // an unknown escape
           std::string("SELECT ?\tP\tsab\\"),  // an escape cut short
           std::string("SELECT :a\tN\ta"),     // a name without its value
           std::string("SELECT :a\tN\t\ti1"),  // an empty name
       }) {
    EXPECT_FALSE(ParseStatementRecord(line)) << line;
  }
}

}  // namespace
}  // namespace platform::db
