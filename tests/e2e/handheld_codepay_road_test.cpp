// A payment at the table from the handheld simulator: the demo restaurant's
// back-end starts the real gateway ZQ, whose scan-to-pay engine charges the
// scanned code on the loopback dc78 platform, and the reply's ticket comes
// back to the simulator; and another handheld served while a guest's WeChat
// payment waits on the loopback relay; and, on every channel, a code whose
// charge got no answer, or whose gateway died while it was out or before its
// paid reply reached the handheld, charged once however often and from
// however many handhelds it comes. Judged from
// outside: what the platform received, the handhelds' replies, the gateway's
// pay log and its record of code payments in zqkvr.ini.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <ostream>
#include <regex>
#include <set>

#include "backoffice/common/data/demo_database.h"
#include "gateway/pay/pay_peers_fake.h"
#include "platform/files/ini_file.h"
#include "tests/e2e/handheld_client.h"
#include "tests/e2e/running_program.h"
#include "tests/e2e/suite_app_dir.h"
#include "tests/e2e/suite_backend.h"
#include "tools/handheld_registry.h"
#include "tools/loopback_port.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;
using backoffice::common::testing::DemoDatabase;
using gateway::pay::testing::AlipayPeer;
using gateway::pay::testing::Dc78Peer;
using gateway::pay::testing::FieldOf;
using gateway::pay::testing::LcswPeer;
using gateway::pay::testing::PeerRequest;
using gateway::pay::testing::PeerTransport;
using gateway::pay::testing::ScriptedPeer;
using gateway::pay::testing::TestPki;
using gateway::pay::testing::WxRelayPeer;

constexpr const char* kHandheld = "PDA00001";
constexpr const char* kOtherHandheld = "PDA00002";

// The demo restaurant's back-end and its gateway, whose payment settings
// ("zqkvr.ini" [KESTRIM]) each test gives.
class PaySuiteTest : public testing::Test {
 protected:
  void StartSuite(const std::string& pay_settings) {
    for (const char* program : {"QvHandSet", "ZQ", "handheld_sim"}) {
      if (!SuiteAppDir::HasBuiltProgram(program)) {
        GTEST_SKIP() << program << " is not built in " << BuiltAppDir();
      }
    }
    db_ = DemoDatabase::Make(platform::db::Backend::kSqlite);
    app_.AddProgram("QvHandSet");
    app_.AddProgram("ZQ");
    fs::create_directories(app_.path() / "txt");
    app_.WriteFile("SystemSet/handSet.ini",
                   "[HandSetInfo]\r\nStartWait=0\r\nConnString=" +
                       db_->connection_string() + "\r\n");
    app_.WriteFile("zqkvr.ini", "[KESTRIM]\r\n" + pay_settings);
    // Both logged in here before.
    tools::WriteHandheldRegistry(
        app_.path(), {{1, kHandheld, "1"}, {2, kOtherHandheld, "2"}}, 0,
        "127.0.0.1");
    backend_ = StartBackend(app_, port_);
    ASSERT_TRUE(GatewayListens(*backend_, port_))
        << "the gateway never listened on " << port_;
  }
  void TearDown() override { ReportSuite(app_, backend_.get(), HasFailure()); }

  SuiteAppDir app_;
  std::unique_ptr<DemoDatabase> db_;
  tools::LoopbackPort held_port_;
  std::uint16_t port_ = held_port_.number();
  std::unique_ptr<RunningProgram> backend_;
};

class HandheldCodePayRoadTest : public PaySuiteTest {
 protected:
  void SetUp() override {
    // dc78 for both wallets; the ticket rides back to the handheld.
    StartSuite(
        "AliPay_Mod=1\r\nWeiXPay_Mod=1\r\n"
        "IWSTOREUID=M100\r\nIWAPPKEY=key78\r\nLocalPrint=1\r\n"
        "OrderTitle=Demo Noodles\r\nDc78Url=" +
        peer_.api_url() + "\r\n");
  }
  // The simulator's output of one codepay step.
  std::string PlayCodePay(const std::string& amount, const std::string& code) {
    app_.WriteFile("script.txt",
                   "raw <vorlink UID=\"" + std::string(kHandheld) +
                       "\" cmd=\"codepay\" seq=\"7\" dev=\"pda\"><data>"
                       "<w>0001</w><desk>A001</desk><paymode/><amount>" +
                       amount + "</amount><code>" + code +
                       "</code></data></vorlink>\n");
    RunningProgram sim(BuiltAppDir() / "handheld_sim",
                       {"script", "--port", std::to_string(port_), "--uid",
                        kHandheld, "script.txt"},
                       app_.path());
    EXPECT_EQ(sim.WaitForExit(), 0) << sim.output();
    return sim.output();
  }

  Dc78Peer peer_{PeerTransport::kPlain, "key78"};
};

