#include "backend/gate/request_identity.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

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

// What the handheld sent decides whether two sendings are one request; what
// the gateway fills in from its menu or its settings does not.
TEST(ContentOfTest, CountsWhatTheHandheldSentOnly) {
  struct Dish {
    const char* key = "175";
    const char* code = "02101";
    const char* quantity = "1";
    const char* price = "38";
    const char* flavours = "";
    const char* set_marker = "";
    const char* added_amount = "";
  };
  const auto order = [](const Dish& dish) {
    gate::GateRequest request("DC", "4");
    request.Add(gate::GateLineBuilder("DC", gate::LineKind::kHead)
                    .Set("desk", "A001")
                    .Set("uid", "HH1")
                    .Set("order_key", dish.key));
    request.Add(gate::GateLineBuilder("DC", gate::LineKind::kDish)
                    .Set("desk", "A001")
                    .Set("dish_code", dish.code)
                    .Set("quantity", dish.quantity)
                    .Set("flavours", dish.flavours)
                    .Set("set_marker", dish.set_marker)
                    .Set("order_key", dish.key)
                    .Set("price", dish.price)
                    .Set("added_amount", dish.added_amount));
    return ContentOf(request);
  };
  const std::string first = order({});
  struct Case {
    const char* why;
    Dish dish;
    bool same;
  };
  const Case cases[] = {
      {"the menu's price changed", {.price = "42"}, true},
      {"the flavour list changed", {.flavours = "少辣"}, true},
      {"the set marker changed", {.set_marker = "T1"}, true},
      {"the add-on setting changed", {.added_amount = "2"}, true},
      {"an older gateway's colon key", {.key = "17:00:05"}, true},
      {"the quantity by value", {.quantity = "1.00"}, true},
      {"another quantity", {.quantity = "2"}, false},
      {"another dish", {.code = "01101"}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(order(c.dish) == first, c.same) << c.why;
  }
  // A settlement's payments in any order.
  const auto settle =
      [](std::vector<std::pair<const char*, const char*>> paid) {
        gate::GateRequest request("ZFJZ", "4");
        request.Add(gate::GateLineBuilder("ZFJZ", gate::LineKind::kHead)
                        .Set("desk", "A001")
                        .Set("amount", "38")
                        .Set("order_key", "178"));
        for (const auto& [kind, amount] : paid) {
          request.Add(gate::GateLineBuilder("ZFJZ", gate::LineKind::kPayment)
                          .Set("pay_kind", kind)
                          .Set("amount", amount));
        }
        return ContentOf(request);
      };
  EXPECT_EQ(settle({{"Cash", "30"}, {"WeiXin", "8"}}),
            settle({{"WeiXin", "8"}, {"Cash", "30"}}));
  EXPECT_NE(settle({{"Cash", "30"}, {"WeiXin", "8"}}),
            settle({{"Cash", "38"}}));
}

// The rows of the builds before the records are looked at until the window
// has passed since this build first started on the database.
TEST(PreviousBuildTest, ItsRowsMatterForTheWindowAfterTheFirstStart) {
  const auto at = [](year_month_day day) {
    return platform::db::DateTime(local_days(day) + hours(12));
  };
  const platform::db::DateTime first = at(2026y / 10 / 1);
  EXPECT_TRUE(EarlierBuildRowsMatter(std::nullopt, at(2027y / 1 / 1)));
  EXPECT_TRUE(EarlierBuildRowsMatter(first, first));
  // 62 days after the 1st of October: the 2nd of December.
  EXPECT_TRUE(EarlierBuildRowsMatter(first, at(2026y / 12 / 2)));
  EXPECT_FALSE(EarlierBuildRowsMatter(first, at(2026y / 12 / 3)));
}

// The keys the build before the records wrote, by which its bookings are
// still known.
TEST(PreviousBuildTest, WritesTheKeysThatBuildWrote) {
  const HandSetOfRequest hand_set{"1", 1};
  struct Case {
    RequestIdentity identity;
    std::optional<std::string> line_key;
    std::optional<std::string> mark;
  };
  const Case cases[] = {
      {{1, "20261217", "8"}, "17:00:08", "1 17:00:08"},
      {{1, "20261214", "123"}, "14:01:23", "1 14:01:23"},
      {{1, "20261214", "2341"}, "14:23:41", "1 14:23:41"},
      {{1, "20261214", "12341"}, "14:23:41", "1 14:12:341"},
      {{1, "20261214", "123456"}, "14:34:56", "1 14:12:3456"},
      {{1, "20261214", "G3"}, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.identity.number);
    EXPECT_EQ(PreviousBuildLineKey(c.identity), c.line_key);
    EXPECT_EQ(PreviousBuildSettlementMark(hand_set, c.identity), c.mark);
  }
}

}  // namespace
}  // namespace backend

