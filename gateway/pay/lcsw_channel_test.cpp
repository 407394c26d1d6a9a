// The LCSW channel against a loopback platform that recomputes key_sign.
#include <gtest/gtest.h>

#include "gateway/pay/cash_main.h"
#include "gateway/pay/pay_channels_internal.h"
#include "gateway/pay/pay_peers_fake.h"
#include "gateway/pay/pay_test_fixture.h"

namespace gateway::pay {
namespace {

using std::chrono::milliseconds;
using testing::FieldOf;
using testing::LcswPeer;
using testing::PeerTransport;

constexpr char kCode[] = "28123456789";

// Builds a reply with return_code "01" and the given result_code, then appends `more` before the
// closing brace, so `more` must begin with a comma; Answer("03") gives
// {"return_code":"01","return_msg":"ok","result_code":"03"}.
std::string Answer(const std::string& result, const std::string& more = "") {
  return R"({"return_code":"01","return_msg":"ok","result_code":")" + result +
         "\"" + more + "}";
}

class LcswChannelTest : public ::testing::Test, public testing::PayFixture {
 protected:
  // Starts a fake platform and points the settings at it. WSAPPKEY matches the peer's default
  // token, so signatures check out; passing another token makes the peer's check fail. TLS
  // transports also need the test authority's CA file.
  std::unique_ptr<LcswPeer> Peer(
      PeerTransport transport = PeerTransport::kPlain,
      std::string token = "tok123") {
    auto peer = std::make_unique<LcswPeer>(transport, std::move(token));
    if (transport != PeerTransport::kPlain) {
      ca_file_ = testing::TestPki::Get().ca_file();
    }
    Set("LcswUrl", peer->lcsw_url());
    Set("AliPay_Mod", "2");
    Set("WeiXPay_Mod", "2");
    Set("WSSTOREID", "852100");
    Set("WSAPPID", "T001");
    Set("WSAPPKEY", "tok123");
    return peer;
  }
  // The engine charges an amount of 1, and the platform's total_fee "1" reads back as "0.01".
  // OrderNo "B0001" heads each terminal_trace: the charge's trace B00010709 is it followed by
  // "0709", the minutes and seconds of terminal_time.
  std::unique_ptr<TfrmCashMain> Lcsw(bool unattended = true,
                                     std::string pay_type = "AliPay") {
    auto engine = Engine(std::move(pay_type), 1, unattended);
    engine->OrderNo = "B0001";
    return engine;
  }
  // Lists the service_id of every request in the order the peer received them, which shows which
  // calls were made: here 010 charge, 020 query, 011 QR order, 030 refund.
  static std::vector<std::string> Services(const LcswPeer& peer) {
    std::vector<std::string> services;
    for (const auto& request : peer.received()) {
      services.push_back(FieldOf(request.fields, "service_id"));
    }
    return services;
  }
};

// An answer of "01" to the charge finishes it with one request, no queries.
TEST_F(LcswChannelTest, PaidAtOnceWithTheSignedBody) {
  auto peer = Peer();
  peer->Answer(
      Answer("01", R"(,"out_trade_no":"L1","total_fee":"1","user_id":"u1")"));
  auto engine = Lcsw();
  std::string res;
  // The result is a wallet letter ("A" here, "W" for WeiXinPay) followed by the platform's
  // out_trade_no.
  ASSERT_TRUE(engine->PayByCode(kCode, res)) << engine->ResultMsg;
  EXPECT_EQ(res, "AL1");
  EXPECT_EQ(engine->PayOrderId, "L1");
  EXPECT_EQ(engine->BuyerId, "u1");
  EXPECT_EQ(engine->PaidAmount, "0.01");  // total_fee is in fen
  // The code's record keeps the platform id and the charge time once paid.
  EXPECT_EQ(CodePayEntry(kCode), "paid:L1 20260305140709");
  EXPECT_TRUE(peer->problems().empty()) << peer->problems().front();
  ASSERT_EQ(peer->count(), 1u);
  EXPECT_TRUE(peer->received()[0].signature_ok);
  // The nine parameters in order, then "&access_token=", upper-case MD5.
  const std::string signing =
      "pay_ver=100&pay_type=020&service_id=010&merchant_no=852100"
      "&terminal_id=T001&terminal_trace=B00010709&terminal_time=20260305140709"
      "&auth_no=28123456789&total_fee=1&access_token=tok123";
  // The expected signature comes from the OpenSSL command line, independent of the channel's own
  // MD5.
  std::string key_sign =
      platform::crypto::testing::OpensslCli().Digest("-md5", signing);
  for (char& c : key_sign) c = static_cast<char>(std::toupper(c));
  // The body carries the nine fields in signing order with key_sign last; the access token itself
  // never appears in it.
  EXPECT_EQ(peer->received()[0].body,
            R"({"pay_ver":"100","pay_type":"020","service_id":"010",)"
            R"("merchant_no":"852100","terminal_id":"T001",)"
            R"("terminal_trace":"B00010709","terminal_time":"20260305140709",)"
            R"("auth_no":"28123456789","total_fee":"1","key_sign":")" +
                key_sign + "\"}");
}

