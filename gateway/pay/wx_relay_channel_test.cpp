// The WeChat relay channel against a loopback relay: cookies across its
// requests, the goods description, polling and the refund's signature.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "gateway/pay/cash_main.h"
#include "gateway/pay/codepay_record.h"
#include "gateway/pay/pay_peers_fake.h"
#include "gateway/pay/pay_test_fixture.h"
#include "platform/net/net_error.h"

namespace gateway::pay {
namespace {

using std::chrono::milliseconds;
using testing::FieldOf;
using testing::PeerTransport;
using testing::WxRelayPeer;

// The leading "13" is the prefix the settings dialog's test payment treats as a WeChat code.
constexpr char kCode[] = "13123456789";
constexpr char kTitle[] = "Joe\"s 小馆";  // a quote must not break the JSON

class WxRelayChannelTest : public ::testing::Test, public testing::PayFixture {
 protected:
  // Starts a fake relay and points the settings at it. Each test calls this before Relay, so the
  // engine made there sees these values; ca_file_ lets a TLS peer's certificate verify against the
  // test PKI.
  std::unique_ptr<WxRelayPeer> Peer(
      PeerTransport transport = PeerTransport::kPlain) {
    auto peer =
        std::make_unique<WxRelayPeer>(transport, "abcdefghi", "20260305");
    ca_file_ = testing::TestPki::Get().ca_file();
    Set("WXRelayUrl", peer->base_url());
    Set("WXShopID", "wx100");
    Set("WXShopKey", "shopkey1");
    Set("WXAPPID", "app1");
    Set("OrderTitle", kTitle);
    Set("LocalShopid", "S01");
    Set("WXSignWord", "abcdefghi");
    return peer;
  }
  // An amount of 29 (in fen) is what the form and the log show as "0.29" and "金额:29". DeskNo and
  // OrderNo become the deskname and xiaofid fields.
  std::unique_ptr<TfrmCashMain> Relay(bool unattended = true) {
    auto engine = Engine("WeiXinPay", 29, unattended);
    engine->DeskNo = "A01";
    engine->OrderNo = "B0001";
    return engine;
  }
};

TEST_F(WxRelayChannelTest, PaidAtOnceSendsTheChargeForm) {
  auto peer = Peer();
  // Result 10000 with a GoodID is an immediate payment, so nothing is polled.
  peer->Answer(R"({"Result":"10000","GoodID":"G1","wxbuyer":"o123"})");
  auto engine = Relay();
  std::string res;
  ASSERT_TRUE(engine->PayByCode(kCode, res)) << engine->ResultMsg;
  // The pay result is "W" followed by the relay's GoodID.
  EXPECT_EQ(res, "WG1");
  EXPECT_EQ(engine->BuyerId, "o123");
  EXPECT_EQ(engine->PaidAmount, "0.29");
  ASSERT_EQ(peer->count(), 1u);  // no outcome query
  // A paid entry for the code carries the goods order and a timestamp, so the same code cannot be
  // charged twice.
  EXPECT_EQ(CodePayEntry(kCode), "paid:G1 20260305140709");
  EXPECT_TRUE(peer->problems().empty()) << peer->problems().front();
  const testing::Fields fields = peer->received()[0].fields;
  EXPECT_EQ(FieldOf(fields, "authcode"), kCode);
  EXPECT_EQ(FieldOf(fields, "shopkey"), "shopkey1");
  EXPECT_EQ(FieldOf(fields, "deskname"), "A01");
  EXPECT_EQ(FieldOf(fields, "xiaofid"), "B0001");
  // goodinfo is parsed as JSON, so the quote in kTitle must arrive escaped.
  const auto goods = nlohmann::json::parse(FieldOf(fields, "goodinfo"));
  EXPECT_EQ(goods["id"], "wx100");
  EXPECT_EQ(goods["name"], kTitle);
  EXPECT_EQ(goods["price"], "0.29");
  EXPECT_EQ(goods["expiry_date"], "2026-03-05 14:07:09|2026-03-05 16:31:09");
  EXPECT_EQ(goods["desc"], std::string(kTitle) + " 消费:0.29元");
  EXPECT_NE(PayLogText().find(" 支付完成，金额:29 微信支付单号:G1"),
            std::string::npos);
  // A plain http relay works, with a warning in the log.
  EXPECT_NE(PayLogText().find("未加密(http)"), std::string::npos);
}

TEST_F(WxRelayChannelTest, WaitThenPaidKeepsTheSessionCookie) {
  auto peer = Peer();
  // Result 10003 means the guest is still paying. The engine then polls wxpayfinish.do with the
  // goods order until "res" settles.
  peer->Answer(R"({"Result":"10003","GoodID":"G1"})");
  peer->Answer(R"({"res":"waitpay"})");
  peer->Answer(R"({"res":"success","wxbuyer":"b"})");
  auto engine = Relay(/*unattended=*/false);
  std::string res;
  ASSERT_TRUE(engine->PayByCode(kCode, res)) << engine->ResultMsg;
  EXPECT_EQ(res, "WG1");
  EXPECT_EQ(engine->ResultMsg, " 支付完成，金额:29 ,0ms");
  const auto received = peer->received();
  ASSERT_EQ(received.size(), 3u);
  // The session cookie is set by the relay's first answer, so only the polls carry it.
  EXPECT_EQ(received[0].cookie, "");
  EXPECT_EQ(received[1].cookie, "RELAYSESSION=s1");
  EXPECT_EQ(received[2].cookie, "RELAYSESSION=s1");
  EXPECT_EQ(received[1].method, "GET");
  EXPECT_EQ(received[1].path, "/ipadpay/wxpayfinish.do");
  EXPECT_EQ(FieldOf(received[1].fields, "goodid"), "G1");
  // One 3000 ms pause comes before the first poll and one 2000 ms pause after each waitpay: two
  // polls give these two pauses.
  EXPECT_EQ(sleeper_.pauses, (std::vector<milliseconds>{milliseconds(3000),
                                                        milliseconds(2000)}));
  // Only an attended run opens the wait window. It is shown once, updated with the poll count, and
  // freed before returning.
  EXPECT_EQ(wait_log_.made, 1);
  EXPECT_EQ(wait_log_.alive, 0);  // freed
  EXPECT_EQ(wait_log_.texts,
            (std::vector<std::string>{"show:等待客人完成支付...",
                                      "text:等待客人完成支付...1"}));
  EXPECT_TRUE(peer->problems().empty());
}

// A poll answer without "res" is asked again with no pause. One charge plus 30 polls gives 31
// requests, and only the first 3000 ms pause.
TEST_F(WxRelayChannelTest, OutcomesWithoutResAreAskedAgainAtOnce) {
  auto peer = Peer();
  peer->Answer(R"({"Result":"10003","GoodID":"G1"})");
  for (int i = 0; i < 30; ++i) peer->Answer(R"({"state":"?"})");
  auto engine = Relay();  // unattended polls all the same, without a window
  std::string res;
  EXPECT_FALSE(engine->PayByCode(kCode, res));
  EXPECT_EQ(peer->count(), 31u);
  EXPECT_EQ(sleeper_.pauses, std::vector<milliseconds>{milliseconds(3000)});
  EXPECT_EQ(engine->ResultMsg, " 等待客人完成支付... ,0ms");
  EXPECT_NE(PayLogText().find(" 等待客人完成支付... 支付单号:G1 i:31 ,"),
            std::string::npos);
  EXPECT_EQ(wait_log_.made, 0);
}

// 30 waitpay answers give 31 pauses: the first 3000 ms one plus one after each answer. The log
// reports i:31 when the engine gives up.
TEST_F(WxRelayChannelTest, WaitThenTimeOutAfterThirtyWaits) {
  auto peer = Peer();
  peer->Answer(R"({"Result":"10003","GoodID":"G1"})");
  for (int i = 0; i < 30; ++i) peer->Answer(R"({"res":"waitpay"})");
  auto engine = Relay();
  std::string res;
  EXPECT_FALSE(engine->PayByCode(kCode, res));
  EXPECT_EQ(sleeper_.pauses.size(), 31u);
  EXPECT_NE(PayLogText().find("支付单号:G1 i:31 ,waitpay"), std::string::npos);
}

TEST_F(WxRelayChannelTest, ALostConnectionWhileWaitingIsAskedAgainNotCharged) {
  auto peer = Peer();
  peer->Answer(R"({"Result":"10003","GoodID":"G1"})");
  // The relay closes the connection on the first poll, after the charge was accepted.
  platform::net::FakeHttpAnswer hang_up;
  hang_up.hang_up = true;
  peer->Answer(hang_up);
  auto engine = Relay(/*unattended=*/false);
  std::string res;
  EXPECT_FALSE(engine->PayByCode(kCode, res));
  EXPECT_EQ(res, "支付结果未知, 请稍后重试, 微信支付单号:G1 ,0ms");
  EXPECT_EQ(wait_log_.alive, 0);
  // The entry keeps the goods order but not "paid:", so the next try with this code polls instead
  // of charging again.
  EXPECT_EQ(CodePayEntry(kCode), "G1 20260305140709");

  // The next try asks for the goods order's outcome instead of a charge.
  peer->Answer(R"({"res":"success","wxbuyer":"b"})");
  EXPECT_TRUE(Relay()->PayByCode(kCode, res)) << res;
  EXPECT_EQ(res, "WG1");
  const auto received = peer->received();
  // Three requests: the charge, the poll that was hung up, and the new try's poll.
  ASSERT_EQ(received.size(), 3u);
  EXPECT_EQ(received[2].path, "/ipadpay/wxpayfinish.do");
  EXPECT_EQ(FieldOf(received[2].fields, "goodid"), "G1");
  EXPECT_EQ(CodePayEntry(kCode), "paid:G1 20260305140709");
}

// The charge was sent but its answer says nothing usable, so whether money moved is unknown. The
// entry therefore stores the merchant order number behind "sent:".
TEST_F(WxRelayChannelTest,
       AChargeWithoutAReadableAnswerIsNotKnownNorChargedAgain) {
  const std::string unknown =
      "支付结果未知, 请核对微信支付商户后台的交易记录, 商户订单号:B0001";
  platform::net::FakeHttpAnswer dropped;
  dropped.hang_up = true;
  struct Case {
    const char* why;
    platform::net::FakeHttpAnswer answer;
    std::string reason;  // in the log, after the unknown text
  };
  const Case cases[] = {
      {"the line dropped after the charge left", dropped, "HTTP request to "},
      {"not JSON", {502, "<html>502</html>"}, "<html>502</html>"},
      {"cut short", {200, R"({"Result":"100)"}, R"({"Result":"100)"},
      {"waiting without a goods order",
       {200, R"({"Result":"10003"})"},
       R"({"Result":"10003"})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    // Each case starts with no entry for the code, or the second case would see the first one's
    // record.
    platform::files::IniFile(ini_path()).EraseSection("CODEPAY");
    auto peer = Peer();
    peer->Answer(c.answer);
    std::string res;
    EXPECT_FALSE(Relay()->PayByCode(kCode, res));
    // The waiter reads what to do; the answer goes to the log.
    EXPECT_EQ(res, unknown + " ,0ms");
    // The log joins the waiter's text and the raw answer, or the error's start, with " - ".
    EXPECT_NE(PayLogText().find(unknown + " - " + c.reason), std::string::npos)
        << PayLogText();
    EXPECT_EQ(CodePayEntry(kCode), "sent:B0001 20260305140709");
    // The next try is told the same, and nothing is sent.
    auto again = Relay();
    // A new order number does not lift the block: the code's "sent:" entry decides, and the count
    // stays at one request.
    again->OrderNo = "B0002";
    EXPECT_FALSE(again->PayByCode(kCode, res));
    EXPECT_EQ(res, unknown + " ,0ms");
    EXPECT_EQ(peer->count(), 1u);
  }
  EXPECT_NE(PayLogText().find(unknown + " - <html>502</html>"),
            std::string::npos);
}

TEST_F(WxRelayChannelTest, FailedAndMalformedAnswersFail) {
  struct Case {
    const char* answer;
    const char* message;
  };
  // The second case shows that Error is reported even when Result is empty and comes after it.
  const Case cases[] = {
      {R"({"Result":"20001","Error":"码已过期"})",
       " 微信支付失败，金额:29 码已过期 ,0ms"},
      {R"({"Error":"码已过期","Result":""})",
       " 微信支付失败，金额:29 码已过期 ,0ms"},
      {R"({"Result":"20001"})", " 微信支付失败，金额:29 ,0ms"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    auto peer = Peer();
    peer->Answer(c.answer);
    auto engine = Relay();
    std::string res;
    EXPECT_FALSE(engine->PayByCode(kCode, res));
    EXPECT_EQ(res, c.message);
    // A refused charge leaves no entry, so the same code may be tried again.
    EXPECT_EQ(CodePayEntry(kCode), "");  // refused: the code may go again
  }
  // A failed outcome stops the polling.
  auto peer = Peer();
  peer->Answer(R"({"Result":"10003","GoodID":"G2"})");
  // A poll answer other than waitpay or success ends the payment at once, as the count of 2 shows.
  peer->Answer(R"({"res":"closed"})");
  auto engine = Relay();
  std::string res;
  EXPECT_FALSE(engine->PayByCode(kCode, res));
  EXPECT_EQ(res, " 支付失败, 微信支付未成功, 未扣款 ,0ms");
  EXPECT_NE(PayLogText().find(R"(未扣款 - {"res":"closed"})"),
            std::string::npos);
  EXPECT_EQ(peer->count(), 2u);
  EXPECT_EQ(CodePayEntry(kCode), "");
}

// LocalPrint 1 makes a successful refund issue a refund ticket carrying the relay's wxbuyer.
TEST_F(WxRelayChannelTest, RefundIsSignedWithTheWordTheDateAndTheAmount) {
  auto peer = Peer();
  Set("LocalPrint", "1");
  peer->Answer(R"({"Result":"REFUND_SUCCESS","wxbuyer":"o1"})");
  auto engine = Relay(false);
  EXPECT_TRUE(engine->RefundPay("G20260305000001"));
  const testing::Fields fields = peer->received().at(0).fields;
  EXPECT_TRUE(peer->received()[0].signature_ok);
  EXPECT_EQ(FieldOf(fields, "refundmoney"), "0.29");
  // MD5("abcdefghi" + "20260305" + "0.29"), as the relay computes it.
  EXPECT_EQ(FieldOf(fields, "sign"),
            platform::crypto::testing::OpensslCli().Digest(
                "-md5", "abcdefghi202603050.29"));
  ASSERT_EQ(tickets_.issued.size(), 1u);
  EXPECT_EQ(tickets_.issued[0].kind, PayTicketKind::kRefund);
  EXPECT_EQ(tickets_.issued[0].buyer, "o1");

  // A new engine is needed because the sign word is read when Relay creates one.
  Set("WXSignWord", "wrongword");  // the relay refuses it
  auto refused = Relay();
  EXPECT_FALSE(refused->RefundPay("G20260305000001"));
  EXPECT_FALSE(peer->received().at(1).signature_ok);
  // Unattended, the relay's error text itself becomes ResultMsg; the log adds amount and pay id.
  EXPECT_EQ(refused->ResultMsg, "签名错误");  // the box's text, unattended
  EXPECT_NE(PayLogText().find(
                " 退款失败, 金额:29 微信支付单号:G20260305000001签名错误"),
            std::string::npos);
}

TEST_F(WxRelayChannelTest, HttpsRelayIsVerified) {
  // The TLS peer's certificate chains to the test CA, so the request goes through and no
  // plain-http warning is logged.
  auto peer = Peer(PeerTransport::kTls);
  peer->Answer(R"({"Result":"10000","GoodID":"G1"})");
  auto engine = Relay();
  std::string res;
  EXPECT_TRUE(engine->PayByCode(kCode, res));
  EXPECT_EQ(PayLogText().find("未加密(http)"), std::string::npos);

  // The rogue peer's certificate fails verification, so no request reaches it (count 0) and the
  // code's entry stays empty.
  auto rogue = Peer(PeerTransport::kRogueTls);
  auto refused = Relay();
  EXPECT_FALSE(refused->PayByCode("13999999999", res));
  // The waiter reads no address nor network text.
  EXPECT_TRUE(res.starts_with("无法连接微信支付中继, 本次未扣款")) << res;
  EXPECT_EQ(res.find("127.0.0.1"), std::string::npos) << res;
  EXPECT_EQ(res.find("localhost"), std::string::npos) << res;
  EXPECT_EQ(CodePayEntry("13999999999"), "");  // never left: free again
  EXPECT_EQ(rogue->count(), 0u);
}

}  // namespace
}  // namespace gateway::pay