namespace backend {
namespace {

// Every field of the `kinds` lines of `code` filled: texts with a letter of
// their column, numbers with their column.
gate::GateRequest FilledRequest(std::string_view code,
                                std::vector<gate::LineKind> kinds) {
  gate::GateRequest request(code, "4");
  for (const gate::LineKind kind : kinds) {
    gate::GateLineBuilder line(code, kind);
    for (const gate::GateField& field : line.layout().fields) {
      if (field.name.empty()) continue;
      if (field.type == gate::FieldType::kNumber) {
        line.Set(field.name, std::to_string(field.first % 100));
      } else {
        line.Set(field.name,
                 std::string(1, static_cast<char>('a' + field.first % 26)));
      }
    }
    request.Add(line);
  }
  return request;
}

// The records hold the digests the rule gave before the layout carried its
// marks: a request sent again after the upgrade still answers as booked.
TEST(ContentOfTest, GivesTheDigestsTheRecordsHold) {
  using K = gate::LineKind;
  struct Case {
    const char* code;
    std::vector<K> kinds;
    const char* digest;
  };
  const Case cases[] = {
      {"DC",
       {K::kHead, K::kDish, K::kDish},
       "A272388ACB7C9ECE47DD965DE868E392B2915082"},
      {"TC", {K::kDish, K::kDish}, "9CB3207AEE4BA9F2D36740E650AB090E7C5194D8"},
      {"ZS", {K::kDish}, "81EAA384E1AB48828EA636E4511A69B62C732696"},
      {"KT",
       {K::kHead, K::kExtra, K::kText},
       "EC01C1A96BA0D69F219CCE27D27A76616BC25927"},
      {"XGTT",
       {K::kHead, K::kText},
       "C2B3151D1C7CD287B00A2E615F0574FD0CD631C1"},
      {"CPCC",
       {K::kHead, K::kText},
       "A9531CF488D45D5EA1B32153A5C8C50948C116A3"},
      {"ZZCC",
       {K::kHead, K::kText},
       "08F9B0C521B462106E65E17327590595223578F5"},
      {"HT", {K::kHead}, "4702C9DBF08E5EE071CC9AE4B7BBEDF857066CFC"},
      {"BT", {K::kHead}, "7E874D02472938064C246B92E06F9FC3D02797B3"},
      {"ZFJZ",
       {K::kHead, K::kPayment, K::kPayment},
       "AC2D0DDBCFB6DE503C00AA0163785F71A82FE68C"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ContentOf(FilledRequest(c.code, c.kinds)), c.digest) << c.code;
  }
}

// For each command booked under an identity: a field the handheld sent,
// changed, makes another request; a field the gateway fills in (or the key
// and the UID, the identity itself), changed, leaves the request the same.
TEST(ContentOfTest, ASentFieldMakesAnotherRequestAFilledInOneTheSame) {
  using K = gate::LineKind;
  struct Case {
    const char* code;
    std::vector<K> kinds;
    std::size_t line;  // 2, 3 ...: the line whose fields change
    const char* sent;
    const char* filled_in;
  };
  const Case cases[] = {
      {"DC", {K::kHead, K::kDish}, 3, "quantity", "price"},
      {"DC", {K::kHead, K::kDish}, 2, "seat", "uid"},
      {"TC", {K::kDish}, 2, "reason", "order_key"},
      {"ZS", {K::kDish}, 2, "serial", "uid"},
      {"KT", {K::kHead, K::kExtra, K::kText}, 2, "female", "inputer"},
      {"XGTT", {K::kHead, K::kText}, 2, "waiter", "uid"},
      {"CPCC", {K::kHead, K::kText}, 2, "serial", "order_key"},
      {"ZZCC", {K::kHead, K::kText}, 2, "desk", "uid"},
      {"HT", {K::kHead}, 2, "new_desk", "uid"},
      {"BT", {K::kHead}, 2, "into_desk", "order_key"},
      {"ZFJZ", {K::kHead, K::kPayment}, 3, "order_id", ""},
      {"ZFJZ", {K::kHead, K::kPayment}, 2, "paid", "uid"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.code) + " " + c.sent);
    const gate::GateRequest request = FilledRequest(c.code, c.kinds);
    const std::string before = ContentOf(request);
    // The request with field `name` of line `c.line` set to `value`.
    const auto with = [&](const char* name) {
      gate::GateRequest changed(c.code, "4");
      for (std::size_t number = 2; number <= request.lines().size(); ++number) {
        if (number != c.line) {
          changed.Add(request.lines()[number - 1]);
          continue;
        }
        const K kind = c.kinds[number - 2];
        const gate::GateLineReader line = request.Read(number, kind);
        gate::GateLineBuilder builder(c.code, kind);
        for (const gate::GateField& field : line.layout().fields) {
          if (!field.name.empty()) {
            builder.Set(field.name, line.ReadGbk(field.name));
          }
        }
        builder.Set(name, "7");
        changed.Add(builder);
      }
      return ContentOf(changed);
    };
    EXPECT_NE(with(c.sent), before);
    if (*c.filled_in != '\0') {
      EXPECT_EQ(with(c.filled_in), before);
    }
  }
}

}  // namespace
}  // namespace backend
