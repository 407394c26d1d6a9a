// The dc78 channel against a loopback platform that re-sorts the decoded
// pairs and re-signs them.
#include <gtest/gtest.h>

#include "gateway/pay/cash_main.h"
#include "gateway/pay/codepay_record.h"
#include "gateway/pay/pay_peers_fake.h"
#include "gateway/pay/pay_test_fixture.h"
#include "platform/net/loopback_port.h"

namespace gateway::pay {
namespace {

using std::chrono::milliseconds;
using testing::Dc78Peer;
using testing::FieldOf;
using testing::PeerTransport;

// The guest's payment code; each test reuses it, so a later PayByCode in the same test sees the
// CODEPAY entry an earlier one left.
constexpr char kCode[] = "28123456789";
// A waiting answer that names pay id P1; Judge takes the pay id from it when it has none yet, and
// keeps it in the code's waiting entry.
constexpr char kWait[] = R"({"status":0,"state":"WAIT","payid":"P1"})";

class Dc78ChannelTest : public ::testing::Test, public testing::PayFixture {
 protected:
  // A fresh fake platform, with the channel's settings pointed at it; IWAPPKEY is always "key78",
  // so a peer built with another key finds every signature wrong. Only the TLS transports need the
  // test authority's CA file.
  std::unique_ptr<Dc78Peer> Peer(
      PeerTransport transport = PeerTransport::kPlain,
      std::string key = "key78") {
    auto peer = std::make_unique<Dc78Peer>(transport, std::move(key));
    if (transport != PeerTransport::kPlain) {
      ca_file_ = testing::TestPki::Get().ca_file();
    }
    Set("Dc78Url", peer->api_url());
    Set("AliPay_Mod", "1");
    Set("WeiXPay_Mod", "1");
    // Sent as the msid pair, which is signed with the rest.
    Set("IWSTOREUID", "M100");
    // Appended after "," to the signed text; the peer re-signs with its own key to check it.
    Set("IWAPPKEY", "key78");
    return peer;
  }
  // An engine on the AliPay wallet for an amount of 1 (sent as "0.01"), with OrderNo B0001 as the
  // bzid. Unattended by default, so a waiting answer returns at once instead of polling.
  std::unique_ptr<TfrmCashMain> Dc78(bool unattended = true) {
    auto engine = Engine("AliPay", 1, unattended);
    engine->OrderNo = "B0001";
    return engine;
  }
  // The paths the peer received, in order, e.g. "cash_code_pay" then "cash_pay_query".
  static std::vector<std::string> Methods(const Dc78Peer& peer) {
    std::vector<std::string> methods;
    for (const auto& request : peer.received()) methods.push_back(request.path);
    return methods;
  }
};

// One charge answered paid: a single request. PaidAmount comes from pay_amount "0.010" shortened
// to "0.01", and WritePaid leaves "paid:P1" with the fixture clock's time.
TEST_F(Dc78ChannelTest, PaidAtOnceWithTheSignedQuery) {
  auto peer = Peer();
  const std::string answer =
      R"({"status":1,"payid":"P1","trid":"TR1","pay_amount":"0.010","buyer_id":"b1"})";
  peer->Answer(answer);
  auto engine = Dc78();
  std::string res;
  ASSERT_TRUE(engine->PayByCode(kCode, res)) << engine->ResultMsg;
  EXPECT_EQ(res, "AP1");
  EXPECT_EQ(engine->PaidAmount, "0.01");
  EXPECT_EQ(engine->BuyerId, "b1");
  EXPECT_EQ(engine->ResultMsg,
            "支付成功, 金额:1 单号:TR1 - " + answer + " ,0ms");
  EXPECT_EQ(CodePayEntry(kCode), "paid:P1 20260305140709");
  ASSERT_EQ(peer->count(), 1u);
  EXPECT_TRUE(peer->received()[0].signature_ok);
  EXPECT_TRUE(peer->problems().empty()) << peer->problems().front();
  // The pairs sorted by name, raw values, "," and the key; SHA-1 upper case.
  const std::string pairs =
      "amt=0.01&auth_code=28123456789&bzid=B0001&msid=M100&no_discount_amt=0"
      "&nonce=123456789&signtype=sha1&table=0000&timestamp=20260305140709"
      "&type=ali";
  // no_discount_amt is 0 because BuildGoodsDetail sets the goods amount to the whole amount; nonce
  // and timestamp come from the fixture's random source and clock.
  std::string sign =
      platform::crypto::testing::OpensslCli().Digest("-sha1", pairs + ",key78");
  for (char& c : sign) c = static_cast<char>(std::toupper(c));
  EXPECT_EQ(peer->received()[0].query, pairs + "&msg_sign=" + sign);
  // The goods detail is empty, so the bill is "[]", percent-encoded in the body.
  EXPECT_EQ(peer->received()[0].body, "bill=%5B%5D");
  EXPECT_EQ(FieldOf(peer->received()[0].fields, "bill"), "[]");
  // 40 hex digits: SHA-1's 160 bits.
  EXPECT_EQ(sign.size(), 40u);
}

// A desk number holding "&" and "=" is percent-encoded as the table value, so it stays one field,
// and the order's amt is still sent only once.
TEST_F(Dc78ChannelTest, ADeskCannotAddAPair) {
  auto peer = Peer();
  peer->Answer(R"({"status":1,"payid":"P1"})");
  auto engine = Dc78();
  engine->DeskNo = "01&amt=0.01";
  std::string res;
  ASSERT_TRUE(engine->PayByCode(kCode, res));
  const testing::Fields fields = peer->received()[0].fields;
  EXPECT_EQ(FieldOf(fields, "table"), "01&amt=0.01");
  EXPECT_EQ(
      std::count_if(fields.begin(), fields.end(),
                    [](const auto& field) { return field.first == "amt"; }),
      1);
  EXPECT_TRUE(peer->received()[0].signature_ok);  // signed over the raw value
}

// The first attempt hangs up, so Dc78Call tries once more. Both requests carry the same fields,
// since the query, with its nonce and timestamp, is signed once before the attempts.
TEST_F(Dc78ChannelTest, AnEmptyAnswerIsAskedForExactlyOnceMore) {
  auto peer = Peer();
  platform::net::FakeHttpAnswer hang_up;
  hang_up.hang_up = true;
  peer->Answer(hang_up);
  peer->Answer(R"({"status":1,"payid":"P2"})");
  std::string res;
  EXPECT_TRUE(Dc78()->PayByCode(kCode, res));
  EXPECT_EQ(res, "AP2");
  EXPECT_EQ(peer->count(), 2u);
  EXPECT_EQ(peer->received()[0].fields, peer->received()[1].fields);
}

TEST_F(Dc78ChannelTest,
       AChargeWithoutAReadableAnswerIsNotKnownNorChargedAgain) {
  const std::string unknown =
      "支付结果未知, 请核对dc78商户后台的交易记录, 商户订单号:B0001";
  platform::net::FakeHttpAnswer dropped;
  dropped.hang_up = true;
  struct Case {
    const char* why;
    std::vector<platform::net::FakeHttpAnswer> answers;
    std::string reason;  // after the unknown text
  };
  // Each case leaves the charge unknown: two empty answers (reached_ stays true), two dropped
  // connections, an answer that is not JSON, a cut-short answer, or WAIT without a payid. A
  // non-empty answer ends the attempts after one request.
  const Case cases[] = {
      {"both answers empty", {{200, ""}, {200, ""}}, "无应答(HTTP 200)"},
      {"both lines dropped after the charge left",
       {dropped, dropped},
       "HTTP request to "},
      {"not JSON", {{502, "<html>502</html>"}}, "<html>502</html>"},
      {"cut short", {{200, R"({"stat)"}}, R"({"stat)"},
      {"waiting without a pay id",
       {{200, R"({"status":0,"state":"WAIT"})"}},
       R"({"status":0,"state":"WAIT"})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    // Each case starts with no entry for the code.
    platform::files::IniFile(ini_path()).EraseSection("CODEPAY");
    auto peer = Peer();
    for (const auto& answer : c.answers) peer->Answer(answer);
    std::string res;
    EXPECT_FALSE(Dc78()->PayByCode(kCode, res));
    // The waiter reads what to do; the answer goes to the log.
    EXPECT_EQ(res, unknown + " ,0ms");
    // WriteSent stored this before the charge left, and nothing afterwards removes it.
    EXPECT_EQ(CodePayEntry(kCode), "sent:B0001 20260305140709");
    const std::size_t sent = peer->count();
    EXPECT_EQ(sent, c.answers.size());
    // The next try charges nothing: it asks the platform for our number,
    // and an answer that says nothing of it leaves the outcome unknown.
    auto again = Dc78();
    // A new order number; the look-up still asks for B0001, the number kept in the code's sent
    // entry, and sends no auth_code, so nothing is charged.
    again->OrderNo = "B0002";
    EXPECT_FALSE(again->PayByCode(kCode, res));
    EXPECT_EQ(res, unknown + " ,0ms");
    ASSERT_EQ(peer->count(), sent + 1);
    const auto asked = peer->received().back();
    EXPECT_EQ(asked.path, "cash_pay_query");
    EXPECT_EQ(FieldOf(asked.fields, "bzid"), "B0001");
    EXPECT_EQ(FieldOf(asked.fields, "auth_code"), "");
    EXPECT_EQ(CodePayEntry(kCode), "sent:B0001 20260305140709");
    // The reason follows the person's text and " - " only in the log.
    EXPECT_NE(PayLogText().find(unknown + " - " + c.reason), std::string::npos);
  }

  // A charge that never reached the platform leaves the code free.
  platform::files::IniFile(ini_path()).EraseSection("CODEPAY");
  // Connecting there fails with a not-reached error, so reached_ stays false: the entry is erased
  // and the message leaves out the address and HTTP detail.
  Set("Dc78Url", "http://127.0.0.1:" +
                     std::to_string(platform::net::ClosedLoopbackPort()) +
                     "/Api/");  // nothing listens at that address
  std::string res;
  EXPECT_FALSE(Dc78()->PayByCode(kCode, res));
  EXPECT_TRUE(res.starts_with("无法连接dc78, 本次未扣款")) << res;
  EXPECT_EQ(res.find("127.0.0.1"), std::string::npos) << res;
  EXPECT_EQ(res.find("HTTP"), std::string::npos) << res;
  EXPECT_EQ(CodePayEntry(kCode), "");
  auto peer = Peer();
  peer->Answer(R"({"status":1,"payid":"P3"})");
  // The freed code is charged again with a single request.
  EXPECT_TRUE(Dc78()->PayByCode(kCode, res)) << res;
  EXPECT_EQ(peer->count(), 1u);
}

// Attended: the charge waits with P1, one poll query waits again without a payid and is skipped,
// and the next is paid. Poll sleeps 3000 ms before each query, hence two pauses.
TEST_F(Dc78ChannelTest, WaitThenPaidPollsThePayId) {
  auto peer = Peer();
  peer->Answer(kWait);
  peer->Answer(R"({"status":0,"state":"WAIT"})");
  peer->Answer(R"({"status":1,"payid":"P1","trid":"TR1"})");
  auto engine = Dc78(false);
  std::string res;
  ASSERT_TRUE(engine->PayByCode(kCode, res)) << engine->ResultMsg;
  EXPECT_EQ(res, "AP1");
  EXPECT_EQ(Methods(*peer),
            (std::vector<std::string>{"cash_code_pay", "cash_pay_query",
                                      "cash_pay_query"}));
  EXPECT_EQ(FieldOf(peer->received()[1].fields, "payid"), "P1");
  EXPECT_EQ(FieldOf(peer->received()[1].fields, "type"), "ali");
  EXPECT_EQ(sleeper_.pauses, std::vector<milliseconds>(2, milliseconds(3000)));
  EXPECT_EQ(CodePayEntry(kCode), "paid:P1 20260305140709");
}

// Unattended: the waiting answer stores "P1" with the time the wait began and returns. Each later
// try queries P1 instead of charging.
TEST_F(Dc78ChannelTest, UnattendedWaitResumesWithAQuery) {
  auto peer = Peer();
  peer->Answer(kWait);
  std::string res;
  EXPECT_FALSE(Dc78()->PayByCode(kCode, res));
  EXPECT_EQ(res, "客户支付中... 请在客户支付成功后重试! ,0ms");
  EXPECT_EQ(CodePayEntry(kCode), "P1 20260305140709");  // since when
  // A query without an answer leaves the payment to be asked for again.
  peer->Answer("");
  peer->Answer("");
  EXPECT_FALSE(Dc78()->PayByCode(kCode, res));
  EXPECT_EQ(res, "支付结果未知, 请稍后重试, dc78支付单号:P1 ,0ms");
  EXPECT_EQ(CodePayEntry(kCode), "P1 20260305140709");
  peer->Answer(R"({"status":1,"payid":"P1"})");
  EXPECT_TRUE(Dc78()->PayByCode(kCode, res));
  EXPECT_EQ(Methods(*peer),
            (std::vector<std::string>{"cash_code_pay", "cash_pay_query",
                                      "cash_pay_query", "cash_pay_query"}));
  // The handheld never got that answer: its next try asks again.
  peer->Answer(R"({"status":1,"payid":"P1"})");
  EXPECT_TRUE(Dc78()->PayByCode(kCode, res));
  EXPECT_EQ(Methods(*peer).back(), "cash_pay_query");

  // A code whose charge was answered as failed sends nothing until the next
  // start, nor does one that another handheld is charging now.
  CodePayRecord(ini_path()).Write("28555", "paying");
  EXPECT_FALSE(Dc78()->PayByCode("28555", res));
  EXPECT_EQ(res, "支付中... 请在客户支付成功后按“重试” ,0ms");
  const CodePayClaim other_handheld(ini_path(), "28556");
  EXPECT_FALSE(Dc78()->PayByCode("28556", res));
  EXPECT_EQ(res, "支付中... 请在客户支付成功后按“重试” ,0ms");
  EXPECT_EQ(peer->count(), 5u);
}

// Attended wait that never ends: 1 charge, 19 polls (kPollQueries) and one cancel make 21
// requests; the cancel's answer goes to the log only.
TEST_F(Dc78ChannelTest, WaitThenTimeOutCancels) {
  auto peer = Peer();
  peer->Answer(kWait);
  for (int i = 0; i < 19; ++i) peer->Answer(R"({"status":0,"state":"WAIT"})");
  peer->Answer(R"({"status":1,"info":"已撤销"})");
  std::string res;
  EXPECT_FALSE(Dc78(false)->PayByCode(kCode, res));
  EXPECT_EQ(res, "超时撤销, 金额:1 支付单号:P1 ,0ms");
  EXPECT_NE(
      PayLogText().find(
          R"(超时撤销, 金额:1 支付单号:P1 - {"status":1,"info":"已撤销"})"),
      std::string::npos);
  EXPECT_EQ(peer->count(), 21u);
  EXPECT_EQ(Methods(*peer).back(), "cash_cancel_pay");
}

TEST_F(Dc78ChannelTest, FailedMalformedAndRefusedAnswers) {
  struct Case {
    std::string answer;
    std::string message;
  };
  // Failed answers: Judge logs the answer and writes the charge's empty pay id back for the code,
  // which frees it; the empty pay id is why "单号:" is left blank.
  const Case cases[] = {
      {R"({"status":0,"state":"ERROR","info":"码无效"})",
       " 支付失败, 金额:1 单号: 码无效 ,0ms"},
      {R"({"status":0,"state":"ERROR"})", " 支付失败, 金额:1 单号: ,0ms"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    auto peer = Peer();
    peer->Answer(c.answer);
    std::string res;
    EXPECT_FALSE(Dc78()->PayByCode(kCode, res));
    EXPECT_EQ(res, c.message);
    EXPECT_EQ(CodePayEntry(kCode), "");  // refused: the code may go again
  }
  // The engine signs with key78 but this peer checks with another key, so it refuses the request.
  auto peer = Peer(PeerTransport::kPlain, "another-key");
  std::string res;
  EXPECT_FALSE(Dc78()->PayByCode(kCode, res));
  EXPECT_FALSE(peer->received().at(0).signature_ok);
  EXPECT_NE(res.find("签名错误"), std::string::npos) << res;
}

// The charge's answer is unreadable, so it stays unknown. The look-ups then get an ERROR naming no
// bzid and an ERROR naming B0009, which leave it unknown, and then an ERROR naming B0001, which
// ends it as failed.
TEST_F(Dc78ChannelTest, AFailedLookUpEndsAnUnknownChargeAsFailed) {
  auto peer = Peer();
  peer->Answer({200, "<html>502</html>"});
  // A failure that does not name our number says nothing of our charge: a
  // refused query (a bad signature) names none.
  peer->Answer(R"({"status":0,"state":"ERROR","info":"签名错误"})");
  peer->Answer(R"({"status":0,"state":"ERROR","bzid":"B0009"})");
  peer->Answer(
      R"({"status":0,"state":"ERROR","info":"交易失败","bzid":"B0001"})");
  std::string res;
  EXPECT_FALSE(Dc78()->PayByCode(kCode, res));
  for (int unnamed = 0; unnamed < 2; ++unnamed) {
    EXPECT_FALSE(Dc78()->PayByCode(kCode, res));
    EXPECT_TRUE(res.starts_with("支付结果未知")) << res;
    EXPECT_EQ(CodePayEntry(kCode), "sent:B0001 20260305140709");
  }
  EXPECT_FALSE(Dc78()->PayByCode(kCode, res));
  EXPECT_TRUE(res.starts_with(" 支付失败, dc78交易未成功, 未扣款")) << res;
  // The person's message never holds the raw answer.
  EXPECT_EQ(res.find('{'), std::string::npos) << res;
  // Final: the code is neither charged nor asked again before the next
  // start, and no one need check it by hand.
  EXPECT_EQ(CodePayEntry(kCode), "paying");
  EXPECT_FALSE(Dc78()->PayByCode(kCode, res));
  // One charge and three look-ups; the "paying" entry stops any further request.
  EXPECT_EQ(peer->count(), 4u);
}

// A TLS peer whose certificate the test authority did not sign gets no request at all, and the
// logged error names the host but never the key.
TEST_F(Dc78ChannelTest, APeerTheAuthorityDidNotSignIsRefused) {
  auto rogue = Peer(PeerTransport::kRogueTls);
  std::string res;
  EXPECT_FALSE(Dc78()->PayByCode(kCode, res));
  EXPECT_EQ(rogue->count(), 0u);
  const std::string log = PayLogText();
  EXPECT_NE(log.find("localhost"), std::string::npos);
  EXPECT_EQ(log.find("key78"), std::string::npos);  // the key is never logged

  auto peer = Peer(PeerTransport::kTls);
  peer->Answer(R"({"status":1,"payid":"P1"})");
  // Another code, so the earlier try's entry plays no part.
  EXPECT_TRUE(Dc78()->PayByCode("28777", res)) << res;
}

// EraseHolding for P1 removes the codes holding P1, waiting or paid with or without a time, and
// leaves P2 and "paying".
TEST_F(Dc78ChannelTest, RefundRemovesOnlyTheCodesOfThatPayId) {
  auto peer = Peer();
  Set("LocalPrint", "1");
  CodePayRecord record(ini_path());
  record.Write("2811", "P1");
  record.Write("2812", "P2");
  record.Write("2813", "paying");
  record.Write("2814", "paid:P1 20260305140709");
  record.Write("2815", "paid:P1");  // an earlier build's, without its time
  peer->Answer(R"({"status":1,"info":"ok"})");
  peer->Answer(R"({"status":0,"info":"已退款"})");
  auto engine = Engine("IWX", 100);
  EXPECT_TRUE(engine->RefundPay("P1"));
  EXPECT_EQ(CodePayEntry("2811"), "");
  EXPECT_EQ(CodePayEntry("2814"), "");
  EXPECT_EQ(CodePayEntry("2815"), "");
  EXPECT_EQ(CodePayEntry("2812"), "P2");
  EXPECT_EQ(CodePayEntry("2813"), "paying");
  ASSERT_EQ(tickets_.issued.size(), 1u);
  EXPECT_EQ(tickets_.issued[0].kind, PayTicketKind::kDc78Refund);
  // The amount of 100 is printed in yuan as "1".
  EXPECT_EQ(tickets_.issued[0].amount_text, "1");
  // A refused refund logs the head with the info joined straight on, and ShowMessage shows the raw
  // answer.
  EXPECT_FALSE(engine->RefundPay("P2"));
  EXPECT_EQ(engine->ResultMsg, R"({"status":0,"info":"已退款"})");
  EXPECT_NE(PayLogText().find("退款失败, 金额:100 支付单号:P2已退款"),
            std::string::npos);
  EXPECT_EQ(Methods(*peer),
            (std::vector<std::string>{"cash_refund", "cash_refund"}));
}

// WXQR sends type wx, 250 as "2.5" and table "0000" when there is no desk. The last CreateQrPay
// gets two empty answers, one for each attempt, and fails.
TEST_F(Dc78ChannelTest, QrOrderAndQuery) {
  auto peer = Peer();
  peer->Answer(R"({"status":1,"payid":"Q1","code_url":"weixin://wxpay/Q1"})");
  peer->Answer(R"({"status":1,"payid":"Q1"})");
  peer->Answer("");
  peer->Answer("");
  auto engine = Engine("", 250);
  std::string pay_id, qr_url;
  EXPECT_TRUE(engine->CreateQrPay("WXQR", pay_id, qr_url));
  EXPECT_EQ(pay_id, "Q1");
  EXPECT_EQ(qr_url, "weixin://wxpay/Q1");
  EXPECT_EQ(FieldOf(peer->received()[0].fields, "type"), "wx");
  EXPECT_EQ(FieldOf(peer->received()[0].fields, "amt"), "2.5");
  EXPECT_EQ(FieldOf(peer->received()[0].fields, "table"), "0000");
  EXPECT_TRUE(engine->QueryPay("Q1"));
  EXPECT_EQ(engine->PayOrderId, "Q1");
  EXPECT_FALSE(engine->CreateQrPay("WXQR", pay_id, qr_url));
  EXPECT_EQ(engine->ResultMsg, "二维码获取失败！");
  EXPECT_EQ(Methods(*peer),
            (std::vector<std::string>{"cash_qr_wxpay", "cash_pay_query",
                                      "cash_qr_wxpay", "cash_qr_wxpay"}));
}

}  // namespace
}  // namespace gateway::pay
