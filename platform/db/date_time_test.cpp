/*
 * Checks that ParseDateTime accepts the date-time texts of the three databases and rejects
 * malformed ones, judging each result through FormatDateTime, and that ZeroDateTime formats as the
 * zero date.
 */
#include "platform/db/date_time.h"

#include <gtest/gtest.h>

namespace platform::db {
namespace {

TEST(ParseDateTimeTest, ReadsWhatTheDatabasesWrite) {
  struct Case {
    const char* text;
    const char* want;  // FormatDateTime of the result
  };
  const Case cases[] = {
      {"2024-03-05 18:30:01", "2024-03-05 18:30:01"},  // SQLite datetime()
      {"2024-03-05 18:30:01.123456", "2024-03-05 18:30:01.123"},  // PostgreSQL
      {"2024-03-05 18:30:01.120", "2024-03-05 18:30:01.120"},     // SQL Server
      {"2024-03-05T18:30:01", "2024-03-05 18:30:01"},
      {"2024-03-05 18:30:01+08", "2024-03-05 18:30:01"},  // timestamptz
      {"2024-03-05 18:30:01.5+05:30", "2024-03-05 18:30:01.500"},
      {"2024-03-05 18:30", "2024-03-05 18:30:00"},
      {"2024-03-05", "2024-03-05 00:00:00"},
      {"2024-02-29 00:00:00", "2024-02-29 00:00:00"},  // a leap day
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto time = ParseDateTime(c.text);
    // ASSERT_TRUE ends the whole test at the first case that fails to parse, before *time would
    // read an empty optional.
    ASSERT_TRUE(time.has_value());
    EXPECT_EQ(FormatDateTime(*time), c.want);
  }
  // The rejected texts cover an empty text, a leap day in a year without one, month 13, hour 24, a
  // two-digit year, text after the time, and slashes as separators.
  for (const char* bad : {"", "2023-02-29", "2024-13-01", "2024-01-01 24:00:00",
                          "24-01-01", "2024-01-01 10:00:00 x", "2024/01/01"}) {
    EXPECT_FALSE(ParseDateTime(bad).has_value()) << bad;
  }
}

TEST(ZeroDateTimeTest, IsDelphisZeroDate) {
  EXPECT_EQ(FormatDateTime(ZeroDateTime()), "1899-12-30 00:00:00");
}

}  // namespace
}  // namespace platform::db