// With no token set, every call refuses before sending anything.
TEST_F(LcswChannelTest, NoRequestLeavesWithoutTheAccessToken) {
  auto peer = Peer();
  Set("WSAPPKEY", "");
  const std::string refusal =
      "未设置扫呗令牌(zqkvr.ini [KESTRIM] WSAPPKEY), 请求未发送";
  auto engine = Lcsw();
  std::string res;
  EXPECT_FALSE(engine->PayByCode(kCode, res));
  // PayByCode appends " ,<n>ms" to its message; the test clock makes it 0ms.
  EXPECT_EQ(res, refusal + " ,0ms");
  EXPECT_EQ(CodePayEntry(kCode), "");  // nothing out: it may go again
  std::string pay_id, qr_url;
  EXPECT_FALSE(engine->CreateQrPay("ALIQR", pay_id, qr_url));
  EXPECT_EQ(engine->ResultMsg, refusal);
  engine->ResultMsg.clear();
  EXPECT_FALSE(engine->QueryPay("L7"));
  EXPECT_EQ(engine->ResultMsg, refusal);
  engine->ResultMsg.clear();
  EXPECT_FALSE(engine->RefundPay("L7000000000000"));
  EXPECT_EQ(engine->ResultMsg, refusal);
  // Not one of the four calls reached the peer.
  EXPECT_EQ(peer->count(), 0u);
  EXPECT_NE(PayLogText().find(refusal), std::string::npos);
}

// A handheld's own terminal id and token override WSAPPID and WSAPPKEY.
TEST_F(LcswChannelTest, AHandheldsOwnTerminalSignsWithItsToken) {
  auto peer = Peer(PeerTransport::kPlain, "tok9");
  peer->Answer(Answer("01", R"(,"out_trade_no":"L1")"));
  auto engine = Lcsw(true, "WeiXinPay");
  engine->edtWosAppid = "T009";
  engine->edtWosAppKey = "tok9";
  std::string res;
  ASSERT_TRUE(engine->PayByCode("13123456789", res));
  EXPECT_EQ(res, "WL1");
  EXPECT_EQ(FieldOf(peer->received()[0].fields, "terminal_id"), "T009");
  // WeiXinPay sends pay_type 010 where AliPay sends 020.
  EXPECT_EQ(FieldOf(peer->received()[0].fields, "pay_type"), "010");
  EXPECT_EQ(engine->PaidAmount, "0.01");  // no total_fee: the requested amount
}

// An attended engine waits out a "03" by querying (020) until an answer settles it.
TEST_F(LcswChannelTest, WaitThenPaidPollsWithQueries) {
  auto peer = Peer();
  peer->Answer(Answer("03", R"(,"out_trade_no":"L1")"));
  peer->Answer(Answer("03"));
  peer->Answer(Answer("01", R"(,"out_trade_no":"L1","total_fee":1)"));
  auto engine = Lcsw(false);
  std::string res;
  ASSERT_TRUE(engine->PayByCode(kCode, res)) << engine->ResultMsg;
  EXPECT_EQ(res, "AL1");
  EXPECT_EQ(Services(*peer), (std::vector<std::string>{"010", "020", "020"}));
  EXPECT_EQ(FieldOf(peer->received()[1].fields, "out_trade_no"), "L1");
  // The query trace differs from the charge's B00010709.
  EXPECT_EQ(FieldOf(peer->received()[1].fields, "terminal_trace"),
            "B0001030709");
  // The fixture's sleeper records the pauses instead of sleeping: one 5000 ms pause before each of
  // the two queries.
  EXPECT_EQ(sleeper_.pauses, std::vector<milliseconds>(2, milliseconds(5000)));
  EXPECT_TRUE(peer->problems().empty());
}