TEST_F(HandheldCodePayRoadTest, ChargesTheCodeAndSendsTheTicketBack) {
  peer_.Answer(R"({"status":1,"payid":"P77","trid":"TR77","pay_amount":"9.5",)"
               R"("buyer_id":"buyer@x"})");
  const std::string output = PlayCodePay("10", "28123456789012");

  ASSERT_EQ(peer_.count(), 1u);
  EXPECT_TRUE(peer_.problems().empty()) << peer_.problems().front();
  const auto charge = peer_.received()[0];
  EXPECT_EQ(charge.path, "cash_code_pay");
  EXPECT_TRUE(charge.signature_ok);
  EXPECT_EQ(FieldOf(charge.fields, "auth_code"), "28123456789012");
  EXPECT_EQ(FieldOf(charge.fields, "amt"), "10");
  EXPECT_EQ(FieldOf(charge.fields, "table"), "A001");

  EXPECT_NE(output.find("status: 1"), std::string::npos) << output;
  EXPECT_NE(output.find("paymode: ali"), std::string::npos) << output;
  EXPECT_NE(output.find("oid: P77"), std::string::npos) << output;
  // The simulator shows the decoded ticket.
  for (const char* line :
       {"                  付 款 单\r\n", "   商户名称 ：  Demo Noodles\r\n",
        "   买家账号 :   buyer@x\r\n", "   商户单号 :   P77\r\n",
        "   交易类型 :   支付宝条码\r\n", "   订单金额 :   10\r\n",
        "   付款金额 :   9.5\r\n", "   优惠金额 :   0.5\r\n"}) {
    EXPECT_NE(output.find(line), std::string::npos) << line << output;
  }
  EXPECT_TRUE(std::regex_search(
      output,
      std::regex("时    间 :   \\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2}"
                 "\r\n\r\n\x1d\x56\x42\x01")))
      << output;
  // The signing key never reaches the pay log.
  EXPECT_EQ(app_.LogsText(false).find("key78"), std::string::npos);
}

TEST_F(HandheldCodePayRoadTest, ABadCodeNeverReachesThePlatform) {
  const std::string output = PlayCodePay("10", "2812=345&amp;amt=0.01");
  // The handheld's blank follows the first 40 bytes of the text.
  EXPECT_NE(
      output.find("refused: 扫码支付, [A001] TP: CODE: 请输入正确的 支付码！"),
      std::string::npos)
      << output;
  EXPECT_EQ(peer_.count(), 0u);
}

// Alipay's own API without the platform's public key.
class AlipayWithoutItsKeyTest : public PaySuiteTest {
 protected:
  void SetUp() override {
    StartSuite(
        "AliPay_Mod=0\r\nAliAppID=2016001\r\nAliShopID=2088102\r\n"
        "OrderTitle=Demo Noodles\r\nAliGatewayUrl=" +
        alipay_.gateway_url() + "\r\n");
  }
  AlipayPeer alipay_{PeerTransport::kPlain};
};

TEST_F(AlipayWithoutItsKeyTest, NothingIsSentAndTheReplyNamesTheSetting) {
  HandheldClient handheld(port_);
  handheld.Send(
      AnsiBytes("<vorlink UID=\"" + std::string(kHandheld) +
                "\" cmd=\"codepay\" seq=\"5\" dev=\"pda\"><data><w>0001</w>"
                "<desk>A001</desk><paymode/><amount>10</amount>"
                "<code>28123456789012</code></data></vorlink>"));
  const std::optional<std::string> reply =
      handheld.ReadReply(HandheldText::kAnsi);
  ASSERT_TRUE(reply);
  EXPECT_NE(reply->find("<successful>0</successful>"), std::string::npos)
      << *reply;
  EXPECT_NE(reply->find("AliPublicKey"), std::string::npos) << *reply;
  EXPECT_EQ(alipay_.count(), 0u);
  // The gateway's day log and its pay log say it too.
  EXPECT_NE(app_.LogsText(false).find("AliDefaultPlatformKey"),
            std::string::npos);
}

// The WeChat relay for WeChat codes; its answers wait as long as a test holds
// them (the relay's read time-out is made long enough).
class RelayPaymentWaitTest : public PaySuiteTest {
 protected:
  void SetUp() override {
    StartSuite(
        "WeiXPay_Mod=0\r\nWXShopID=S1\r\nWXAPPID=wxapp\r\n"
        "OrderTitle=Demo Noodles\r\nWXReadMs=120000\r\nWXRelayUrl=" +
        relay_.base_url() + "\r\n");
  }
  static std::string Request(const std::string& uid, const std::string& cmd,
                             const std::string& data) {
    return AnsiBytes("<vorlink UID=\"" + uid + "\" cmd=\"" + cmd +
                     "\" seq=\"3\" dev=\"pda\"><data>" + data +
                     "</data></vorlink>");
  }

  WxRelayPeer relay_{PeerTransport::kPlain, "trovrefnd", "20260305"};
};

