// The Alipay open API channel against a loopback platform over TLS, trusted
// through a test authority made at test time.
#include <gtest/gtest.h>

#include <functional>

#include "gateway/pay/cash_main.h"
#include "gateway/pay/default_key_pair.h"
#include "gateway/pay/pay_peers_fake.h"
#include "gateway/pay/pay_settings.h"
#include "gateway/pay/pay_test_fixture.h"
#include "platform/crypto/rsa_signature.h"
#include "platform/secret/secret_box.h"

namespace gateway::pay {
namespace {

using testing::AlipayPeer;
using testing::FieldOf;
using testing::PeerTransport;
using testing::TestPki;

// The scanned pay code used by every test; Pay sends it, and CodePayEntry(kCode) reads back what
// the gateway has stored for it between engines.
constexpr char kCode[] = "28123456789";

// Builds the member of a platform answer: code, msg "Success", then `more` pasted in before the
// closing brace, so `more` must begin with a comma. For example, Member("10000",
// R"(,"trade_no":"T1")") gives {"code":"10000","msg":"Success","trade_no":"T1"}, and an empty
// `more` gives just code and msg.
std::string Member(const std::string& code, const std::string& more = "") {
  return R"({"code":")" + code + R"(","msg":"Success")" + more + "}";
}

// PayFixture supplies the helpers used below: Set for settings, Engine, the recording sleeper_ and
// tickets_, and ini_path. Tests call Configure before making any engine.
class AlipayChannelTest : public ::testing::Test, public testing::PayFixture {
 protected:
  // Points the gateway at this peer's URL and at the test authority's CA file. It loads the test
  // shop private key and the platform public key with usedefaultrsa off, so requests verify at the
  // peer and the peer's answers verify at the gateway. Tests override single settings after this
  // call.
  void Configure(const AlipayPeer& peer) {
    ca_file_ = TestPki::Get().ca_file();
    Set("AliGatewayUrl", peer.gateway_url());
    Set("AliAppID", "2016001");
    Set("AliShopID", "2088102");
    Set("OrderTitle", "测试店");
    Set("LocalShopid", "S01");
    Set("usedefaultrsa", "0");
    Set("AliPrivateKey", TestPki::Get().shop_private_key);
    Set("AliPublicKey", TestPki::Get().platform_public_key);
  }
  // Every charge in this file is for kCode; res receives the engine's short result line.
  bool Pay(TfrmCashMain& engine, std::string& res) {
    return engine.PayByCode(kCode, res);
  }
  // Lists the method field of each request the peer got, in arrival order, so tests can check the
  // exact pay/query/cancel sequence across several engines.
  static std::vector<std::string> Methods(const AlipayPeer& peer) {
    std::vector<std::string> methods;
    for (const auto& request : peer.received()) {
      methods.push_back(FieldOf(request.fields, "method"));
    }
    return methods;
  }
};

TEST_F(AlipayChannelTest, PaidAtOnceWithAVerifiedAnswer) {
  AlipayPeer peer;
  Configure(peer);
  // Blanks and an escaped slash: only the bytes as sent verify.
  peer.Reply(R"({"code": "10000", "msg":"Success","trade_no":"2026030522001",)"
             R"("buyer_logon_id":"ab***@x.com","receipt_amount":"0.01",)"
             R"("total_amount":"0.01","subject":"\u6d4b\u8bd5\/x"})");
  // The amount is in cents: 1 shows as "金额:1" in the message and travels as total_amount 0.01.
  auto engine = Engine("AliPay", 1);
  std::string res;
  ASSERT_TRUE(Pay(*engine, res)) << engine->ResultMsg;
  // res is "A" + trade_no + "," + paid amount + "," + buyer logon id.
  EXPECT_EQ(res, "A2026030522001,0.01,ab***@x.com");
  EXPECT_EQ(engine->PayOrderId, "2026030522001");
  EXPECT_EQ(engine->BuyerId, "ab***@x.com");
  EXPECT_EQ(engine->PaidAmount, "0.01");
  // rfind at position 0 is a prefix check; the tail of the message is left unchecked.
  EXPECT_EQ(engine->ResultMsg.rfind("支付成功, 金额:1 单号:2026030522001 - "
                                    "ab***@x.com ,",
                                    0),
            0u)
      << engine->ResultMsg;
  // gtest evaluates the streamed message only on failure, so front() is reached only when
  // problems() is not empty.
  EXPECT_TRUE(peer.problems().empty()) << peer.problems().front();
  ASSERT_EQ(peer.count(), 1u);
  EXPECT_TRUE(peer.received()[0].signature_ok);
  // A "paid:" entry holds the trade number and the fixed stamp 20260305140709 that every test in
  // this file sees.
  EXPECT_EQ(CodePayEntry(kCode), "paid:2026030522001 20260305140709");

  // The handheld never got that answer: its next try asks for the trade.
  peer.Reply(Member("10000", R"(,"trade_no":"2026030522001",)"
                             R"("trade_status":"TRADE_SUCCESS")"));
  // The "paid:" entry makes this engine query the trade instead of charging again. The answer
  // carries no amount or buyer, so res falls back to the requested 0.01 and an empty buyer.
  EXPECT_TRUE(Pay(*Engine("AliPay", 1), res));
  EXPECT_EQ(res, "A2026030522001,0.01,");
  // Two requests in all across both engines: the code was charged once.
  EXPECT_EQ(Methods(peer), (std::vector<std::string>{"alipay.trade.pay",
                                                     "alipay.trade.query"}));
}

TEST_F(AlipayChannelTest, SignsTheSortedRawParametersAsOpensslDoes) {
  AlipayPeer peer;
  Configure(peer);
  Set("AliAppID", "");  // sent, but left out of the signing text
  peer.Reply(Member("10000", R"(,"trade_no":"T1")"));
  auto engine = Engine("AliPay", 1);
  std::string res;
  ASSERT_TRUE(Pay(*engine, res));
  // The fields as the peer decoded them from the body.
  const testing::Fields fields = peer.received().at(0).fields;
  const std::string biz =
      R"({"extend_params":{"sys_service_provider_id":"2088000000000000"},)"
      R"("goods_detail":[],"out_trade_no":"20260305140709123000_000",)"
      R"("scene":"bar_code","auth_code":"28123456789",)"
      R"("subject":"\u6d4b\u8bd5\u5e97","seller_id":"2088102",)"
      R"("total_amount":0.01,"discountable_amount":0.01,)"
      R"("body":"\u6d4b\u8bd5\u5e97","store_id":"S01"})";
  EXPECT_EQ(FieldOf(fields, "biz_content"), biz);
  EXPECT_EQ(FieldOf(fields, "app_id"), "");
  // The signing text is name=value pairs sorted by name and joined with '&', unencoded. Both sign
  // and the empty app_id stay out of it.
  const std::string signing =
      "biz_content=" + biz +
      "&charset=utf-8&format=JSON&method=alipay.trade.pay&sign_type=RSA"
      "&timestamp=2026-03-05 14:07:09&version=1.0";
  EXPECT_EQ(AlipayPeer::SigningText(fields), signing);
  // The signature must match, byte for byte, one made with OpenSSL and the shop key over the same
  // text.
  EXPECT_EQ(FieldOf(fields, "sign"), TestPki::Get().OpensslSignAsShop(signing));
  // The body is percent-encoded: blanks and '+' of the signature travel safe.
  EXPECT_NE(peer.received()[0].body.find("timestamp=2026-03-05%2014%3A07%3A09"),
            std::string::npos);
}

TEST_F(AlipayChannelTest, WaitThenPaidPollsTheTrade) {
  AlipayPeer peer;
  Configure(peer);
  // A 10003 answer to the pay leads an attended engine to poll the trade until it settles.
  peer.Reply(Member("10003", R"(,"trade_no":"T9")"));
  peer.Reply(
      Member("10000", R"(,"trade_no":"T9","trade_status":"WAIT_BUYER_PAY")"));
  peer.Reply(Member("10000",
                    R"(,"trade_no":"T9","trade_status":"TRADE_SUCCESS",)"
                    R"("buyer_logon_id":"b")"));
  // unattended=false lets the engine wait in place; an unattended engine returns at once (next
  // test).
  auto engine = Engine("AliPay", 1, /*unattended=*/false);
  std::string res;
  ASSERT_TRUE(Pay(*engine, res)) << engine->ResultMsg;
  EXPECT_EQ(res, "AT9,0.01,b");  // no amount answered: the requested one
  EXPECT_EQ(Methods(peer),
            (std::vector<std::string>{"alipay.trade.pay", "alipay.trade.query",
                                      "alipay.trade.query"}));
  // The query names the trade by the trade_no from the 10003 answer.
  EXPECT_EQ(FieldOf(peer.received()[1].fields, "biz_content"),
            R"({"trade_no":"T9"})");
  // One 3000 ms pause before each of the two queries, recorded by the fake sleeper, so no real
  // time passes.
  EXPECT_EQ(sleeper_.pauses, (std::vector<std::chrono::milliseconds>(
                                 2, std::chrono::milliseconds(3000))));
  EXPECT_EQ(CodePayEntry(kCode), "paid:T9 20260305140709");
  EXPECT_TRUE(peer.problems().empty());
}

TEST_F(AlipayChannelTest, UnattendedWaitResumesWithAQuery) {
  AlipayPeer peer;
  Configure(peer);
  peer.Reply(Member("10003", R"(,"trade_no":"T9")"));
  auto first = Engine("AliPay", 1);
  std::string res;
  // Unattended, no pause is taken: the engine gives up at once and asks for a retry once the guest
  // has paid.
  EXPECT_FALSE(Pay(*first, res));
  EXPECT_EQ(first->ResultMsg, "客户支付中... 请在客户支付成功后重试! ,0ms");
  // An entry with no "paid:" or "sent:" prefix is a trade still waiting on the guest.
  EXPECT_EQ(CodePayEntry(kCode), "T9 20260305140709");  // since when
  EXPECT_TRUE(sleeper_.pauses.empty());

  peer.Reply(
      Member("10000", R"(,"trade_no":"T9","trade_status":"WAIT_BUYER_PAY")"));
  auto second = Engine("AliPay", 1);
  // The retry queries by trade; still waiting, the entry keeps its first stamp.
  EXPECT_FALSE(Pay(*second, res));
  EXPECT_EQ(second->ResultMsg, "客户支付中... 请在客户支付成功后重试! ,0ms");
  EXPECT_EQ(CodePayEntry(kCode), "T9 20260305140709");

  peer.Reply(
      Member("10000", R"(,"trade_no":"T9","trade_status":"TRADE_SUCCESS")"));
  auto third = Engine("AliPay", 1);
  EXPECT_TRUE(Pay(*third, res));
  EXPECT_EQ(res, "AT9,0.01,");
  // Three engines, yet only one charge request.
  EXPECT_EQ(Methods(peer),
            (std::vector<std::string>{"alipay.trade.pay", "alipay.trade.query",
                                      "alipay.trade.query"}));
}

TEST_F(AlipayChannelTest, WaitThenTimeOutCancelsTheTrade) {
  AlipayPeer peer;
  Configure(peer);
  peer.Reply(Member("10003", R"(,"trade_no":"T9")"));
  // 1 pay, then 19 waiting answers, then the cancel answer: 21 requests and 19 pauses. After the
  // last waiting answer the engine cancels with no further pause.
  for (int i = 0; i < 19; ++i) {
    peer.Reply(Member("10000", R"(,"trade_status":"WAIT_BUYER_PAY")"));
  }
  peer.Reply(Member("10000", R"(,"trade_no":"T9","action":"close")"));
  auto engine = Engine("AliPay", 1, /*unattended=*/false);
  std::string res;
  EXPECT_FALSE(Pay(*engine, res));
  // The message gives the amount in cents and the trade; the raw answer follows " - " only in the
  // log.
  EXPECT_EQ(engine->ResultMsg, "支付撤销, 金额:1 单号:T9 ,0ms");
  EXPECT_NE(PayLogText().find("支付撤销, 金额:1 单号:T9 - {"),
            std::string::npos);
  EXPECT_EQ(peer.count(), 21u);
  EXPECT_EQ(Methods(peer).back(), "alipay.trade.cancel");
  EXPECT_EQ(sleeper_.pauses.size(), 19u);
  // The log keeps a wait line for each round, among them this one with the count 18.
  EXPECT_NE(PayLogText().find("等待支付, 金额:1 支付单号:T9 - 18"),
            std::string::npos);
}

TEST_F(AlipayChannelTest, AnUntrustedAnswerIsLookedUpOnTheNextTry) {
  // why labels the trace, script queues what the peer answers, and reason is the text the log must
  // show.
  struct Case {
    const char* why;
    std::function<void(AlipayPeer&)> script;
    const char* reason;  // in the payment log after the charge
  };
  const Case cases[] = {
      {"bad signature",
       [](AlipayPeer& peer) {
         // kBad signs with a wrong key; kMissing sends no sign at all.
         peer.Reply(Member("10000", R"(,"trade_no":"T1")"),
                    AlipayPeer::Sign::kBad);
       },
       "验签失败"},
      {"no signature",
       [](AlipayPeer& peer) {
         peer.Reply(Member("10000", R"(,"trade_no":"T1")"),
                    AlipayPeer::Sign::kMissing);
       },
       "验签失败"},
      {"not JSON", [](AlipayPeer& peer) { peer.Answer("<html>502</html>"); },
       "验签失败"},
      {"cut short",
       [](AlipayPeer& peer) {
         // Broken JSON, and below it a member named for the query method in answer to a pay, are
         // both logged under the same reason as a bad signature.
         peer.Answer(R"({"alipay_trade_pay_response":{"code":"10)");
       },
       "验签失败"},
      {"another method's member",
       [](AlipayPeer& peer) {
         peer.Answer(
             R"({"alipay_trade_query_response":{"code":"10000"},"sign":"x"})");
       },
       "验签失败"},
      {"the line dropped after the charge left",
       [](AlipayPeer& peer) {
         // The peer hangs up after reading the request, so the charge may have reached the
         // platform.
         platform::net::FakeHttpAnswer dropped;
         dropped.hang_up = true;
         peer.Answer(dropped);
       },
       "failed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    AlipayPeer peer;
    Configure(peer);
    c.script(peer);
    // Clears the code's stored entry, because the ini file outlives each pass of the loop and the
    // next case must start with none.
    platform::files::IniFile(ini_path()).EraseSection("CODEPAY");
    auto engine = Engine("AliPay", 1);
    std::string res;
    EXPECT_FALSE(Pay(*engine, res));
    // The charge's own number, and its count as the suffix.
    const std::string out_trade_no =
        engine->OrderNo + "_" + engine->OrderNo.substr(17);
    EXPECT_EQ(engine->PayOrderId, "");
    EXPECT_TRUE(engine->ResultMsg.starts_with(
        "支付结果未知, 请稍后重试以向支付宝查询结果, 商户订单号:" +
        out_trade_no))
        << engine->ResultMsg;
    // No " - " in the message: the raw answer goes only to the log.
    EXPECT_EQ(engine->ResultMsg.find(" - "), std::string::npos)
        << engine->ResultMsg;
    EXPECT_NE(PayLogText().find(c.reason), std::string::npos) << PayLogText();
    // A "sent:" entry marks a charge whose outcome is unknown, held by our own order number
    // because no trusted trade_no came back.
    EXPECT_EQ(CodePayEntry(kCode), "sent:" + out_trade_no + " 20260305140709");

    // The next try asks the platform what became of that order, and is told
    // (verified) that it was paid: no second charge of the code.
    peer.Reply(Member("10000", R"(,"trade_no":"T1","out_trade_no":")" +
                                   out_trade_no +
                                   R"(","trade_status":"TRADE_SUCCESS",)"
                                   R"("total_amount":"0.01")"));
    auto again = Engine("AliPay", 1);
    EXPECT_TRUE(Pay(*again, res)) << again->ResultMsg;
    EXPECT_EQ(res, "AT1,0.01,");
    EXPECT_EQ(Methods(peer), (std::vector<std::string>{"alipay.trade.pay",
                                                       "alipay.trade.query"}));
    // Without a trusted trade_no, the look-up names the order by out_trade_no.
    EXPECT_EQ(FieldOf(peer.received()[1].fields, "biz_content"),
              R"({"out_trade_no":")" + out_trade_no + R"("})");
    EXPECT_TRUE(peer.problems().empty()) << peer.problems().front();
  }
  // The log spans every case; the HTML body follows the reason and the method.
  EXPECT_NE(PayLogText().find("验签失败 alipay.trade.pay - <html>502</html>"),
            std::string::npos);
}

TEST_F(AlipayChannelTest, AnUnconfirmedChargeStaysUnknownUntilThePlatformSays) {
  AlipayPeer peer;
  Configure(peer);
  // Four answers are queued up front and used one per request across four engines.
  peer.Reply(Member("10000", R"(,"trade_no":"T1")"), AlipayPeer::Sign::kBad);
  // The look-up itself does not verify: still not known, and said so.
  peer.Reply(Member("10000", R"(,"trade_status":"TRADE_SUCCESS")"),
             AlipayPeer::Sign::kBad);
  // Then the guest is still confirming: the trade becomes the code's entry.
  peer.Reply(
      Member("10000", R"(,"trade_no":"T1","trade_status":"WAIT_BUYER_PAY")"));
  peer.Reply(
      Member("10000", R"(,"trade_no":"T1","trade_status":"TRADE_SUCCESS")"));
  std::string res;
  EXPECT_FALSE(Pay(*Engine("AliPay", 1), res));
  // The second engine's query is also untrusted: the message now points to the merchant records,
  // and the "sent:" entry keeps the first order number.
  auto second = Engine("AliPay", 1);
  EXPECT_FALSE(Pay(*second, res));
  EXPECT_TRUE(second->ResultMsg.starts_with(
      "支付结果未知, 请核对支付宝商户后台的交易记录, "
      "商户订单号:20260305140709123000_000"))
      << second->ResultMsg;
  EXPECT_EQ(CodePayEntry(kCode),
            "sent:20260305140709123000_000 20260305140709");
  // A verified wait turns the entry into the trade number, with no prefix, as in the unattended
  // test.
  auto third = Engine("AliPay", 1);
  EXPECT_FALSE(Pay(*third, res));
  EXPECT_EQ(third->ResultMsg, "客户支付中... 请在客户支付成功后重试! ,0ms");
  EXPECT_EQ(CodePayEntry(kCode), "T1 20260305140709");
  // With the trade now known, the fourth request queries by trade_no, and no second charge is
  // sent.
  EXPECT_TRUE(Pay(*Engine("AliPay", 1), res));
  EXPECT_EQ(res, "AT1,0.01,");
  EXPECT_EQ(FieldOf(peer.received()[3].fields, "biz_content"),
            R"({"trade_no":"T1"})");
  EXPECT_EQ(peer.count(), 4u);
}

TEST_F(AlipayChannelTest, AClosedTradeEndsAnUnknownChargeAsFailed) {
  AlipayPeer peer;
  Configure(peer);
  peer.Reply(Member("10000", R"(,"trade_no":"T1")"), AlipayPeer::Sign::kBad);
  // A closed trade that is not named ours says nothing of our charge.
  peer.Reply(
      Member("10000", R"(,"trade_no":"T1","trade_status":"TRADE_CLOSED")"));
  peer.Reply(Member(
      "10000", R"(,"trade_no":"T9","out_trade_no":)"
               R"("20260305140709123000_009","trade_status":"TRADE_CLOSED")"));
  peer.Reply(Member(
      "10000", R"(,"trade_no":"T1","out_trade_no":)"
               R"("20260305140709123000_000","trade_status":"TRADE_CLOSED")"));
  std::string res;
  EXPECT_FALSE(Pay(*Engine("AliPay", 1), res));
  const std::string unknown = CodePayEntry(kCode);
  EXPECT_TRUE(unknown.starts_with("sent:")) << unknown;
  // These two passes use the second and third answers: a closed trade that names no order, and one
  // naming order "_009". Neither changes the stored entry.
  for (int unnamed = 0; unnamed < 2; ++unnamed) {
    auto engine = Engine("AliPay", 1);
    EXPECT_FALSE(Pay(*engine, res));
    EXPECT_TRUE(engine->ResultMsg.starts_with("支付结果未知"))
        << engine->ResultMsg;
    EXPECT_EQ(CodePayEntry(kCode), unknown);
  }
  // The fourth answer names our "_000" order as closed, so the charge ends as failed, with no raw
  // JSON in the message.
  auto second = Engine("AliPay", 1);
  EXPECT_FALSE(Pay(*second, res));
  EXPECT_TRUE(
      second->ResultMsg.starts_with("支付失败, 支付宝交易已关闭, 未扣款"))
      << second->ResultMsg;
  EXPECT_EQ(second->ResultMsg.find('{'), std::string::npos)
      << second->ResultMsg;
  // Final: the code is neither charged nor asked again before the next
  // start, and no one need check it by hand.
  EXPECT_EQ(CodePayEntry(kCode), "paying");
  // A fifth try sends nothing: the peer count stays at 4.
  EXPECT_FALSE(Pay(*Engine("AliPay", 1), res));
  EXPECT_EQ(peer.count(), 4u);
  EXPECT_NE(PayLogText().find("TRADE_CLOSED"), std::string::npos);
}

TEST_F(AlipayChannelTest, NoRequestLeavesWithoutThePlatformKey) {
  struct Case {
    const char* why;
    const char* public_key;
    const char* default_key;
    const char* named;  // the setting the refusal names
  };
  // With neither key, the refusal names both settings; with one key that does not read, it names
  // only that one.
  const Case cases[] = {
      {"none set", "", "", "AliPublicKey, 或默认的 AliDefaultPlatformKey"},
      {"the shop's does not read", "bm90IGEga2V5", "", "AliPublicKey)"},
      {"the default does not read", "", "bm90IGEga2V5",
       "AliDefaultPlatformKey)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    AlipayPeer peer;
    Configure(peer);
    Set("AliPublicKey", c.public_key);
    Set("AliDefaultPlatformKey", c.default_key);
    auto engine = Engine("AliPay", 1);
    std::string res;
    EXPECT_FALSE(Pay(*engine, res));
    EXPECT_NE(res.find(c.named), std::string::npos) << res;
    EXPECT_NE(res.find("请求未发送"), std::string::npos) << res;
    EXPECT_EQ(CodePayEntry(kCode), "");  // nothing out: it may go again
    // A refund with the same keys is refused the same way, and the peer sees no request from
    // either.
    auto refund = Engine("AliPay", 1, false);
    EXPECT_FALSE(refund->RefundPay("2026030522001"));
    EXPECT_NE(refund->ResultMsg.find(c.named), std::string::npos);
    EXPECT_EQ(peer.count(), 0u);
    EXPECT_NE(PayLogText().find(c.named), std::string::npos);
  }

  // The installer fills in the default platform key: it serves when the
  // shop has none of its own.
  AlipayPeer peer;
  // With the shop's own platform key empty, the default key lets the charge go through.
  Configure(peer);
  Set("AliPublicKey", "");
  Set("AliDefaultPlatformKey", TestPki::Get().platform_public_key);
  peer.Reply(Member("10000", R"(,"trade_no":"T1")"));
  std::string res;
  EXPECT_TRUE(Pay(*Engine("AliPay", 1), res)) << res;
}

TEST_F(AlipayChannelTest, PlatformFailuresGiveTheirTexts) {
  AlipayPeer peer;
  Configure(peer);
  // Three answers: 40004 with a sub_msg, 40004 without one, and one with no code at all.
  peer.Reply(Member("40004", R"(,"sub_msg":"余额不足")"));
  peer.Reply(Member("40004"));
  peer.Reply(R"({"msg":"no code"})");
  auto engine = Engine("AliPay", 1, false);
  std::string res;
  EXPECT_FALSE(Pay(*engine, res));
  // A sub_msg follows the amount after "\r\n"; without one, only the amount is shown. An answer
  // with no code gives the "cannot read" message.
  EXPECT_EQ(engine->ResultMsg, "支付失败! - 金额:0.01\r\n余额不足 ,0ms");
  engine = Engine("AliPay", 1, false);
  EXPECT_FALSE(Pay(*engine, res));
  EXPECT_EQ(engine->ResultMsg, "支付失败! - 金额:0.01 ,0ms");
  engine = Engine("AliPay", 1, false);
  EXPECT_FALSE(Pay(*engine, res));
  EXPECT_TRUE(engine->ResultMsg.starts_with("支付宝应答无法读取"))
      << engine->ResultMsg;
  // The answers themselves are for the log.
  EXPECT_NE(PayLogText().find("支付失败! - 金额:0.01 - " + Member("40004")),
            std::string::npos);
  EXPECT_NE(PayLogText().find(R"({"msg":"no code"})"), std::string::npos);
}

TEST_F(AlipayChannelTest, ThePlatformRefusesAnotherKeysSignature) {
  AlipayPeer peer;
  Configure(peer);
  // The peer knows only the shop's public key, so it flags the signature as bad.
  Set("usedefaultrsa", "1");  // the folder's own pair, never given to them
  auto engine = Engine("AliPay", 1);
  std::string res;
  EXPECT_FALSE(Pay(*engine, res));
  EXPECT_FALSE(peer.received().at(0).signature_ok);
  // The engine's message carries the signature error text after "\r\n".
  EXPECT_EQ(engine->ResultMsg, "支付失败! - 金额:0.01\r\n验签出错 ,0ms");
}

TEST_F(AlipayChannelTest, APeerTheAuthorityDidNotSignIsRefused) {
  // kRogueTls serves a certificate the test authority did not sign.
  AlipayPeer rogue(PeerTransport::kRogueTls);
  Configure(rogue);
  auto engine = Engine("AliPay", 1);
  std::string res;
  EXPECT_FALSE(Pay(*engine, res));
  // The TLS handshake fails before any request, so the message can promise no charge.
  EXPECT_EQ(rogue.count(), 0u);  // nothing reached it, nothing was charged
  // The waiter reads what to do; the address and the cause go to the log.
  EXPECT_TRUE(engine->ResultMsg.starts_with("无法连接支付宝, 本次未扣款"))
      << engine->ResultMsg;
  EXPECT_EQ(engine->ResultMsg.find("localhost"), std::string::npos)
      << engine->ResultMsg;
  EXPECT_NE(PayLogText().find("localhost"), std::string::npos);
  EXPECT_EQ(engine->PayOrderId, "");
}

TEST_F(AlipayChannelTest, RefundCancelsTheTrade) {
  AlipayPeer peer;
  Configure(peer);
  // LocalPrint=1 makes a successful refund issue a ticket through tickets_.
  Set("LocalPrint", "1");
  peer.Reply(
      Member("10000", R"(,"trade_no":"2026030522001","action":"refund")"));
  peer.Reply(Member("40004", R"(,"sub_msg":"交易不存在")"));
  // 250 cents prints as "2.5": the trailing zero is dropped.
  auto engine = Engine("AliPay", 250, false);
  EXPECT_TRUE(engine->RefundPay("2026030522001"));
  EXPECT_EQ(FieldOf(peer.received()[0].fields, "method"),
            "alipay.trade.cancel");
  ASSERT_EQ(tickets_.issued.size(), 1u);
  EXPECT_EQ(tickets_.issued[0].kind, PayTicketKind::kRefund);
  EXPECT_EQ(tickets_.issued[0].amount_text, "2.5");
  // The second answer, 40004 with "trade does not exist", makes the refund fail. The log joins the
  // trade number and the sub_msg with no separator.
  EXPECT_FALSE(engine->RefundPay("2026030522001"));
  const std::string log = PayLogText();
  EXPECT_NE(log.find(" 撤销成功, 金额:250 支付宝单号:2026030522001"),
            std::string::npos);
  EXPECT_NE(
      log.find("撤销出现故障, 金额:250 支付宝单号:2026030522001交易不存在"),
      std::string::npos);
}

TEST_F(AlipayChannelTest, KeysAreKeptProtectedAndNeverLogged) {
  AlipayPeer peer;
  Configure(peer);
  peer.Reply(Member("10000", R"(,"trade_no":"T1")"));
  auto engine = Engine("AliPay", 1);
  std::string res;
  ASSERT_TRUE(Pay(*engine, res));
  const std::string ini = platform::files::ReadFile(ini_path());
  const std::string key = TestPki::Get().shop_private_key;
  // A 40-character slice from the middle of the key must appear nowhere in the ini, because the
  // engine rewrote AliPrivateKey in protected "ENC1:" form.
  EXPECT_EQ(ini.find(key.substr(40, 40)), std::string::npos);  // written back
  EXPECT_NE(ini.find("AliPrivateKey=ENC1:"), std::string::npos);
  EXPECT_EQ(PayLogText().find(key.substr(40, 40)), std::string::npos);
  // A shop with its own key makes no default pair.
  EXPECT_FALSE(platform::files::IniFile(ini_path())
                   .ValueExists("KESTRIM", "AliDefaultRsaKey"));
}

TEST_F(AlipayChannelTest, AFolderWithASharedDefaultPairNeverSignsWithIt) {
  AlipayPeer peer;  // the platform knows the shared pair's public key
  Configure(peer);
  Set("usedefaultrsa", "1");
  const std::string shared = TestPki::Get().shop_private_key;
  // The shared key is stored protected, the way the gateway keeps keys. ScopedSharedDefaultKey
  // marks its fingerprint as the shared pair for this scope.
  Set("AliDefaultRsaKey", platform::secret::SecretBox().Protect(shared));
  const ScopedSharedDefaultKey known(
      platform::crypto::RsaKeyFingerprint(shared).value());
  peer.Reply(Member("10000", R"(,"trade_no":"T1")"));
  auto engine = Engine("AliPay", 1);
  std::string res;
  // The engine makes a new pair in place of the shared one. The request leaves signed with it, and
  // the peer, knowing only the shared public key, flags it.
  EXPECT_FALSE(Pay(*engine, res));  // the new public key is not registered
  ASSERT_EQ(peer.count(), 1u);
  const testing::PeerRequest request = peer.received()[0];
  EXPECT_FALSE(request.signature_ok);
  // Signed with the folder's own pair, made in place of the shared one.
  const std::string own = ReadPaySettings(ini_path()).AliDefaultRsaKey;
  ASSERT_FALSE(own.empty());
  EXPECT_TRUE(platform::crypto::RsaSha1Verify(
      platform::crypto::RsaPublicKeyOf(own).value(),
      AlipayPeer::SigningText(request.fields),
      FieldOf(request.fields, "sign")));
  EXPECT_NE(PayLogText().find("旧版本共用的默认密钥对已停用"),
            std::string::npos);
}

TEST_F(AlipayChannelTest, TheSharedPairTypedInAsTheShopsOwnIsNeverUsed) {
  AlipayPeer peer;
  Configure(peer);  // AliPrivateKey: the shop's key, usedefaultrsa off
  // Here the shop's own AliPrivateKey has the shared pair's fingerprint.
  const ScopedSharedDefaultKey known(
      platform::crypto::RsaKeyFingerprint(TestPki::Get().shop_private_key)
          .value());
  auto engine = Engine("AliPay", 1);
  std::string res;
  // The engine refuses before sending: the message names the ini setting, no entry is stored, and
  // the refund is refused too.
  EXPECT_FALSE(Pay(*engine, res));
  EXPECT_TRUE(
      engine->ResultMsg.starts_with("支付宝签名私钥(zqkvr.ini [KESTRIM] "
                                    "AliPrivateKey)是旧版本共用的默认密钥"))
      << engine->ResultMsg;
  EXPECT_NE(engine->ResultMsg.find("请求未发送"), std::string::npos);
  EXPECT_EQ(peer.count(), 0u);
  EXPECT_EQ(CodePayEntry(kCode), "");
  EXPECT_FALSE(engine->RefundPay("2026030522001"));
  EXPECT_EQ(peer.count(), 0u);
  // The gateway's start says so in its day log, naming the setting.
  EXPECT_NE(SharedOwnKeyNotice(ini_path()).find("AliPrivateKey"),
            std::string::npos);
  // Once the key is cleared, the start-up notice is empty.
  Set("AliPrivateKey", "");
  EXPECT_EQ(SharedOwnKeyNotice(ini_path()), "");
}

}  // namespace
}  // namespace gateway::pay