// Unattended, a "03" returns at once with a message to retry; the record keeps out_trade_no and
// the charge time, so the next PayByCode queries instead of charging again.
TEST_F(LcswChannelTest, UnattendedWaitResumesWithAQuery) {
  auto peer = Peer();
  peer->Answer(Answer("03", R"(,"out_trade_no":"L1")"));
  std::string res;
  EXPECT_FALSE(Lcsw()->PayByCode(kCode, res));
  EXPECT_EQ(res, "客户支付中... 请在客户支付成功后重试! ,0ms");
  EXPECT_EQ(CodePayEntry(kCode), "L1 20260305140709");  // since when
  peer->Answer(Answer("01", R"(,"out_trade_no":"L1")"));
  EXPECT_TRUE(Lcsw()->PayByCode(kCode, res));
  EXPECT_EQ(Services(*peer), (std::vector<std::string>{"010", "020"}));
}

// One charge and thirteen waiting queries make 14 requests, after which the engine gives up with a
// timeout.
TEST_F(LcswChannelTest, WaitThenTimeOutSendsNoCancel) {
  auto peer = Peer();
  peer->Answer(Answer("03", R"(,"out_trade_no":"L1")"));
  // Thirteen queries, every one still "03".
  for (int i = 0; i < 13; ++i) peer->Answer(Answer("03"));
  auto engine = Lcsw(false);
  std::string res;
  EXPECT_FALSE(engine->PayByCode(kCode, res));
  EXPECT_EQ(res, "超时, 金额:1 支付单号:L1 ,0ms");
  EXPECT_NE(PayLogText().find("超时, 金额:1 支付单号:L1 - {"),
            std::string::npos);
  EXPECT_EQ(peer->count(), 14u);
  // The last request is a query; no cancel request follows the timeout.
  EXPECT_EQ(Services(*peer).back(), "020");
}

// A "02" on the first query reports not paid; after an earlier "03" query, a "02" still ends in
// the timeout message.
TEST_F(LcswChannelTest, NotPaidOnTheFirstQueryKeepsItsText) {
  {
    auto peer = Peer();
    peer->Answer(Answer("03", R"(,"out_trade_no":"L1")"));
    peer->Answer(Answer("02"));
    std::string res;
    EXPECT_FALSE(Lcsw(false)->PayByCode(kCode, res));
    EXPECT_EQ(res, " 未支付, 金额:1 单号:L1 ,0ms");
  }
  auto peer = Peer();
  peer->Answer(Answer("03", R"(,"out_trade_no":"L2")"));
  peer->Answer(Answer("03"));
  peer->Answer(Answer("02"));
  std::string res;
  EXPECT_FALSE(Lcsw(false)->PayByCode("28999", res));
  EXPECT_EQ(res, "超时, 金额:1 支付单号:L2 ,0ms");
}

// A refused charge shows the platform's return_msg and leaves the code marked "paying".
TEST_F(LcswChannelTest, FailedMalformedAndRefusedAnswers) {
  auto peer = Peer();
  peer->Answer(Answer("02", R"(,"return_msg":"余额不足")"));
  std::string res;
  EXPECT_FALSE(Lcsw()->PayByCode(kCode, res));
  EXPECT_EQ(res, " 支付失败, 金额:1 单号: - 余额不足 ,0ms");
  EXPECT_EQ(CodePayEntry(kCode), "paying");
  // Clearing [CODEPAY] lets the same code be charged again in the second half.
  platform::files::IniFile(ini_path()).EraseSection("CODEPAY");

  // The peer now expects another token, so the signature check fails and the peer's own answer
  // supplies the message.
  peer = Peer(PeerTransport::kPlain, "other-token");
  EXPECT_FALSE(Lcsw()->PayByCode(kCode, res));
  EXPECT_FALSE(peer->received().at(0).signature_ok);
  EXPECT_EQ(res, " 支付失败, 金额:1 单号: - 签名错误 ,0ms");
}

