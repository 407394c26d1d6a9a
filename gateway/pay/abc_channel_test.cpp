// The bank front end: its transport is not part of the system (every answer
// empty), and the transactions a transport would carry.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "gateway/pay/cash_main.h"
#include "gateway/pay/pay_test_fixture.h"

namespace gateway::pay {
namespace {

using nlohmann::json;

// Answers by transaction code; records every envelope and request.
class ScriptedTransport final : public AbcTransport {
 public:
  // Unwraps reqString to record each transaction and answers by its TrCode; 0003 and any other
  // code get an empty answer.
  std::string Send(std::string_view envelope,
                   std::string_view request) override {
    envelopes.push_back(json::parse(envelope));
    const json outer = json::parse(request);
    const json transaction = json::parse(outer["reqString"].get<std::string>());
    transactions.push_back(transaction);
    const std::string code = transaction["TrCode"];
    if (code == "0001") {
      // privateMsg is a JSON text rather than an object, which tests Nested's string path.
      return json{{"privateMsg",
                   json{{"data", {{"order", {{"orderno", "ORD7"}}}}}}.dump()}}
          .dump();
    }
    if (code == "0002") {
      return json{{"privateMsg",
                   json{{"errcode", 0},
                        {"data",
                         {{"order",
                           {{"buyer_longon_id", "b**"}, {"totalprice", "1"}}}}}}
                       .dump()}}
          .dump();
    }
    // The refund answer puts RetCode on the outer level and errcode 0 inside privateMsg, as
    // AbcRefund requires.
    if (code == "0006") {
      return json{
          {"RetCode", "0000"},
          {"privateMsg", json{{"errcode", 0}, {"errmsg", "退款成功"}}.dump()}}
          .dump();
    }
    return "";
  }
  std::vector<json> envelopes;
  std::vector<json> transactions;
};

class AbcChannelTest : public ::testing::Test, public testing::PayFixture {
 protected:
  AbcChannelTest() {
    // "3" routes AliPay payments to the bank front end channel.
    Set("AliPay_Mod", "3");
    Set("ABCSENDSITE", "SITE1");
    Set("ABCSTOREID", "ST9");
  }
};

TEST_F(AbcChannelTest, WithoutATransportEveryAnswerIsEmpty) {
  auto engine = Engine("AliPay", 100);
  std::string res;
  // With no transport, the 0001 answer is empty, so no order number is found and no pay
  // transaction follows.
  EXPECT_FALSE(engine->PayByCode("28123", res));
  EXPECT_EQ(res, "订单失败, 金额:100  ,0ms");  // the text ends with a blank
  EXPECT_FALSE(engine->RefundPay("1234567890123"));
  EXPECT_EQ(engine->ResultMsg, "");
  const std::string log = PayLogText();
  EXPECT_NE(log.find("ABCREQ:"), std::string::npos);
  EXPECT_NE(log.find("退款失败：1234567890123 RET:"), std::string::npos);
}

TEST_F(AbcChannelTest, ATransportCarriesTheTransactions) {
  ScriptedTransport transport;
  PayEnvironment environment = Environment();
  environment.abc_transport = &transport;
  TfrmCashMain engine(environment);
  engine.PayType = "AliPay";
  engine.Amount = 100;
  engine.OrderNo = "B0001";
  std::string res;
  // Only 0001 and 0002 are sent: a successful pay never sends the 0003 query.
  ASSERT_TRUE(engine.PayByCode("28123", res)) << engine.ResultMsg;
  // The engine returns the channel's order number behind an "A".
  EXPECT_EQ(res, "AORD7");
  EXPECT_EQ(engine.BuyerId, "b**");
  EXPECT_EQ(engine.ResultMsg, "b**支付成功, 金额:1 type:02 ,0ms");
  ASSERT_EQ(transport.transactions.size(), 2u);
  const json& order = transport.transactions[0];
  EXPECT_EQ(order["TrCode"], "0001");
  EXPECT_EQ(order["payType"], "02");
  EXPECT_EQ(order["TermId"], "ST9");
  const json order_message =
      json::parse(order["privateMsg"].get<std::string>());
  // Amount 100 arrives as the number 1, not as a text.
  EXPECT_EQ(order_message["totalprice"], 1);
  EXPECT_EQ(order_message["product_id"], "B0001");
  const json pay_message =
      json::parse(transport.transactions[1]["privateMsg"].get<std::string>());
  EXPECT_EQ(pay_message["payinfo"][0]["auth_code"], "28123");
  EXPECT_EQ(pay_message["order_id"], "ORD7");
  EXPECT_EQ(transport.envelopes[0]["sendsite"], "SITE1");
  EXPECT_EQ(transport.envelopes[0]["method"], "SZNH_SPT");
  // reqtime is the fixture clock written as %Y%m%d%H%M%S.
  EXPECT_EQ(transport.envelopes[0]["reqtime"], "20260305140709");

  // The refund goes through the same transport, and its 0006 answer meets both of AbcRefund's
  // checks.
  EXPECT_TRUE(engine.RefundPay("ORD7000000000"));
  EXPECT_EQ(transport.transactions.back()["TrCode"], "0006");
}

}  // namespace
}  // namespace gateway::pay
