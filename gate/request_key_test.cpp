#include "gate/request_key.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace gate {
namespace {

TEST(RequestKeyTest, HoldsTheRunningNumberWholeAndReadsBack) {
  struct Case {
    RequestKey key;
    const char* text;
  };
  const Case cases[] = {
      {{5, false, 7}, "057"},
      {{5, false, 2341}, "052341"},
      // The number a key of the last four digits took for 2341.
      {{5, false, 12341}, "0512341"},
      {{17, true, 3}, "17G3"},  // the gateway's number
      {{31, false, 999999}, "31999999"},
      {{0, false, 65}, "0065"},  // a number sent on a day no longer known
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(FormatRequestKey(c.key), c.text);
    EXPECT_EQ(ParseRequestKey(c.text), std::optional<RequestKey>(c.key));
  }
}

TEST(RequestKeyTest, ReadsTheOlderFormsAndNothingElse) {
  struct Case {
    const char* text;
    std::optional<RequestKey> key;
  };
  const Case cases[] = {
      {"14:01:23", RequestKey{14, false, 123}},  // an order's older key
      {"14:0:123", RequestKey{14, false, 123}},  // a paid order's
      {"05:12:3456", RequestKey{5, false, 123456}},
      {"", std::nullopt},
      {"05", std::nullopt},        // a day without a number
      {"050", std::nullopt},       // number 0 is no running number
      {"32001", std::nullopt},     // no such day
      {"00G3", std::nullopt},      // the gateway's number has its day
      {"P1A2B3C4", std::nullopt},  // another form of key
      {"05G", std::nullopt},
      {"05 12", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ParseRequestKey(c.text), c.key);
  }
}

TEST(RequestKeyTest, TakesTheRunningNumberOfAnOrderNumberText) {
  EXPECT_EQ(RunningNumberOf("12341"), 12341);
  EXPECT_EQ(RunningNumberOf("0007"), 7);  // the handheld's zeros
  EXPECT_EQ(RunningNumberOf(" 9 "), 9);
  EXPECT_EQ(RunningNumberOf(""), std::nullopt);
  EXPECT_EQ(RunningNumberOf("0"), std::nullopt);
  EXPECT_EQ(RunningNumberOf("-3"), std::nullopt);
  EXPECT_EQ(RunningNumberOf("12a"), std::nullopt);
}

}  // namespace
}  // namespace gate