TEST_F(RelayPaymentWaitTest, AnotherHandheldIsAnsweredWhileAPaymentPolls) {
  relay_.Answer(R"({"Result":"10003","GoodID":"G77"})");
  relay_.AnswerWhenReleased(R"({"res":"success","wxbuyer":"o_guest"})");
  HandheldClient paying(port_);
  paying.Send(Request(kHandheld, "codepay",
                      "<w>0001</w><desk>A001</desk><paymode/>"
                      "<amount>12.5</amount><code>13123456789012</code>"));
  // The guest is confirming: the gateway polls the goods order, and the
  // relay holds its answer.
  RunningProgram& backend = *backend_;
  ASSERT_TRUE(backend.WaitUntil([this] { return relay_.holding(); }))
      << relay_.count();

  HandheldClient other(port_);
  other.Send(Request("PDA00002", "check", "<w>0002</w>"));
  const std::optional<std::string> answered =
      other.ReadReply(HandheldText::kAnsi, std::chrono::seconds(30));
  const bool still_polling = relay_.holding();
  relay_.Release();
  ASSERT_TRUE(answered) << "the other handheld waited behind the payment";
  EXPECT_NE(answered->find("</vorlink>"), std::string::npos) << *answered;
  EXPECT_TRUE(still_polling);

  const std::optional<std::string> paid = paying.ReadReply(HandheldText::kAnsi);
  ASSERT_TRUE(paid);
  EXPECT_NE(paid->find("<oid>G77</oid>"), std::string::npos) << *paid;
  EXPECT_NE(paid->find("<status>1</status>"), std::string::npos) << *paid;
  ASSERT_EQ(relay_.count(), 2u);
  EXPECT_EQ(relay_.received()[1].path, "/ipadpay/wxpayfinish.do");
}

// One channel of the scan-to-pay engine: its loopback platform, the settings
// that choose it (every read time-out long enough for a held answer), a code
// of its wallet, the merchant order number of a charge its platform
// received ("" for another request), the answers of a charge paid at once
// as order kPaidOrder and of the look-up of that order, the answer of the
// look-up alone, the answer of a platform that knows no such charge or
// order, and whether it can be asked for a charge by our order number.
struct ChargeChannel {
  const char* name;
  const char* code;
  std::function<std::unique_ptr<ScriptedPeer>()> peer;
  std::function<std::string(const ScriptedPeer&)> settings;
  std::function<std::string(const PeerRequest&)> charged_order;
  std::function<void(ScriptedPeer&)> answer_paid;
  std::function<void(ScriptedPeer&)> answer_looked_up;
  std::function<void(ScriptedPeer&)> answer_unknown;
  bool asked_by_number;
};

constexpr const char* kPaidOrder = "PAID77";

const ChargeChannel kChargeChannels[] = {
    {"Alipay", "28123456789012",
     [] { return std::make_unique<AlipayPeer>(PeerTransport::kPlain); },
     [](const ScriptedPeer& peer) {
       return "AliPay_Mod=0\r\nAliAppID=2016001\r\nAliShopID=2088102\r\n"
              "usedefaultrsa=0\r\nAliPrivateKey=" +
              TestPki::Get().shop_private_key +
              "\r\nAliPublicKey=" + TestPki::Get().platform_public_key +
              "\r\nAliReadMs=120000\r\nAliGatewayUrl=" + peer.base_url() +
              "/gateway.do\r\n";
     },
     [](const PeerRequest& request) -> std::string {
       if (FieldOf(request.fields, "method") != "alipay.trade.pay") return "";
       return nlohmann::json::parse(FieldOf(request.fields, "biz_content"))
           .value("out_trade_no", "?");
     },
     [](ScriptedPeer& peer) {
       auto& alipay = dynamic_cast<AlipayPeer&>(peer);
       alipay.Reply(R"({"code":"10000","msg":"Success","trade_no":"PAID77",)"
                    R"("total_amount":"12.50"})");
       alipay.Reply(R"({"code":"10000","msg":"Success","trade_no":"PAID77",)"
                    R"("trade_status":"TRADE_SUCCESS"})");
     },
     [](ScriptedPeer& peer) {
       dynamic_cast<AlipayPeer&>(peer).Reply(
           R"({"code":"10000","msg":"Success","trade_no":"PAID77",)"
           R"("trade_status":"TRADE_SUCCESS"})");
     },
     [](ScriptedPeer& peer) {
       dynamic_cast<AlipayPeer&>(peer).Reply(
           R"({"code":"40004","msg":"Business Failed",)"
           R"("sub_code":"ACQ.TRADE_NOT_EXIST","sub_msg":"交易不存在"})");
     },
     true},
    {"LCSW", "28123456789012",
     [] { return std::make_unique<LcswPeer>(PeerTransport::kPlain, "tok123"); },
     [](const ScriptedPeer& peer) {
       return "AliPay_Mod=2\r\nWSSTOREID=852100\r\nWSAPPID=T001\r\n"
              "WSAPPKEY=tok123\r\nLcswReadMs=120000\r\nLcswUrl=" +
              peer.base_url() + "/lcsw\r\n";
     },
     [](const PeerRequest& request) {
       return request.path == "/lcsw/pay/100/barcodepay"
                  ? FieldOf(request.fields, "terminal_trace")
                  : "";
     },
     [](ScriptedPeer& peer) {
       for (int i = 0; i < 2; ++i) {
         peer.Answer(R"({"return_code":"01","return_msg":"ok",)"
                     R"("result_code":"01","out_trade_no":"PAID77"})");
       }
     },
     [](ScriptedPeer& peer) {
       peer.Answer(R"({"return_code":"01","return_msg":"ok",)"
                   R"("result_code":"01","out_trade_no":"PAID77"})");
     },
     [](ScriptedPeer& peer) {
       peer.Answer(R"({"return_code":"01","return_msg":"订单不存在",)"
                   R"("result_code":"02"})");
     },
     true},
    {"dc78", "28123456789012",
     [] { return std::make_unique<Dc78Peer>(PeerTransport::kPlain, "key78"); },
     [](const ScriptedPeer& peer) {
       return "AliPay_Mod=1\r\nIWSTOREUID=M100\r\nIWAPPKEY=key78\r\n"
              "Dc78ReadMs=120000\r\nDc78Url=" +
              peer.base_url() + "/Api/\r\n";
     },
     [](const PeerRequest& request) {
       return request.path == "cash_code_pay" ? FieldOf(request.fields, "bzid")
                                              : "";
     },
     [](ScriptedPeer& peer) {
       for (int i = 0; i < 2; ++i) {
         peer.Answer(R"({"status":1,"payid":"PAID77","trid":"TR77"})");
       }
     },
     [](ScriptedPeer& peer) {
       peer.Answer(R"({"status":1,"payid":"PAID77","trid":"TR77"})");
     },
     [](ScriptedPeer& peer) {
       peer.Answer(R"({"status":0,"info":"订单不存在"})");
     },
     true},
    {"relay", "13123456789012",
     [] {
       return std::make_unique<WxRelayPeer>(PeerTransport::kPlain, "trovrefnd",
                                            "20260305");
     },
     [](const ScriptedPeer& peer) {
       return "WeiXPay_Mod=0\r\nWXShopID=S1\r\nWXAPPID=wxapp\r\n"
              "WXReadMs=120000\r\nWXRelayUrl=" +
              peer.base_url() + "\r\n";
     },
     [](const PeerRequest& request) {
       return request.path == "/ipadpay/wxsmq.do"
                  ? FieldOf(request.fields, "xiaofid")
                  : "";
     },
     [](ScriptedPeer& peer) {
       peer.Answer(R"({"Result":"10000","GoodID":"PAID77"})");
       peer.Answer(R"({"res":"success"})");
     },
     [](ScriptedPeer& peer) { peer.Answer(R"({"res":"success"})"); },
     [](ScriptedPeer& peer) { peer.Answer(R"({"res":"notexist"})"); }, false},
};

