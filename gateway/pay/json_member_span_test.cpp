#include "gateway/pay/json_member_span.h"

#include <gtest/gtest.h>

namespace gateway::pay {
namespace {

TEST(ReadJsonMemberSpansTest, GivesEachValueAsItArrived) {
  const std::string text =
      " {\"alipay_trade_pay_response\" : {\"code\": \"10000\",\"a\":[1,{\"b\":"
      "\"}\"}],\"s\":\"\\u6d4b\\/\"} , \"sign\":\"AB+/==\", \"n\":-1.5e3,"
      "\"t\":true,\"z\":null,\"e\":{}}\n";
  const auto members = ReadJsonMemberSpans(text);
  ASSERT_TRUE(members);
  ASSERT_EQ(members->size(), 6u);
  EXPECT_EQ((*members)[0].name, "alipay_trade_pay_response");
  EXPECT_EQ(
      (*members)[0].value,
      "{\"code\": \"10000\",\"a\":[1,{\"b\":\"}\"}],\"s\":\"\\u6d4b\\/\"}");
  EXPECT_EQ((*members)[1].value, "\"AB+/==\"");
  EXPECT_EQ((*members)[2].value, "-1.5e3");
  EXPECT_EQ((*members)[3].value, "true");
  EXPECT_EQ((*members)[4].value, "null");
  EXPECT_EQ((*members)[5].value, "{}");
  EXPECT_EQ(OnlyMember(*members, "sign"), "\"AB+/==\"");
  EXPECT_EQ(OnlyMember(*members, "missing"), std::nullopt);
  // Names are decoded: an escaped name is the same member.
  const auto escaped = ReadJsonMemberSpans(R"({"\u0073ign":"x"})");
  ASSERT_TRUE(escaped);
  EXPECT_EQ(OnlyMember(*escaped, "sign"), "\"x\"");
  EXPECT_TRUE(ReadJsonMemberSpans("{}"));
}

TEST(ReadJsonMemberSpansTest, RefusesWhatIsNotOneObject) {
  const char* const refused[] = {
      "",
      "[1]",
      R"({"a":1)",         // cut short
      R"({"a":{"b":1})",   // unbalanced
      R"({"a":[1}})",      // crossed brackets
      R"({"a":"x)",        // unterminated string
      "{\"a\":\"x\ny\"}",  // control byte inside a string
      R"({"a":"\q"})",     // bad escape
      R"({"a":"\u12"})",   // short \u
      R"({"a" 1})",        // no colon
      R"({"a":1 "b":2})",  // no comma
      R"({"a":1,})",       // trailing comma
      R"({"a":1} x)",      // bytes after the object
      R"({a:1})",          // unquoted name
      R"({"a":})",         // no value
      R"({"a":'x'})",      // not JSON quotes
  };
  for (const char* text : refused) {
    SCOPED_TRACE(text);
    EXPECT_EQ(ReadJsonMemberSpans(text), std::nullopt);
  }
}

TEST(OnlyMemberTest, ARepeatedMemberIsNone) {
  const auto members =
      ReadJsonMemberSpans(R"({"r":{"code":"1"},"r":{"code":"2"}})");
  ASSERT_TRUE(members);
  EXPECT_EQ(OnlyMember(*members, "r"), std::nullopt);
}

}  // namespace
}  // namespace gateway::pay
