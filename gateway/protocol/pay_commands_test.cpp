// The scan-to-pay commands through the protocol engine: the engine's
// dispatch seen through a recording channel, and a whole payment against
// the loopback dc78 platform with its ticket.
#include "gateway/protocol/pay_commands.h"

#include <gtest/gtest.h>

#include "gateway/pay/cash_main.h"
#include "gateway/pay/codepay_record.h"
#include "gateway/pay/pay_channel.h"
#include "gateway/pay/pay_peers_fake.h"
#include "gateway/pay/pay_test_fixture.h"
#include "gateway/protocol/handheld_engine_fake.h"
#include "gateway/protocol/mime_base64.h"
#include "platform/files/ini_file.h"
#include "platform/prompt/prompts_fake.h"
#include "platform/secret/secret_box.h"

namespace gateway::protocol {
namespace {

using gateway::pay::ChannelKind;
using gateway::pay::PayChannel;
using gateway::pay::QrOrder;
using gateway::pay::TfrmCashMain;
using gateway::pay::Wallet;
using testing::ErrorData;

// What a channel was asked, with the engine's fields at that moment.
struct Call {
  // Filled by Record: the operation, " ali " or " wx ", then the detail. For CodePay the detail is
  // the code and engine_.Amount, which the cases show in fen, so an amount of 12.34 is recorded as
  // 1234 and 1 as 100.
  std::string what;      // "CodePay ali 28123456789 1234"
  // Read from the engine at the moment of the call, so a test sees which terminal id and key the
  // command put on the engine before it charged.
  std::string terminal;  // edtWosAppid/edtWosAppKey
};

// A PayChannel the fixture's maker hands to every payment engine while recorded_ is true. It logs
// each call into calls_ and makes CreateQr and QueryPay fail for the wallets whose labels are in
// failing_. CodePay here never fails.
class RecordingChannel final : public PayChannel {
 public:
  // Holds references to fixture members only, so the fixture must outlive every channel a command
  // makes.
  RecordingChannel(TfrmCashMain& engine, std::vector<Call>& calls,
                   const std::vector<std::string>& failing)
      : engine_(engine), calls_(calls), failing_(failing) {}
  // Prints a ticket through the engine, then returns the same id: "P" plus the code's first four
  // characters. Code 134567890123456789 gives P1345, with buyer "buyer1" and amount 0.5, which
  // then appear in the reply and the summary.
  std::string CodePay(const std::string& code, Wallet wallet) override {
    Record("CodePay", wallet, code + " " + std::to_string(engine_.Amount));
    engine_.PrintPayTicket("P" + code.substr(0, 4), "buyer1", "0.5");
    return "P" + code.substr(0, 4);
  }
  // A failing wallet sets ResultMsg and returns an empty QrOrder, which prepay turns into its
  // error reply. Otherwise the id is QA for ali and QW for wx, and the URL is built from that id.
  QrOrder CreateQr(Wallet wallet) override {
    Record("CreateQr", wallet, "");
    if (Fails(wallet)) {
      engine_.ResultMsg = "下单失败";
      return {};
    }
    const std::string id = wallet == Wallet::kAlipay ? "QA" : "QW";
    return {id, "https://qr/" + id};
  }
  // PayOrderId is set before deciding, so it is set even for a failing wallet. The "O"-prefixed
  // oid in checkpay replies, such as OQA, comes from here.
  bool QueryPay(Wallet wallet, const std::string& pay_id) override {
    Record("QueryPay", wallet, pay_id);
    engine_.PayOrderId = "O" + pay_id;
    return !Fails(wallet);
  }
  bool Refund(Wallet, const std::string&) override { return false; }