void PrintTo(const ChargeChannel& channel, std::ostream* out) {
  *out << channel.name;
}

// The local time now as a code's paid entry writes it.
std::string EntryTimeNow() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[16];
  std::strftime(text, sizeof text, "%Y%m%d%H%M%S", &local);
  return text;
}

// Another guest's code of `code`'s wallet, paid a moment ago as kOtherOrder
// for A002: "<code>=paid:...|1250|A002".
constexpr const char* kOtherOrder = "PAIDB";
std::string OtherGuestsPaidLine(std::string code) {
  code.back() = '7';
  return code + "=paid:" + kOtherOrder + " " + EntryTimeNow() +
         "|1250|A002\r\n";
}

class ChargedOnceTest : public PaySuiteTest,
                        public testing::WithParamInterface<ChargeChannel> {
 protected:
  void SetUp() override {
    peer_ = GetParam().peer();
    // The record an earlier run left: the charge of kLeftCode for A001,
    // 12.50, sent at 14:07:09, whose outcome is not known; and another
    // guest's payment.
    StartSuite("OrderTitle=Demo Noodles\r\n" + GetParam().settings(*peer_) +
               "[CODEPAY]\r\n" + LeftCode() +
               "=sent:20260305140709123000 20260305140709|1250|A001\r\n" +
               OtherGuestsPaidLine(GetParam().code));
  }
  // Another code of the channel's wallet.
  static std::string LeftCode() {
    std::string code = GetParam().code;
    code.back() = '9';
    return code;
  }
  // `ZQ` of the program folder run with `args`, as the cashier runs it
  // beside the running gateway: its exit status and what it said.
  std::pair<std::optional<int>, std::string> RunZq(
      const std::vector<std::string>& args) {
    RunningProgram zq(app_.path() / "ZQ", args, app_.path());
    const std::optional<int> status = zq.WaitForExit();
    return {status, zq.output()};
  }
  // The code from `uid` for the bill of `desk` and `amount`.
  std::string CodePay(const char* uid, const std::string& desk = "A001",
                      const std::string& amount = "12.5") const {
    return AnsiBytes("<vorlink UID=\"" + std::string(uid) +
                     "\" cmd=\"codepay\" seq=\"4\" dev=\"pda\"><data>"
                     "<w>0001</w><desk>" +
                     desk + "</desk><paymode/><amount>" + amount +
                     "</amount><code>" + GetParam().code +
                     "</code></data></vorlink>");
  }
  // The reply (UTF-8) to the code from `uid` on a connection of its own.
  std::string Pay(const char* uid, const std::string& desk = "A001",
                  const std::string& amount = "12.5") const {
    const std::optional<std::string> reply =
        ExchangeOnce(port_, CodePay(uid, desk, amount));
    EXPECT_TRUE(reply) << "no reply to the code from " << uid;
    return reply.value_or("");
  }
  // The orders charged: a charge sent again under its order number (dc78
  // asks twice for an answer) is one.
  std::size_t Charges() const {
    std::set<std::string> orders;
    for (const PeerRequest& request : peer_->received()) {
      const std::string order = GetParam().charged_order(request);
      if (!order.empty()) orders.insert(order);
    }
    return orders.size();
  }
  // The gateway's record of the code.
  std::string Entry(const std::string& code = GetParam().code) const {
    return platform::files::IniFile(app_.path() / "zqkvr.ini")
        .ReadString("CODEPAY", code, "");
  }
  // Queues answers that the line drops after the request left: enough for
  // a charge asked twice (dc78) and for a look-up (Alipay).
  void DropAnswers() {
    platform::net::FakeHttpAnswer dropped;
    dropped.hang_up = true;
    for (int i = 0; i < 3; ++i) peer_->Answer(dropped);
  }
  // Kills the gateway (kill -9) and waits until its back-end has started
  // another that listens.
  void KillGateway() {
    ASSERT_TRUE(e2e::KillGateway(app_, *backend_, port_))
        << "no gateway after the killed one";
  }
  static bool Refused(const std::string& reply) {
    return reply.find("<successful>0</successful>") != std::string::npos;
  }
  // The waiter tries the code the earlier run left twice more, on both
  // handhelds: never charged, its record as `kept` says.
  void RetryLeftCodeTwice(const std::function<bool(const std::string&)>& kept) {
    const std::size_t charges = Charges();
    for (const char* uid : {kHandheld, kOtherHandheld}) {
      const std::optional<std::string> reply = ExchangeOnce(
          port_, AnsiBytes("<vorlink UID=\"" + std::string(uid) +
                           "\" cmd=\"codepay\" seq=\"6\" dev=\"pda\">"
                           "<data><w>0001</w><desk>A001</desk><paymode/>"
                           "<amount>12.5</amount><code>" +
                           LeftCode() + "</code></data></vorlink>"));
      ASSERT_TRUE(reply);
      EXPECT_TRUE(Refused(*reply)) << *reply;
      EXPECT_TRUE(kept(Entry(LeftCode()))) << Entry(LeftCode());
    }
    EXPECT_EQ(Charges(), charges);
  }
  static bool StillUnknown(const std::string& entry) {
    return entry.starts_with("sent:20260305140709123000 ");
  }
  // Every payment log line of the folder.
  std::string PayLog() const {
    std::string text;
    for (const auto& file : fs::recursive_directory_iterator(app_.path())) {
      if (file.path().filename().string().ends_with("Trovpay.log")) {
        text += app_.ReadFile(fs::relative(file.path(), app_.path()).string())
                    .value_or("");
      }
    }
    return text;
  }

  std::unique_ptr<ScriptedPeer> peer_;
};