// When the charge may have left but no answer can be read, the waiter gets the unknown message
// with the trace, and the code is held for a query rather than a second charge.
TEST_F(LcswChannelTest, AChargeWithoutAReadableAnswerIsNotKnownNorRetried) {
  const std::string unknown =
      "支付结果未知, 请核对扫呗商户后台的交易记录, 终端流水号:B00010709";
  struct Case {
    const char* why;
    platform::net::FakeHttpAnswer answer;
    std::string message;
  };
  // An answer that hangs up after the request was sent.
  platform::net::FakeHttpAnswer dropped;
  dropped.hang_up = true;
  const Case cases[] = {
      {"not JSON", {200, "<html>502</html>"}, unknown + " - <html>502</html>"},
      {"cut short",
       {200, R"({"result_code":"0)"},
       unknown + R"( - {"result_code":"0)"},
      {"empty", {502, ""}, unknown + " - 无应答"},
      {"the line dropped after the charge left", dropped, unknown + " - HTTP"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    // A fresh peer per case, so counts and requests start from zero.
    auto peer = Peer();
    peer->Answer(c.answer);
    std::string res;
    EXPECT_FALSE(Lcsw()->PayByCode(kCode, res));
    // The waiter reads what to do; the answer goes to the log.
    EXPECT_EQ(res, unknown + " ,0ms");
    EXPECT_NE(PayLogText().find(c.message), std::string::npos) << PayLogText();
    // The trace and the time the charge was sent with.
    EXPECT_EQ(CodePayEntry(kCode), "sent:B00010709 20260305140709");
    // The next try charges nothing: it asks the platform for that trace,
    // and an answer that says nothing leaves the outcome unknown.
    EXPECT_FALSE(Lcsw()->PayByCode(kCode, res));
    EXPECT_EQ(res, unknown + " ,0ms");
    // Exactly the charge and one query: the retry sent no new charge.
    ASSERT_EQ(peer->count(), 2u);
    const auto asked = peer->received()[1];
    // The query names the charge by the trace and time it was sent with.
    EXPECT_EQ(asked.path, "/lcsw/pay/100/query");
    EXPECT_EQ(FieldOf(asked.fields, "pay_trace"), "B00010709");
    EXPECT_EQ(FieldOf(asked.fields, "pay_time"), "20260305140709");
    EXPECT_TRUE(asked.signature_ok);
    EXPECT_TRUE(peer->problems().empty()) << peer->problems().front();
    EXPECT_EQ(CodePayEntry(kCode), "sent:B00010709 20260305140709");
    EXPECT_NE(PayLogText().find(unknown), std::string::npos);
    // Clearing the record keeps one case from blocking the next.
    platform::files::IniFile(ini_path()).EraseSection("CODEPAY");
  }
}

// The first answer leaves the charge unknown; each later try queries once.
TEST_F(LcswChannelTest, AFailedLookUpEndsAnUnknownChargeAsFailed) {
  auto peer = Peer();
  peer->Answer({200, "<html>502</html>"});
  // A "02" alone may be a refused query: the outcome stays unknown.
  peer->Answer(Answer("02", R"(,"return_msg":"订单不存在")"));
  // An end that names no trace of ours says nothing of our charge.
  peer->Answer(
      Answer("02", R"(,"return_msg":"交易失败","trade_state":"PAYERROR")"));
  peer->Answer(
      Answer("02", R"(,"trade_state":"CLOSED","pay_trace":"B00090709")"));
  // Only this answer, which names our own trace with a final state, settles the charge.
  peer->Answer(Answer("02", R"(,"return_msg":"交易失败","trade_state":)"
                            R"("PAYERROR","pay_trace":"B00010709")"));
  std::string res;
  EXPECT_FALSE(Lcsw()->PayByCode(kCode, res));
  // Three queries whose answers do not name trace B00010709 leave the charge unknown and its
  // record unchanged.
  for (int unnamed = 0; unnamed < 3; ++unnamed) {
    EXPECT_FALSE(Lcsw()->PayByCode(kCode, res));
    EXPECT_TRUE(res.starts_with("支付结果未知")) << res;
    EXPECT_EQ(CodePayEntry(kCode), "sent:B00010709 20260305140709");
  }
  EXPECT_FALSE(Lcsw()->PayByCode(kCode, res));
  EXPECT_TRUE(res.starts_with(" 支付失败, 扫呗交易未成功, 未扣款")) << res;
  // The failure message carries no raw JSON.
  EXPECT_EQ(res.find('{'), std::string::npos) << res;
  // Final: the code is neither charged nor asked again before the next
  // start, and no one need check it by hand.
  EXPECT_EQ(CodePayEntry(kCode), "paying");
  EXPECT_FALSE(Lcsw()->PayByCode(kCode, res));
  // The last call sent nothing: five answers, five requests.
  EXPECT_EQ(peer->count(), 5u);
}

// A refused QR order shows the platform's return_msg to the waiter; the JSON goes only to the log.
TEST_F(LcswChannelTest, ARefusedQrOrderShowsThePlatformsWordsOnly) {
  auto peer = Peer();
  peer->Answer(Answer("02", R"(,"return_msg":"商户未开通")"));
  auto engine = Lcsw();
  std::string pay_id, qr_url;
  EXPECT_FALSE(engine->CreateQrPay("ALIQR", pay_id, qr_url));
  EXPECT_EQ(engine->ResultMsg, " 获取失败, 金额:1 单号: 商户未开通");
  EXPECT_NE(PayLogText().find("商户未开通 - {"), std::string::npos);
}

// A peer whose certificate the test authority did not sign fails before any request is counted.
TEST_F(LcswChannelTest, APeerTheAuthorityDidNotSignIsRefused) {
  auto rogue = Peer(PeerTransport::kRogueTls);
  auto engine = Lcsw();
  std::string res;
  EXPECT_FALSE(engine->PayByCode(kCode, res));
  EXPECT_EQ(rogue->count(), 0u);
  // The waiter reads what to do; the address and the cause go to the log.
  EXPECT_TRUE(res.starts_with("无法连接扫呗, 本次未扣款")) << res;
  // The address stays out of the waiter's message and goes to the log.
  EXPECT_EQ(res.find("localhost"), std::string::npos) << res;
  EXPECT_NE(PayLogText().find("localhost"), std::string::npos);

  // The same channel over TLS signed by the authority succeeds.
  auto peer = Peer(PeerTransport::kTls);
  peer->Answer(Answer("01", R"(,"out_trade_no":"L1")"));
  EXPECT_TRUE(Lcsw()->PayByCode("28777", res)) << res;
}

TEST_F(LcswChannelTest, QrOrderQueryAndRefund) {
  auto peer = Peer();
  // LocalPrint makes the engine issue tickets, checked at the end.
  Set("LocalPrint", "1");
  peer->Answer(
      Answer("01", R"(,"out_trade_no":"L7","qr_code":"https://qr/L7")"));
  peer->Answer(
      Answer("01", R"(,"out_trade_no":"L7","total_fee":"1","user_id":"u")"));
  peer->Answer(Answer("01"));
  // A "02" carrying errorCode WAIT fails with an empty ResultMsg.
  peer->Answer(Answer("02", R"(,"errorCode":"WAIT")"));
  auto engine = Lcsw(true, "");
  std::string pay_id, qr_url;
  EXPECT_TRUE(engine->CreateQrPay("ALIQR", pay_id, qr_url));
  EXPECT_EQ(pay_id, "L7");
  EXPECT_EQ(qr_url, "https://qr/L7");
  EXPECT_TRUE(engine->QueryPay("L7"));
  EXPECT_EQ(engine->PayOrderId, "L7");
  EXPECT_EQ(engine->BuyerId, "u");
  EXPECT_TRUE(engine->RefundPay("L7000000000000"));
  EXPECT_EQ(engine->ResultMsg, "");
  EXPECT_FALSE(engine->RefundPay("L7000000000000"));  // WAIT: no message
  EXPECT_EQ(engine->ResultMsg, "");
  // RefundPay takes so short an id to dc78; the channel itself knows it.
  EXPECT_TRUE(MakeLcswChannel(*engine)->Refund(Wallet::kAlipay, "MOBILE"));
  EXPECT_EQ(Services(*peer),
            (std::vector<std::string>{"011", "020", "030", "030"}));
  // The full refund is the 1 paid; its trace again differs from the charge's.
  EXPECT_EQ(FieldOf(peer->received()[2].fields, "refund_fee"), "1");
  EXPECT_EQ(FieldOf(peer->received()[2].fields, "terminal_trace"),
            "B000105140709");
  // Exactly one ticket is issued in the whole sequence, of the short-refund kind.
  ASSERT_EQ(tickets_.issued.size(), 1u);
  EXPECT_EQ(tickets_.issued[0].kind, PayTicketKind::kShortRefund);
  EXPECT_TRUE(peer->problems().empty()) << peer->problems().front();
}

}  // namespace
}  // namespace gateway::pay