 private:
  // Maps the wallet to its "ali" or "wx" label and looks for that label in failing_.
  bool Fails(Wallet wallet) const {
    const std::string name = wallet == Wallet::kAlipay ? "ali" : "wx";
    return std::find(failing_.begin(), failing_.end(), name) != failing_.end();
  }
  // Appends the call with the terminal pair as the engine holds it right now.
  void Record(const char* operation, Wallet wallet, const std::string& what) {
    calls_.push_back({std::string(operation) +
                          (wallet == Wallet::kAlipay ? " ali " : " wx ") + what,
                      engine_.edtWosAppid + "/" + engine_.edtWosAppKey});
  }
  TfrmCashMain& engine_;
  std::vector<Call>& calls_;
  const std::vector<std::string>& failing_;
};

// A reply's text without its blanks, the one the handheld's line split adds
// included.
std::string NoBlanks(std::string text) {
  // Removes only ASCII blanks, so a reply split anywhere by the handheld still matches a phrase
  // written without its blanks.
  std::erase(text, ' ');
  return text;
}

// Each payment engine gets the fixture's still clock, recording sleeper, fixed random numbers and
// recording tickets. Its channels are RecordingChannel unless UseDc78 cleared recorded_, in which
// case the engine builds its own channels against the loopback peer.
class PayCommandsTest : public testing::HandheldEngineTest {
 protected:
  PayCommandsTest() {
    // The lambda reads recorded_ each time an engine is made, so clearing it after construction
    // still takes effect for later commands.
    SetPayEnvironmentMaker([this] {
      gateway::pay::PayEnvironment environment;
      environment.clock = &clock_;
      environment.sleeper = &sleeper_;
      environment.random = &random_;
      environment.tickets = &tickets_;
      if (recorded_) {
        // The ChannelKind is ignored: every kind of channel the engine asks for records into the
        // same calls_.
        environment.channels = [this](ChannelKind, TfrmCashMain& engine) {
          return std::make_unique<RecordingChannel>(engine, calls_, failing_);
        };
      }
      return environment;
    });
    Set("LocalPrint", "1");
    // M100 is the store id that the prepay and checkpay summaries carry.
    Set("IWSTOREUID", "M100");
  }
  // An empty maker restores the default, so no later test calls a maker that captures this
  // destroyed fixture.
  ~PayCommandsTest() override { SetPayEnvironmentMaker({}); }

  // Writes into the KESTRIM section of the gateway's settings file, where the commands read their
  // settings.
  void Set(std::string_view key, std::string_view value) {
    platform::files::IniFile(gateway::data::IniFilePath())
        .WriteString("KESTRIM", key, value);
  }
  std::string CodePay(std::string_view paymode, std::string_view amount,
                      std::string_view code) {
    // Values are spliced in unescaped. A code written as "2812&#13;&#10;34" therefore reaches the
    // handler as 2812, CR LF, 34 once the XML entities are decoded.
    return Local("codepay", "<w>1</w><desk>A01</desk><paymode>" +
                                std::string(paymode) + "</paymode><amount>" +
                                std::string(amount) + "</amount><code>" +
                                std::string(code) + "</code>");
  }
  // The engine's own channels, dc78 for both wallets, on `peer`.
  void UseDc78(const gateway::pay::testing::Dc78Peer& peer) {
    // With recorded_ false the maker leaves environment.channels unset. Both wallets use mode 1,
    // and IWAPPKEY must match the key the peer was built with.
    recorded_ = false;
    Set("Dc78Url", peer.api_url());
    Set("AliPay_Mod", "1");
    Set("WeiXPay_Mod", "1");
    Set("IWAPPKEY", "key78");
  }
  // Drops the terminals, for the cases that compare only what was asked.
  std::vector<std::string> Whats() const {
    std::vector<std::string> whats;
    for (const Call& call : calls_) whats.push_back(call.what);
    return whats;
  }