TEST_P(ChargedOnceTest, ALostAnswerIsNeverChargedAgain) {
  if (IsSkipped()) return;
  DropAnswers();
  const std::string first = Pay(kHandheld);
  EXPECT_TRUE(Refused(first)) << first;
  EXPECT_NE(first.find("支付结果未知"), std::string::npos) << first;
  ASSERT_EQ(Charges(), 1u);
  EXPECT_TRUE(Entry().starts_with("sent:")) << Entry();

  // The waiter tries again, on another handheld too: told the same, never
  // charged again.
  for (const char* uid : {kHandheld, kOtherHandheld}) {
    const std::string again = Pay(uid);
    EXPECT_TRUE(Refused(again)) << again;
    EXPECT_NE(again.find("支付结果未知"), std::string::npos) << again;
  }
  EXPECT_EQ(Charges(), 1u);
  EXPECT_TRUE(peer_->problems().empty()) << peer_->problems().front();
}

TEST_P(ChargedOnceTest, AGatewayKilledWhileTheChargeIsOutChargesNoMore) {
  if (IsSkipped()) return;
  peer_->AnswerWhenReleased("{}");
  DropAnswers();  // what the next gateway may ask
  HandheldClient paying(port_);
  paying.Send(CodePay(kHandheld));
  ASSERT_TRUE(backend_->WaitUntil([this] { return peer_->holding(); }));
  KillGateway();
  peer_->Release();
  if (HasFatalFailure()) return;

  const std::string again = Pay(kHandheld);
  EXPECT_TRUE(Refused(again)) << again;
  EXPECT_NE(again.find("支付结果未知"), std::string::npos) << again;
  EXPECT_EQ(Charges(), 1u);
  EXPECT_TRUE(Entry().starts_with("sent:")) << Entry();
}

TEST_P(ChargedOnceTest, APaymentRecordedBeforeTheGatewayDiedIsNotChargedAgain) {
  if (IsSkipped()) return;
  GetParam().answer_paid(*peer_);
  HandheldClient paying(port_);
  paying.Send(CodePay(kHandheld));
  // The platform's paid answer is recorded; the gateway dies before the
  // handheld has its reply, and its back-end starts another.
  ASSERT_TRUE(backend_->WaitUntil([this] {
    return Entry().starts_with("paid:" + std::string(kPaidOrder));
  })) << Entry();
  KillGateway();
  if (HasFatalFailure()) return;

  // The waiter tries again: the payment is reported, not charged again.
  const std::string again = Pay(kHandheld);
  EXPECT_FALSE(Refused(again)) << again;
  EXPECT_NE(again.find("<status>1</status>"), std::string::npos) << again;
  EXPECT_NE(again.find("<oid>" + std::string(kPaidOrder) + "</oid>"),
            std::string::npos)
      << again;
  EXPECT_EQ(Charges(), 1u);
  EXPECT_EQ(peer_->count(), 2u);  // the charge and the look-up of its order
  EXPECT_TRUE(peer_->problems().empty()) << peer_->problems().front();
}

