#include "backend/gate/request_identity.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

#include "db/schema_catalogue.h"
#include "gate/gate_line_builder.h"
#include "gate/gate_request.h"
#include "platform/db/connection.h"
#include "platform/text/cp936.h"

namespace backend {
namespace {

using namespace std::chrono;

TEST(IdentityOfTest, TakesTheKeysDayAsTheLatestDayOfItsNumber) {
  struct Case {
    const char* why;
    year_month_day today;
    const char* key;
    const char* day;  // yyyymmdd; empty: no identity
    const char* number;
  };
  const Case cases[] = {
      {"a key of today", 2026y / 12 / 17, "1712341", "20261217", "12341"},
      {"of yesterday (sent before midnight)", 2026y / 12 / 18, "172341",
       "20261217", "2341"},
      // The gateway's clock a little ahead of the server's at midnight.
      {"of tomorrow", 2026y / 12 / 17, "187", "20261218", "7"},
      {"of last month", 2027y / 1 / 2, "317", "20261231", "7"},
      // No 31st in November: the latest one is in October.
      {"a day the month before has not", 2026y / 12 / 5, "317", "20261031",
       "7"},
      {"the gateway's number", 2026y / 12 / 17, "17G3", "20261217", "G3"},
      {"an older key's form", 2026y / 12 / 17, "17:01:23", "20261217", "123"},
      {"no key", 2026y / 12 / 17, "", "", ""},
      {"no key of this form", 2026y / 12 / 17, "P1A2B3C4", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const std::optional<RequestIdentity> identity =
        IdentityOf({"4", 4}, c.key, c.today);
    if (*c.day == '\0') {
      EXPECT_FALSE(identity);
      continue;
    }
    ASSERT_TRUE(identity);
    EXPECT_EQ(identity->hand_set, 4);
    EXPECT_EQ(identity->day, c.day);
    EXPECT_EQ(identity->number, c.number);
  }
  // A handset that is no number names no identity.
  EXPECT_FALSE(IdentityOf({"A1", 0}, "1712341", 2026y / 12 / 17));
}

// What a handler read beside its other reads, for the day of the clock it
// last read, serves only while that day gives the request the same identity:
// a request booked under the identity of the day is found whatever was read
// for another day.
TEST(IdentifiedRequestTest, RowsReadForAnotherDayAreReadAgain) {
  platform::db::ConnectionSpec spec;
  spec.backend = platform::db::Backend::kSqlite;
  spec.data_source = ":memory:";
  platform::db::Connection conn = platform::db::Connection::Open(spec);
  ::db::CreateTable(conn, "H_C_HandSetRequest");
  gate::GateRequest request("DC", "4");
  request.Add(gate::GateLineBuilder("DC", gate::LineKind::kHead)
                  .Set("desk", "A001")
                  .Set("order_key", "185"));
  const HandSetOfRequest hand_set{"4", 4};
  const auto at = [](year_month_day day) {
    return platform::db::DateTime(local_days(day) + hours(12));
  };
  const platform::db::DateTime now = at(2026y / 12 / 18);
  // Booked today under number 5 of the 18th.
  RecordBookedRequest(conn, {4, "20261218", "5"},
                      {"DC",
                       ContentOf(LinesAfterHeader(request)),
                       "26121800001",
                       {"点菜成功!"}},
                      now);
  const platform::db::Rows nothing;
  struct Case {
    const char* why;
    platform::db::DateTime day_of;  // of the rows read beside
    bool found;
  };
  const Case cases[] = {
      // Two days behind, the key's 18th was last month's: read again.
      {"read for another identity", at(2026y / 12 / 16), true},
      // The same identity: the rows read (none here) are what counts.
      {"read for this identity", at(2026y / 12 / 18), false},
      {"read for this identity the evening before", at(2026y / 12 / 17), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const IdentifiedRequest::Prefetched read{c.day_of, &nothing};
    const IdentifiedRequest identified(conn, request, hand_set, "185", now,
                                       &read);
    EXPECT_EQ(
        identified.AnswerIfBooked(platform::text::ToGbk("DC")).has_value(),
        c.found);
  }
  // Without rows read beside, it reads them itself.
  EXPECT_TRUE(IdentifiedRequest(conn, request, hand_set, "185", now)
                  .AnswerIfBooked(platform::text::ToGbk("DC")));
  ASSERT_TRUE(IdentifiedRequest::Lookup(hand_set, "185", now));
  EXPECT_EQ(conn.Query(IdentifiedRequest::Lookup(hand_set, "185", now)->sql,
                       IdentifiedRequest::Lookup(hand_set, "185", now)->params)
                .size(),
            1u);
  EXPECT_FALSE(IdentifiedRequest::Lookup(hand_set, "", now));
}

TEST(AnswerOfBookedTest, AnswersAsThenOrNamesTheEarlierRequest) {
  const RequestIdentity identity{4, "20261217", "2341"};
  const BookedRequest booked{
      "DC", ContentOf({"A001 ..."}), "26121700012", {"点菜成功!"}};
  const platform::text::GbkText header = platform::text::ToGbk("DC   4");
  const GateLines same =
      AnswerOfBooked(header, identity, booked, ContentOf({"A001 ..."}));
  ASSERT_EQ(same.size(), 2u);
  EXPECT_EQ(same[0], header);
  EXPECT_EQ(platform::text::FromGbk(same[1]), "点菜成功!");
  const GateLines other =
      AnswerOfBooked(header, identity, booked, ContentOf({"A001 other"}));
  ASSERT_EQ(other.size(), 2u);
  EXPECT_EQ(platform::text::FromGbk(other[1]),
            "单号 2341 已用于 12月17日的点菜(账单 26121700012),"
            "与本次请求内容不同,未执行.");
}

}  // namespace
}  // namespace backend