  // A fixed time. The record lines and the ticket time in the dc78 tests are this instant, and the
  // waiting-payment test measures the age of its entries against it.
  gateway::pay::testing::StillClock clock_{2026, 3, 5, 14, 7, 9, 123};
  gateway::pay::testing::RecordingSleeper sleeper_;
  gateway::pay::testing::FixedRandom random_;
  gateway::pay::testing::RecordingTickets tickets_;
  bool recorded_ = true;
  std::vector<Call> calls_;
  // Labels "ali" or "wx". They are read by reference at call time, so reassigning this between
  // commands changes which wallet fails.
  std::vector<std::string> failing_;
};

// The code's prefix picks the wallet whatever the handheld said: 13 and 10 go to wx, 28 goes to
// ali. Any other prefix goes to ali unless paymode is exactly "wx" or "WeiXin"; uppercase "WX"
// still goes to ali. The reply's paymode is the chosen label for a known prefix, otherwise the
// handheld's own text.
TEST_F(PayCommandsTest, CodePayChoosesTheWalletByTheCode) {
  struct Case {
    const char* paymode;
    const char* amount;
    const char* code;
    const char* call;
    const char* reply_paymode;
  };
  const Case cases[] = {
      {"", "12.34", "134567890123456789", "CodePay wx 134567890123456789 1234",
       "wx"},
      {"ali", "0.01", "101234", "CodePay wx 101234 1", "wx"},
      {"wx", "1", "28123456789", "CodePay ali 28123456789 100", "ali"},
      // Another prefix is Alipay unless the handheld says WeChat.
      {"", "1", "11223344", "CodePay ali 11223344 100", ""},
      {"wx", "1", "11223344", "CodePay wx 11223344 100", "wx"},
      {"WeiXin", "1", "11223344", "CodePay wx 11223344 100", "WeiXin"},
      {"WX", "1", "11223344", "CodePay ali 11223344 100", "WX"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    // Cleared per case, so each case must produce exactly one channel call.
    calls_.clear();
    const std::string data = CodePay(c.paymode, c.amount, c.code);
    EXPECT_EQ(Whats(), std::vector<std::string>{c.call});
    const std::string id = "P" + std::string(c.code).substr(0, 4);
    const std::string paymode =
        *c.reply_paymode
            ? "<paymode>" + std::string(c.reply_paymode) + "</paymode>"
            : "<paymode/>";
    // The msg element carries the case's summary, and print is base64 of "TICKET " plus the id
    // that RecordingChannel::CodePay printed.
    EXPECT_EQ(data, "<status>1</status>" + paymode +
                        "<buyer>buyer1</buyer><oid>" + id + "</oid><msg>" +
                        request_->FSummary + "</msg><print>" +
                        EncodeBase64("TICKET " + id) + "</print>");
  }
  // This is the last case's summary. TP keeps the handheld's "WX". The code is masked to its first
  // six characters and four stars (112233****), and the amount is the 0.5 printed on the ticket,
  // not the 1 requested.
  EXPECT_EQ(
      request_->FSummary,
      "扫码支付, [A01] TP:WX CODE:112233**** 支付成功, 金额:0.5 单号:P1122");
}

TEST_F(PayCommandsTest, CodePayRefusesBadCodesAndAmounts) {
  struct Case {
    const char* amount;
    std::string code;
    std::string describe;
  };
  // The handheld's blank after the first 40 bytes of a long error text, or
  // before the masked code it would split.
  const std::string head = "扫码支付, [A01] TP:wx CODE:";
  // Code errors come before masking, so their text carries no code. Amount errors show the masked
  // code: 14 digits become 281234****9012, with six kept, four stars over the next four, and the
  // rest kept.
  const Case cases[] = {
      {"1", "2812&#13;&#10;34", head + " 请输入正确的 支付码！"},
      {"1", "2812=34", head + " 请输入正确的 支付码！"},
      {"1", "2812]34", head + " 请输入正确的 支付码！"},
      {"1", std::string(200, '1'), head + " 请输入正确的 支付码！"},
      {"1", "", head + " 请输入正确的 支付码！"},
      {"abc", "28123456789012",
       head + " 281234****9012 请输入正确的支付金额！ ,0ms"},
      {"-1", "28123456789012",
       head + " 281234****9012 请输入正确的支付金额！ ,0ms"},
      // Past the fen no amount, as paybill reads it: nothing is charged.
      {"9999.999", "28123456789012",
       head + " 281234****9012 请输入正确的支付金额！ ,0ms"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(CodePay("wx", c.amount, c.code),
              ErrorData("codepay", c.describe));
  }
  // No case reached a channel: every refusal comes before any payment call.
  EXPECT_TRUE(calls_.empty());
}

// AliPay_Mod 2 takes the terminal from the line of the GBK table whose first field is this
// handheld (012). Its id and key are trimmed, and a protected key is unprotected. An empty id or
// key, or a key that does not unprotect, falls back to WSAPPID/WSAPPKEY.
TEST_F(PayCommandsTest, LcswPaymentsUseTheHandheldsOwnTerminal) {
  Set("AliPay_Mod", "2");
  Set("WSAPPID", "shop-terminal");
  Set("WSAPPKEY", "shop-key");
  const std::string protected_key =
      platform::secret::SecretBox().Protect("devkey-secret");
  struct Case {
    std::vector<std::string> lines;
    const char* terminal;
    const char* summary_tail;
  };
  const Case cases[] = {
      // Another device, a line without two commas, then ours (protected).
      {{"013,T13,key13", "012,T12", "012,T12," + protected_key},
       "T12/devkey-secret",
       " T12"},
      {{"012, T7 , clearkey "}, "T7/clearkey", " T7"},
      // An empty id or key leaves the shop's terminal.
      {{"012,,key"}, "shop-terminal/shop-key", ""},
      {{"012,T1,ENC1:broken"}, "shop-terminal/shop-key", ""},
      {{}, "shop-terminal/shop-key", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.terminal);
    // The table is rewritten before each case, so no earlier line carries over.
    gateway::data::WriteGbkTable("TXT\\点菜机.txt", c.lines);
    calls_.clear();
    CodePay("", "1", "28123456789");
    ASSERT_EQ(calls_.size(), 1u);
    EXPECT_EQ(calls_[0].terminal, c.terminal);
    EXPECT_TRUE(request_->FSummary.starts_with(
        "扫码支付, [A01] TP: CODE:281234****9" + std::string(c.summary_tail) +
        " 支付成功"))
        << request_->FSummary;
    // The summary names the terminal id after the masked code but never shows the key.
    EXPECT_EQ(request_->FSummary.find("devkey"), std::string::npos);
  }
}

TEST_F(PayCommandsTest, PrePayAnswersEachWalletsOrder) {
  Set("AliPay_Mod", "1");
  Set("WeiXPay_Mod", "1");
  const std::string ali =
      "<AliGoodID>QA</AliGoodID><AliURL/><AliCode>https://qr/QA</AliCode>";
  const std::string wx =
      "<WXGoodID>QW</WXGoodID><WXURL/><WXCode>https://qr/QW</WXCode>";
  struct Case {
    const char* qrtype;
    std::vector<std::string> failing;
    std::string want;
  };
  // An empty qrtype orders ali first, then wx. An ali failure puts the error data first and still
  // appends the wx order, while a wx failure leaves only the error. WXQR asks wx alone and adds
  // rbt and payamt taken from addamt.
  const Case cases[] = {
      {"", {}, ali + wx},
      // The error reply replaces what came before it, not what follows.
      {"", {"ali"}, ErrorData("prepay", "错误:下单失败") + wx},
      {"", {"wx"}, ErrorData("prepay", "错误:下单失败")},
      {"WXQR", {}, wx + "<rbt/><payamt>12.5</payamt>"},
      {"WXQR", {"wx"}, ErrorData("prepay", "错误:下单失败")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.qrtype) + std::to_string(c.failing.size()));
    failing_ = c.failing;
    EXPECT_EQ(Local("prepay",
                    "<w/><desk>A01</desk><amount>9</amount>"
                    "<addamt>12.5</addamt><qrtype>" +
                        std::string(c.qrtype) + "</qrtype>"),
              c.want);
  }
  // The summary is left by the last case, which failed.
  EXPECT_EQ(request_->FSummary, "错误:下单失败");
  failing_.clear();
  Local("prepay",
        "<w/><desk>A01</desk><addamt>12.5</addamt><qrtype>ALIQR</qrtype>");
  // No amount element was sent; the summary's amount is the 12.5 from addamt.
  EXPECT_EQ(
      request_->FSummary,
      "请求二维码, M100, 台号：A01, 金额：12.5, 等待客人支付:ALIQR  金额:12.5");
}

TEST_F(PayCommandsTest, CheckPayReportsThePaidOrder) {
  Set("AliPay_Mod", "1");
  Set("WeiXPay_Mod", "1");
  struct Case {
    std::string ids;
    std::vector<std::string> failing;
    std::string want;
  };
  // No ids means status 0. When both ids are paid the wx answer is the one reported, and a failing
  // wx falls back to ali if its id was given. buyer stays empty because QueryPay sets none.
  const Case cases[] = {
      {"", {}, "<status>0</status><PayMode/><buyer/><oid/>"},
      {"<aligoodid>QA</aligoodid>",
       {},
       "<status>1</status><PayMode>AliPay</PayMode><buyer/><oid>OQA</oid>"},
      {"<aligoodid>QA</aligoodid><wxgoodid>QW</wxgoodid>",
       {},
       "<status>1</status><PayMode>WeiXin</PayMode><buyer/><oid>OQW</oid>"},
      {"<aligoodid>QA</aligoodid><wxgoodid>QW</wxgoodid>",
       {"wx"},
       "<status>1</status><PayMode>AliPay</PayMode><buyer/><oid>OQA</oid>"},
      {"<wxgoodid>QW</wxgoodid>",
       {"wx"},
       "<status>0</status><PayMode/><buyer/><oid/>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ids);
    failing_ = c.failing;
    EXPECT_EQ(Local("checkpay", "<w/><desk>A01</desk>" + c.ids), c.want);
  }
  // Only the store and desk reach the summary, whichever case ran last.
  EXPECT_EQ(request_->FSummary, "等客人付款, M100, 台号：A01");
}

TEST_F(PayCommandsTest, CodePayThroughDc78CarriesItsTicket) {
  gateway::pay::testing::Dc78Peer peer(
      gateway::pay::testing::PeerTransport::kPlain, "key78");
  UseDc78(peer);
  Set("OrderTitle", "老街面馆");
  platform::prompt::FakePrompts prompts;
  gateway::pay::TicketPrinter printer(gateway::data::IniFilePath(), prompts);
  // Replaces the fixture's maker with a real TicketPrinter on fake prompts. No channels are set,
  // so the engine's own dc78 channels talk to the peer.
  SetPayEnvironmentMaker([&] {
    gateway::pay::PayEnvironment environment;
    environment.clock = &clock_;
    environment.sleeper = &sleeper_;
    environment.random = &random_;
    environment.tickets = &printer;
    return environment;
  });
  // A guest still paying: the handheld is told so and repeats the command,
  // which resumes the payment.
  peer.Answer(R"({"status":0,"state":"WAIT","payid":"P1"})");
  // The WAIT answer becomes an error telling the handheld to retry; the identical second command
  // resumes the same payment P1 instead of charging anew.
  EXPECT_EQ(CodePay("", "10", "28123456789"),
            ErrorData("codepay",
                      "扫码支付, [A01] TP: CODE:281234****9 "
                      "客 户支付中... 请在客户支付成功后重试! ,0ms"));
  peer.Answer(
      R"({"status":1,"payid":"P1","trid":"TR1","pay_amount":"9.5","buyer_id":"b1"})");
  const std::string data = CodePay("", "10", "28123456789");
  EXPECT_TRUE(peer.problems().empty()) << peer.problems().front();
  // Seven is the length of "<print>"; the base64 text runs to the next '<'.
  const std::string print = data.substr(data.find("<print>") + 7);
  const std::string ticket = platform::text::FromGbk(
      platform::text::GbkText(DecodeBase64(print.substr(0, print.find('<')))));
  EXPECT_NE(ticket.find("   商户名称 ：  老街面馆\r\n"), std::string::npos)
      << ticket;
  EXPECT_NE(ticket.find("   商户单号 :   P1\r\n"), std::string::npos);
  // The 0.5 line is the gap between the 10 asked and the 9.5 pay_amount the peer reports.
  EXPECT_NE(ticket.find("   优惠金额 :   0.5\r\n"), std::string::npos);
  EXPECT_NE(ticket.find("   时    间 :   2026-03-05 14:07:09\r\n"),
            std::string::npos);
  EXPECT_EQ(request_->FSummary,
            "扫码支付, [A01] TP: CODE:281234****9 支付成功, 金额:9.5 单号:P1");
}

TEST_F(PayCommandsTest, APaidCodeAnswersOnlyTheBillTheHandheldNamed) {
  gateway::pay::testing::Dc78Peer peer(
      gateway::pay::testing::PeerTransport::kPlain, "key78");
  UseDc78(peer);
  const auto pay = [&](const char* bill) {
    return Local("codepay",
                 "<w>1</w><desk>A01</desk><paymode/>"
                 "<amount>38</amount><code>28123456789</code>"
                 "<bill>" +
                     std::string(bill) + "</bill>");
  };
  peer.Answer(R"({"status":1,"payid":"P1"})");
  EXPECT_NE(pay("B1").find("<oid>P1</oid>"), std::string::npos);
  // The paid code is kept under CODEPAY, keyed by the code: the payment id, the clock's time, the
  // amount in fen (38 becomes 3800), desk, bill and wallet.
  EXPECT_EQ(platform::files::IniFile(gateway::data::IniFilePath())
                .ReadString("CODEPAY", "28123456789", ""),
            "paid:P1 20260305140709|3800|A01|B1|AliPay");
  // The next guests of the desk, the same amount: refused, nothing sent.
  const std::string refused = NoBlanks(pay("B2"));
  EXPECT_NE(refused.find("此付款码已用于[A01账单B1]38的支付,未发送"),
            std::string::npos)
      << refused;
  // Only the first payment reached the peer; the refusal for bill B2 sent nothing.
  EXPECT_EQ(peer.count(), 1u);
}

TEST_F(PayCommandsTest, APaymentLeftWaitingIsClosedByTheGateway) {
  gateway::pay::testing::Dc78Peer peer(
      gateway::pay::testing::PeerTransport::kPlain, "key78");
  UseDc78(peer);
  gateway::pay::CodePayRecord record(gateway::data::IniFilePath());
  // The 1000 given here is the amount the closing line reports for the entry that follows.
  record.ChargeFor({"A01", 1000, "", "AliPay"});
  record.Write("28123456789", "P1 20260305140611");  // 58 seconds ago
  record.Write("28123456790", "P2 20260305140709");  // just now
  record.Write("28123456791", "sent:N3");  // no payment of the platform yet
  peer.Answer(R"({"status":0,"state":"WAIT","payid":"P1"})");
  peer.Answer(R"({"status":1,"info":"已撤销"})");
  const std::vector<std::string> lines =
      CloseLeftWaitingPayments([] { return false; });
  // Only P1 is closed. It is asked about, answers WAIT, and is then cancelled. P2, written at the
  // clock's own time, is left alone, and N3 has no platform payment to close.
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].starts_with(
      "扫码支付等待超时 CODE:281234****9 超时撤销, 金额:1000 支付单号:P1"))
      << lines[0];
  ASSERT_EQ(peer.count(), 2u);
  EXPECT_EQ(peer.received()[0].path, "cash_pay_query");
  EXPECT_EQ(peer.received()[1].path, "cash_cancel_pay");
  EXPECT_EQ(record.Read("28123456789"), "paying");
  EXPECT_EQ(record.Read("28123456790"), "P2 20260305140709");
  EXPECT_EQ(record.Read("28123456791"), "sent:N3");
  // Stopping: nothing more is asked.
  record.Write("28123456790", "P2 20260305140611");
  EXPECT_TRUE(CloseLeftWaitingPayments([] { return true; }).empty());
  EXPECT_EQ(peer.count(), 2u);
}

TEST_F(PayCommandsTest, ASettingsFileThatCannotBeWrittenIsSaidInChinese) {
  gateway::pay::testing::Dc78Peer peer(
      gateway::pay::testing::PeerTransport::kPlain, "key78");
  UseDc78(peer);
  std::string data;
  {
    // A 16-byte file limit makes the code record fail to write. The code must refuse before
    // sending, which is why the peer count stays 0.
    const gateway::pay::testing::ScopedFileSizeLimit full(16);
    data = CodePay("", "10", "28123456789");
  }
  EXPECT_NE(NoBlanks(data).find("付款码记录(zqkvr.ini)无法读写,本次未扣款"),
            std::string::npos)
      << data;
  // The error names the record file but shows neither the program folder nor the underlying
  // English error text.
  EXPECT_EQ(data.find(gateway::data::AppDir()), std::string::npos) << data;
  EXPECT_EQ(data.find("cannot"), std::string::npos) << data;
  EXPECT_EQ(peer.count(), 0u);
}

TEST_F(PayCommandsTest, ABillNoHandheldCanSettleIsPaidAtTheCounter) {
  gateway::pay::testing::Dc78Peer peer(
      gateway::pay::testing::PeerTransport::kPlain, "key78");
  UseDc78(peer);
  const std::string code_head = "扫码支付, [A01] TP: CODE:281234****9012";
  struct Case {
    const char* cmd;
    std::string amount;
    const char* qrtype;
    std::string describe;
  };
  // With the handheld's blank after the first 40 bytes of an error text.
  const Case cases[] = {
      {"codepay", "10000", "",
       code_head + " 支付金额 10000.00 超过 9999.99,请到收银台结账."},
      {"codepay", "12345.6", "",
       code_head + " 支付金额 12345.60 超过 9999.99,请到收银台结账."},
      {"prepay", "10000", "ALIQR",
       "错误:支付金额 10000.00 超过 9999.99,请到 收银台结账."},
      // Both wallets: one refusal, no order of either.
      {"prepay", "25000.5", "",
       "错误:支付金额 25000.50 超过 9999.99,请到 收银台结账."},
  };
  // Amounts above 9999.99 are refused for both commands and shown with two decimals. The prepay
  // refusal comes before any wallet is ordered.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cmd + c.amount);
    const std::string data =
        std::string(c.cmd) == "codepay"
            ? CodePay("", c.amount, "28123456789012")
            : Local("prepay", "<w/><desk>A01</desk><addamt>" + c.amount +
                                  "</addamt><qrtype>" + c.qrtype + "</qrtype>");
    EXPECT_EQ(data, ErrorData(c.cmd, c.describe));
  }
  EXPECT_EQ(peer.count(), 0u);
  // No refusal wrote a code record.
  EXPECT_FALSE(platform::files::IniFile(gateway::data::IniFilePath())
                   .SectionExists("CODEPAY"));

  // Below the limit both go as before.
  peer.Answer(R"({"status":1,"payid":"P1","trid":"TR1"})");
  peer.Answer(R"({"status":1,"payid":"Q1","code_url":"weixin://wxpay/Q1"})");
  // 9999.990 is within the limit and is sent to the peer as 9999.99, as the amt check below shows
  // for both requests.
  EXPECT_NE(CodePay("", "9999.990", "28123456789012").find("<oid>P1</oid>"),
            std::string::npos);
  EXPECT_NE(Local("prepay",
                  "<w/><desk>A01</desk><addamt>9999.99</addamt>"
                  "<qrtype>WXQR</qrtype>")
                .find("<WXGoodID>Q1</WXGoodID>"),
            std::string::npos);
  ASSERT_EQ(peer.count(), 2u);
  EXPECT_EQ(peer.received()[0].path, "cash_code_pay");
  EXPECT_EQ(peer.received()[1].path, "cash_qr_wxpay");
  for (const auto& request : peer.received()) {
    EXPECT_EQ(gateway::pay::testing::FieldOf(request.fields, "amt"), "9999.99");
  }
  EXPECT_TRUE(peer.problems().empty()) << peer.problems().front();
}

}  // namespace
}  // namespace gateway::protocol