TEST_P(ChargedOnceTest, APaidCodeIsReportedForItsOwnBillOnly) {
  if (IsSkipped()) return;
  GetParam().answer_paid(*peer_);
  EXPECT_NE(Pay(kHandheld).find("<status>1</status>"), std::string::npos);
  ASSERT_EQ(peer_->count(), 1u);

  // The same code for another desk or another amount is no retry of that
  // charge: neither reported as paid nor sent.
  for (const auto& [desk, amount] :
       {std::pair{"A002", "12.5"}, std::pair{"A001", "13"}}) {
    SCOPED_TRACE(std::string(desk) + " " + amount);
    const std::string other = Pay(kOtherHandheld, desk, amount);
    EXPECT_TRUE(Refused(other)) << other;
    EXPECT_NE(other.find("此付款码已用于[A001] 12.5的支付"), std::string::npos)
        << other;
    EXPECT_EQ(other.find("<oid>"), std::string::npos) << other;
  }
  EXPECT_EQ(peer_->count(), 1u);

  // A retry for its own bill still reports it (the handheld may have lost
  // the answer).
  const std::string again = Pay(kOtherHandheld, "A001", "12.50");
  EXPECT_NE(again.find("<oid>" + std::string(kPaidOrder) + "</oid>"),
            std::string::npos)
      << again;
  EXPECT_EQ(Charges(), 1u);
  EXPECT_EQ(peer_->count(), 2u);  // the charge and the look-up of its order
  EXPECT_TRUE(peer_->problems().empty()) << peer_->problems().front();
}

TEST_P(ChargedOnceTest, OneCodeFromTwoHandheldsIsChargedOnce) {
  if (IsSkipped()) return;
  peer_->AnswerWhenReleased("{}");
  HandheldClient paying(port_);
  paying.Send(CodePay(kHandheld));
  ASSERT_TRUE(backend_->WaitUntil([this] { return peer_->holding(); }));

  // The same code from the other handheld while the first charge is out.
  const std::string second = Pay(kOtherHandheld);
  const bool still_out = peer_->holding();
  peer_->Release();
  EXPECT_TRUE(still_out);
  EXPECT_TRUE(Refused(second)) << second;
  EXPECT_NE(second.find("支付中..."), std::string::npos) << second;
  EXPECT_TRUE(paying.ReadReply(HandheldText::kAnsi));
  EXPECT_EQ(Charges(), 1u);
}

TEST_P(ChargedOnceTest, TheCashierResolvesAnUnknownChargeWhileAHandheldPays) {
  if (IsSkipped()) return;
  peer_->AnswerWhenReleased("{}");
  HandheldClient paying(port_);
  paying.Send(CodePay(kHandheld));
  ASSERT_TRUE(backend_->WaitUntil([this] { return peer_->holding(); }));

  // While that charge is out the cashier lists the unknown charges and
  // resolves the one an earlier run left, as the platform's records show it.
  const auto [listed, codes] = RunZq({"--codes"});
  EXPECT_EQ(listed, 0) << codes;
  EXPECT_NE(codes.find(LeftCode() + "\t20260305140709123000\t12.50\tA001\t\t"
                                    "2026-03-05 14:07:09\n"),
            std::string::npos)
      << codes;
  EXPECT_NE(codes.find(std::string(GetParam().code) + "\t"), std::string::npos)
      << codes;
  // The platform confirms the order.
  GetParam().answer_looked_up(*peer_);
  const auto [resolved, said] =
      RunZq({"--resolve-code", LeftCode(), "paid", kPaidOrder});
  EXPECT_EQ(resolved, 0) << said;
  const bool still_out = peer_->holding();
  peer_->Release();
  EXPECT_TRUE(still_out);
  EXPECT_TRUE(paying.ReadReply(HandheldText::kAnsi));

  // Neither entry is lost: the handheld's charge keeps its own, the
  // resolved one is the payment of its bill.
  EXPECT_FALSE(Entry().empty());
  EXPECT_TRUE(Entry(LeftCode()).starts_with("paid:" + std::string(kPaidOrder)))
      << Entry(LeftCode());
  EXPECT_NE(Entry(LeftCode()).find("|1250|A001"), std::string::npos);

  // The waiter's next try of the resolved code reports it, never charges.
  GetParam().answer_looked_up(*peer_);
  const std::optional<std::string> again =
      ExchangeOnce(port_, AnsiBytes("<vorlink UID=\"" + std::string(kHandheld) +
                                    "\" cmd=\"codepay\" seq=\"5\" dev=\"pda\">"
                                    "<data><w>0001</w><desk>A001</desk>"
                                    "<paymode/><amount>12.5</amount><code>" +
                                    LeftCode() + "</code></data></vorlink>"));
  ASSERT_TRUE(again);
  EXPECT_NE(again->find("<oid>" + std::string(kPaidOrder) + "</oid>"),
            std::string::npos)
      << *again;
  EXPECT_EQ(Charges(), 1u);
  EXPECT_TRUE(peer_->problems().empty()) << peer_->problems().front();
}

TEST_P(ChargedOnceTest, UnpaidIsRefusedWhileThePlatformHoldsTheChargePaid) {
  if (IsSkipped()) return;
  GetParam().answer_looked_up(*peer_);
  const auto [refused, said] = RunZq({"--resolve-code", LeftCode(), "unpaid"});
  EXPECT_EQ(refused, 1) << said;
  EXPECT_NE(said.find(GetParam().asked_by_number ? "平台显示此笔已付款"
                                                 : "无法向平台确认"),
            std::string::npos)
      << said;
  EXPECT_TRUE(StillUnknown(Entry(LeftCode()))) << Entry(LeftCode());
  RetryLeftCodeTwice(StillUnknown);
  EXPECT_EQ(Charges(), 0u);

  // Forced, with a reason: resolved as said, the reason in the log.
  GetParam().answer_looked_up(*peer_);
  const auto [forced, done] = RunZq({"--resolve-code", LeftCode(), "unpaid",
                                     "--force", "refunded at the desk 0417"});
  EXPECT_EQ(forced, 0) << done;
  EXPECT_EQ(Entry(LeftCode()), "");
  EXPECT_NE(PayLog().find("refunded at the desk 0417"), std::string::npos)
      << PayLog();
  EXPECT_TRUE(peer_->problems().empty()) << peer_->problems().front();
}

TEST_P(ChargedOnceTest, PaidWithAnOrderThePlatformDoesNotKnowKeepsTheRecord) {
  if (IsSkipped()) return;
  GetParam().answer_unknown(*peer_);
  const auto [refused, said] =
      RunZq({"--resolve-code", LeftCode(), "paid", "NOSUCH1"});
  EXPECT_EQ(refused, 1) << said;
  EXPECT_NE(said.find("未作改动"), std::string::npos) << said;
  EXPECT_TRUE(StillUnknown(Entry(LeftCode()))) << Entry(LeftCode());
  RetryLeftCodeTwice(StillUnknown);

  // Forced all the same: the platform's "no such order" at the next tries
  // never frees the code to be charged again.
  for (int i = 0; i < 3; ++i) GetParam().answer_unknown(*peer_);
  const auto [forced, done] = RunZq({"--resolve-code", LeftCode(), "paid",
                                     "NOSUCH1", "--force", "typed from slip"});
  EXPECT_EQ(forced, 0) << done;
  RetryLeftCodeTwice([](const std::string& entry) { return !entry.empty(); });
  EXPECT_EQ(Charges(), 0u);
  EXPECT_NE(PayLog().find("typed from slip"), std::string::npos);
  EXPECT_TRUE(peer_->problems().empty()) << peer_->problems().front();
}

// The cashier types the order of another guest's payment: the gateway's own
// record says whose it is, so nothing is asked, forced or not, and neither
// record changes.
TEST_P(ChargedOnceTest, PaidAsAnOrderAnotherCodeHoldsIsRefused) {
  if (IsSkipped()) return;
  const std::string before = app_.ReadFile("zqkvr.ini").value_or("");
  for (const std::vector<std::string>& command :
       {std::vector<std::string>{"--resolve-code", LeftCode(), "paid",
                                 kOtherOrder},
        std::vector<std::string>{"--resolve-code", LeftCode(), "paid",
                                 kOtherOrder, "--force", "from the slip"}}) {
    const auto [refused, said] = RunZq(command);
    EXPECT_EQ(refused, 1) << said;
    EXPECT_NE(said.find("支付单号 PAIDB 已属于付款码 "), std::string::npos)
        << said;
    EXPECT_NE(said.find("(台号 A002)"), std::string::npos) << said;
    EXPECT_EQ(app_.ReadFile("zqkvr.ini").value_or(""), before);
  }
  EXPECT_EQ(peer_->count(), 0u);  // nothing was asked
  RetryLeftCodeTwice(StillUnknown);
  std::string other = GetParam().code;
  other.back() = '7';
  EXPECT_TRUE(Entry(other).starts_with("paid:PAIDB ")) << Entry(other);
  EXPECT_EQ(Charges(), 0u);
}

TEST_P(ChargedOnceTest, AMistypedResolutionChangesNothing) {
  if (IsSkipped()) return;
  std::string mistyped = LeftCode();
  mistyped.back() = '8';
  const std::string before = app_.ReadFile("zqkvr.ini").value_or("");
  const std::vector<std::string> commands[] = {
      {"--resolve-code", mistyped, "unpaid"},
      {"--resolve-code", mistyped, "paid", kPaidOrder},
      {"--resolve-code", LeftCode(), "unpiad"},
      {"--resolve-code", LeftCode(), "unpaid", "--forse", "x"},
      {"--resolve-code", LeftCode(), "unpaid", "--force"},
      {"--resolve-code", LeftCode(), "--force", "x", "unpaid"},
      {"--resolve-code", LeftCode(), "paid", kPaidOrder, "--force", " "},
      {"--resolve-code", LeftCode(), "paid", kPaidOrder, "--force", "\u3000\t"},
  };
  for (const auto& command : commands) {
    const auto [status, said] = RunZq(command);
    EXPECT_NE(status, 0) << command[2] << ": " << said;
    EXPECT_EQ(app_.ReadFile("zqkvr.ini").value_or(""), before) << command[2];
  }
  EXPECT_EQ(peer_->count(), 0u);  // nothing was asked
  RetryLeftCodeTwice(StillUnknown);
  EXPECT_EQ(Charges(), 0u);
}

INSTANTIATE_TEST_SUITE_P(EveryChannel, ChargedOnceTest,
                         testing::ValuesIn(kChargeChannels),
                         [](const auto& info) { return info.param.name; });

// An LCSW charge an earlier build recorded without the time it was sent: the
// platform finds it by its order alone, and only an answer naming the
// charge's trace says the payment is this code's.
class LcswRecordWithoutSendTimeTest : public PaySuiteTest {
 protected:
  static constexpr const char* kCode = "28123456789019";
  static constexpr const char* kTrace = "202603051407091230000709";
  void SetUp() override {
    StartSuite("OrderTitle=Demo Noodles\r\n" +
               kChargeChannels[1].settings(peer_) + "[CODEPAY]\r\n" + kCode +
               "=sent:" + kTrace + "|1250|A001\r\n" +
               OtherGuestsPaidLine(kCode));
  }
  std::pair<std::optional<int>, std::string> RunZq(
      const std::vector<std::string>& args) {
    RunningProgram zq(app_.path() / "ZQ", args, app_.path());
    const std::optional<int> status = zq.WaitForExit();
    return {status, zq.output()};
  }
  std::string Entry() const {
    return platform::files::IniFile(app_.path() / "zqkvr.ini")
        .ReadString("CODEPAY", kCode, "");
  }
  std::size_t Charges() const {
    std::size_t charges = 0;
    for (const PeerRequest& request : peer_.received()) {
      charges += request.path == "/lcsw/pay/100/barcodepay";
    }
    return charges;
  }

  LcswPeer peer_{PeerTransport::kPlain, "tok123"};
};

TEST_F(LcswRecordWithoutSendTimeTest, PaidStandsOnlyForAnOrderThatNamesIt) {
  if (IsSkipped()) return;
  struct Case {
    const char* why;
    const char* order;
    const char* answer;  // "" when nothing is to be asked
    const char* said;
  };
  const Case refused[] = {
      {"another code's record holds the order", kOtherOrder, "",
       "已属于付款码 "},
      {"the order paid another charge", "PAID77",
       R"({"return_code":"01","result_code":"01","out_trade_no":"PAID77",)"
       R"("pay_trace":"202603051500001230001500"})",
       "另一笔扣款 (终端流水号 202603051500001230001500)"},
      {"the answer names no charge", "PAID77",
       R"({"return_code":"01","result_code":"01","out_trade_no":"PAID77"})",
       "未说明此单号付的是哪一笔扣款"},
  };
  const std::string before = app_.ReadFile("zqkvr.ini").value_or("");
  for (const Case& c : refused) {
    SCOPED_TRACE(c.why);
    const std::size_t asked = peer_.count();
    if (*c.answer != '\0') peer_.Answer(c.answer);
    const auto [status, said] =
        RunZq({"--resolve-code", kCode, "paid", c.order});
    EXPECT_EQ(status, 1) << said;
    EXPECT_NE(said.find(c.said), std::string::npos) << said;
    EXPECT_EQ(peer_.count() - asked, *c.answer != '\0' ? 1u : 0u);
    EXPECT_EQ(app_.ReadFile("zqkvr.ini").value_or(""), before);
  }
  // The waiter tries the code twice more: never charged.
  for (const char* uid : {kHandheld, kOtherHandheld}) {
    const std::optional<std::string> reply = ExchangeOnce(
        port_, AnsiBytes("<vorlink UID=\"" + std::string(uid) +
                         "\" cmd=\"codepay\" seq=\"6\" dev=\"pda\"><data>"
                         "<w>0001</w><desk>A001</desk><paymode/>"
                         "<amount>12.5</amount><code>" +
                         kCode + "</code></data></vorlink>"));
    ASSERT_TRUE(reply);
    EXPECT_NE(reply->find("<successful>0</successful>"), std::string::npos)
        << *reply;
  }
  EXPECT_EQ(Entry(), "sent:" + std::string(kTrace) + "|1250|A001");
  EXPECT_EQ(Charges(), 0u);

  // The platform names this charge's trace: paid as that order.
  peer_.Answer(std::string(R"({"return_code":"01","result_code":"01",)") +
               R"("out_trade_no":"PAID77","pay_trace":")" + kTrace + "\"}");
  const auto [status, said] =
      RunZq({"--resolve-code", kCode, "paid", "PAID77"});
  EXPECT_EQ(status, 0) << said;
  EXPECT_TRUE(Entry().starts_with("paid:PAID77 ")) << Entry();
  EXPECT_EQ(Charges(), 0u);
  EXPECT_TRUE(peer_.problems().empty()) << peer_.problems().front();
}

}  // namespace
}  // namespace e2e
