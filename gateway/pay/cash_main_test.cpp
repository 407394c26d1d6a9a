/*
 * Tests how TfrmCashMain picks a channel, routes its messages, issues tickets and logs. The
 * environment's channel factory returns a RecordingChannel for every ChannelKind, so each test
 * reads from calls_ which channel and wallet an operation reached, and with what argument.
 * Table-driven cases run PayByCode, CreateQrPay, QueryPay and RefundPay across PayType and the two
 * selectors. The other tests check code and amount checks, the order number, where messages go
 * when attended or unattended, LocalPrint tickets and the monthly log file. The settings, clock,
 * tickets and log come from PayFixture.
 */
#include "gateway/pay/cash_main.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "gateway/pay/pay_test_fixture.h"
#include "platform/prompt/prompts_fake.h"

namespace gateway::pay {
namespace {

using testing::PayFixture;

// Gives the short channel names used in the recorded call strings. "?" is reached only for a value
// outside the listed enumerators.
const char* KindName(ChannelKind kind) {
  switch (kind) {
    case ChannelKind::kAlipay:
      return "alipay";
    case ChannelKind::kWxRelay:
      return "relay";
    case ChannelKind::kLcsw:
      return "lcsw";
    case ChannelKind::kDc78:
      return "dc78";
    case ChannelKind::kBankFront:
      return "bankfront";
    case ChannelKind::kBankLibrary:
      return "banklib";
  }
  return "?";
}

// Every wallet other than kAlipay is recorded as "wx".
const char* WalletName(Wallet wallet) {
  return wallet == Wallet::kAlipay ? "ali" : "wx";
}

// Records each call as "channel.Operation(wallet,argument)".
class RecordingChannel final : public PayChannel {
 public:
  // Holds the engine so that CodePay can run the engine's own ticket step. `calls` is the
  // fixture's vector, which outlives every engine a test creates.
  RecordingChannel(ChannelKind kind, TfrmCashMain& engine,
                   std::vector<std::string>& calls, std::string result)
      : kind_(kind),
        engine_(engine),
        calls_(calls),
        result_(std::move(result)) {}

  std::string CodePay(const std::string& code, Wallet wallet) override {
    Record("CodePay", wallet, code);
    // A non-empty result acts as a confirmed charge: the ticket step sets PayOrderId to the
    // result, BuyerId to "buyer@x" and PaidAmount to "9.5". An empty result skips it, and
    // PayByCode then fails, as AChannelWithoutResultFailsWithItsMessage checks.
    if (!result_.empty()) engine_.PrintPayTicket(result_, "buyer@x", "9.5");
    return result_;
  }
  QrOrder CreateQr(Wallet wallet) override {
    Record("CreateQr", wallet, "");
    // Every QR order is "P1", so the tests can compare the PayId output against it.
    return {"P1", "https://qr.example/P1"};
  }
  bool QueryPay(Wallet wallet, const std::string& pay_id) override {
    Record("QueryPay", wallet, pay_id);
    // Always true, so a false from the engine means no channel was reached.
    return true;
  }
  bool Refund(Wallet wallet, const std::string& pay_id) override {
    Record("Refund", wallet, pay_id);
    return true;
  }

 private:
  // For example, kind kDc78 with CodePay of an Alipay code gives "dc78.CodePay(ali,28123456789)".
  // CreateQr passes an empty argument, which gives "dc78.CreateQr(ali,)".
  void Record(const char* operation, Wallet wallet, const std::string& what) {
    calls_.push_back(std::string(KindName(kind_)) + "." + operation + "(" +
                     WalletName(wallet) + "," + what + ")");
  }
  ChannelKind kind_;
  TfrmCashMain& engine_;
  std::vector<std::string>& calls_;
  std::string result_;
};

class CashMainTest : public ::testing::Test, public PayFixture {
 protected:
  // Amount is 1 fen so the amount check passes. Unattended routes messages into ResultMsg instead
  // of prompts. Every channel the engine builds records into the same calls_ and returns `result`.
  std::unique_ptr<TfrmCashMain> Recorded(const std::string& pay_type,
                                         std::string result = "ORDER1") {
    PayEnvironment environment = Environment();
    // Captures `result` by value, since the factory may run after Recorded has returned.
    environment.channels = [this, result](ChannelKind kind,
                                          TfrmCashMain& engine) {
      return std::make_unique<RecordingChannel>(kind, engine, calls_, result);
    };
    auto engine = std::make_unique<TfrmCashMain>(environment);
    engine->PayType = pay_type;
    engine->Amount = 1;
    engine->Unattended = true;
    return engine;
  }
  std::vector<std::string> calls_;
};

// WOS always goes to the bank library, even with selectors of 7. AliPay follows AliPayMod and
// WeiXinPay follows WeiXPayMod: 0 is the wallet's direct channel (alipay or relay), 1 is dc78, 2
// is LCSW and 3 is the bank front end. An unknown selector, IWX or an empty PayType reaches no
// channel, and the message carries the code's first 8 characters and a " ,0ms" timing.
TEST_F(CashMainTest, PayByCodeDispatchesBySelector) {
  struct Case {
    const char* pay_type;
    int ali_mod;
    int wx_mod;
    const char* call;  // "" when no channel is called
    const char* res;
  };
  const Case cases[] = {
      {"WOS", 7, 7, "banklib.CodePay(ali,28123456789)", "SORDER1"},
      {"AliPay", 1, 0, "dc78.CodePay(ali,28123456789)", "AORDER1"},
      {"AliPay", 2, 0, "lcsw.CodePay(ali,28123456789)", "AORDER1"},
      {"AliPay", 0, 1, "alipay.CodePay(ali,28123456789)", "AORDER1"},
      {"AliPay", 3, 0, "bankfront.CodePay(ali,28123456789)", "AORDER1"},
      {"WeiXinPay", 0, 1, "dc78.CodePay(wx,28123456789)", "WORDER1"},
      {"WeiXinPay", 0, 2, "lcsw.CodePay(wx,28123456789)", "WORDER1"},
      {"WeiXinPay", 0, 3, "bankfront.CodePay(wx,28123456789)", "WORDER1"},
      {"WeiXinPay", 1, 0, "relay.CodePay(wx,28123456789)", "WORDER1"},
      // No channel: the message names the code's first 8 characters.
      {"AliPay", 7, 0, "", "没有设置支付通道，请检查调用！28123456 ,0ms"},
      {"WeiXinPay", 0, 4, "", "没有设置支付通道，请检查调用！28123456 ,0ms"},
      {"IWX", 1, 1, "", "没有设置支付通道，请检查调用！28123456 ,0ms"},
      {"", 1, 1, "", "没有设置支付通道，请检查调用！28123456 ,0ms"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.pay_type) + " " + std::to_string(c.ali_mod) +
                 "/" + std::to_string(c.wx_mod));
    calls_.clear();
    auto engine = Recorded(c.pay_type);
    engine->AliPayMod = static_cast<std::uint8_t>(c.ali_mod);
    engine->WeiXPayMod = static_cast<std::uint8_t>(c.wx_mod);
    std::string res;
    const bool paid = engine->PayByCode("28123456789", res);
    // Expects success exactly when a channel call is expected.
    EXPECT_EQ(paid, std::string(c.call) != "");
    EXPECT_EQ(res, c.res);
    EXPECT_EQ(calls_, std::string(c.call).empty()
                          ? std::vector<std::string>{}
                          : std::vector<std::string>{c.call});
  }
}

TEST_F(CashMainTest, SelectorsAndTerminalComeFromTheSettings) {
  // The selector is kept in one byte, so 258 becomes 258 − 256 = 2, which selects LCSW, as the
  // call below shows.
  Set("AliPay_Mod", "258");  // one byte: 258 is 2
  Set("WeiXPay_Mod", "3");
  Set("WSSTOREID", "M1");
  Set("WSAPPID", "T1");
  auto engine = Recorded("AliPay");
  EXPECT_EQ(engine->AliPayMod, 2);
  EXPECT_EQ(engine->WeiXPayMod, 3);
  EXPECT_EQ(engine->edtWosStoreID, "M1");
  EXPECT_EQ(engine->edtWosAppid, "T1");
  std::string res;
  EXPECT_TRUE(engine->PayByCode("28123", res));
  EXPECT_EQ(calls_, std::vector<std::string>{"lcsw.CodePay(ali,28123)"});
}

// With an empty channel result, Res is only the timing suffix, and it equals ResultMsg.
TEST_F(CashMainTest, AChannelWithoutResultFailsWithItsMessage) {
  auto engine = Recorded("AliPay", "");
  std::string res;
  EXPECT_FALSE(engine->PayByCode("28123", res));  // "A" alone is no result
  EXPECT_EQ(res, engine->ResultMsg);
  EXPECT_EQ(res, " ,0ms");
}

// Under the fixture's clock of 2026-03-05 14:07:09.123, the number is 20260305140709123 followed
// by a count of 000. A caller's OrderNo is kept unchanged.
TEST_F(CashMainTest, OrderNumberIsTheTimeUnlessSet) {
  auto engine = Recorded("AliPay");
  std::string res;
  engine->PayByCode("28123", res);
  // The time to the millisecond, then the count within it.
  EXPECT_EQ(engine->OrderNo, "20260305140709123000");
  auto preset = Recorded("AliPay");
  preset->OrderNo = "B0001";
  preset->PayByCode("28123", res);
  EXPECT_EQ(preset->OrderNo, "B0001");
}

// Each code breaks the rule of 1 to 64 letters and digits. It is refused before any channel call
// or record write, so calls_ stays empty and no [CODEPAY] entry exists.
TEST_F(CashMainTest, RefusesCodesAndAmountsThatCannotBeCharged) {
  const std::string codes[] = {
      "28\r\n123",            // line break: a second INI line
      "28=123",               // '=' ends an INI key
      "28]123",               // ']' ends an INI section
      std::string(200, '1'),  // far too long
      std::string(65, '2'),   // one past the limit
      "28 123",               // blank
      "28&amt=1",             // a second query pair
      "28\"}",                // JSON
      "\xe4\xbb\x98",         // not ASCII
      "",
  };
  for (const std::string& code : codes) {
    SCOPED_TRACE(code);
    auto engine = Recorded("AliPay");
    std::string res;
    EXPECT_FALSE(engine->PayByCode(code, res));
    EXPECT_EQ(res, "请输入正确的支付码！");
    EXPECT_EQ(engine->ResultMsg, "请输入正确的支付码！");
  }
  EXPECT_TRUE(calls_.empty());
  EXPECT_TRUE(CodePayEntry("28123").empty());

  auto longest = Recorded("AliPay");
  std::string res;
  // 64 characters is the upper bound and is still charged. It is the only call counted at the end.
  EXPECT_TRUE(longest->PayByCode(std::string(64, '7'), res));

  // Zero and negative amounts get a different message, which carries the timing suffix.
  for (const std::int32_t amount : {0, -100}) {
    auto engine = Recorded("AliPay");
    engine->Amount = amount;
    EXPECT_FALSE(engine->PayByCode("28123", res));
    EXPECT_EQ(res, "请输入正确的支付金额！ ,0ms");
  }
  EXPECT_EQ(calls_.size(), 1u);
}

// Only dc78 (selector 1) and LCSW (selector 2) create QR orders. ALIQR and WXQR set PayType, and
// any other QrType keeps PayType. A direct-channel or bank selector gets the unsupported message,
// and PayId stays empty.
TEST_F(CashMainTest, QrOrdersAndQueriesGoToTheAggregators) {
  struct Case {
    const char* pay_type;
    const char* qr_type;
    int ali_mod;
    int wx_mod;
    const char* call;
    const char* message;
  };
  const Case cases[] = {
      {"", "ALIQR", 1, 0, "dc78.CreateQr(ali,)", ""},
      {"", "ALIQR", 2, 0, "lcsw.CreateQr(ali,)", ""},
      {"", "WXQR", 0, 1, "dc78.CreateQr(wx,)", ""},
      {"", "WXQR", 0, 2, "lcsw.CreateQr(wx,)", ""},
      {"WeiXinPay", "OTHER", 0, 2, "lcsw.CreateQr(wx,)", ""},  // type kept
      {"", "OTHER", 1, 1, "", "不支持的支付设置，请检查！"},
      {"", "ALIQR", 0, 1, "", "不支持的支付设置，请检查！"},
      {"", "WXQR", 1, 3, "", "不支持的支付设置，请检查！"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.qr_type) + " " + c.call);
    calls_.clear();
    auto engine = Recorded(c.pay_type);
    engine->AliPayMod = static_cast<std::uint8_t>(c.ali_mod);
    engine->WeiXPayMod = static_cast<std::uint8_t>(c.wx_mod);
    std::string pay_id, qr_url;
    EXPECT_EQ(engine->CreateQrPay(c.qr_type, pay_id, qr_url),
              std::string(c.call) != "");
    EXPECT_EQ(engine->ResultMsg, c.message);
    EXPECT_EQ(pay_id, std::string(c.call).empty() ? "" : "P1");
    EXPECT_EQ(calls_.empty() ? "" : calls_.front(), c.call);
  }

  // Queries also reach only dc78 and LCSW. WOS is refused whatever the selectors are.
  const Case queries[] = {
      {"AliPay", "", 1, 0, "dc78.QueryPay(ali,Q9)", ""},
      {"WeiXinPay", "", 0, 1, "dc78.QueryPay(wx,Q9)", ""},
      {"AliPay", "", 2, 0, "lcsw.QueryPay(ali,Q9)", ""},
      {"WeiXinPay", "", 0, 2, "lcsw.QueryPay(wx,Q9)", ""},
      {"AliPay", "", 0, 2, "", "不支持的支付设置！"},
      {"WeiXinPay", "", 2, 3, "", "不支持的支付设置！"},
      {"WOS", "", 1, 1, "", "不支持的支付设置！"},
  };
  for (const Case& c : queries) {
    SCOPED_TRACE(std::string(c.pay_type) + " " + c.call);
    calls_.clear();
    auto engine = Recorded(c.pay_type);
    engine->AliPayMod = static_cast<std::uint8_t>(c.ali_mod);
    engine->WeiXPayMod = static_cast<std::uint8_t>(c.wx_mod);
    EXPECT_EQ(engine->QueryPay("Q9"), std::string(c.call) != "");
    EXPECT_EQ(engine->ResultMsg, c.message);
    EXPECT_EQ(calls_.empty() ? "" : calls_.front(), c.call);
  }
}

// The first matching rule wins. WOS goes to the bank library and IWX goes to dc78. A 12-character
// PayId goes to dc78 under any selector, even 7. Only after that do the selectors choose, with
// selector 0 going to alipay or relay.
TEST_F(CashMainTest, RefundPayDispatchesFirstMatchFirst) {
  const std::string short_id = "123456789012";  // 12: dc78's
  const std::string long_id = "1234567890123";  // 13
  struct Case {
    const char* pay_type;
    int mod;
    std::string pay_id;
    const char* call;
  };
  const Case cases[] = {
      {"WOS", 0, long_id, "banklib.Refund(ali,1234567890123)"},
      {"IWX", 0, long_id, "dc78.Refund(wx,1234567890123)"},
      {"AliPay", 0, short_id, "dc78.Refund(ali,123456789012)"},
      {"AliPay", 0, long_id, "alipay.Refund(ali,1234567890123)"},
      {"AliPay", 1, long_id, "dc78.Refund(ali,1234567890123)"},
      {"AliPay", 2, long_id, "lcsw.Refund(ali,1234567890123)"},
      {"AliPay", 3, long_id, "bankfront.Refund(ali,1234567890123)"},
      {"AliPay", 7, short_id, "dc78.Refund(ali,123456789012)"},
      {"WeiXinPay", 0, short_id, "dc78.Refund(wx,123456789012)"},
      {"WeiXinPay", 0, long_id, "relay.Refund(wx,1234567890123)"},
      {"WeiXinPay", 2, long_id, "lcsw.Refund(wx,1234567890123)"},
      {"WeiXinPay", 3, long_id, "bankfront.Refund(wx,1234567890123)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    calls_.clear();
    auto engine = Recorded(c.pay_type);
    // Both selectors get one value; only the one for PayType is read.
    engine->AliPayMod = engine->WeiXPayMod = static_cast<std::uint8_t>(c.mod);
    EXPECT_TRUE(engine->RefundPay(c.pay_id));
    EXPECT_EQ(calls_, std::vector<std::string>{c.call});
  }

  calls_.clear();
  auto none = Recorded("AliPay");
  // An empty PayId is refused silently, with ResultMsg left empty.
  EXPECT_FALSE(none->RefundPay(""));  // nothing to refund, nothing said
  EXPECT_EQ(none->ResultMsg, "");
  none->AliPayMod = 7;
  // A selector with no refund channel, and an id that is not 12 characters long, gets the refusal
  // message. The message also reaches the payment log.
  EXPECT_FALSE(none->RefundPay(long_id));
  EXPECT_EQ(none->ResultMsg, "不支持AliPay此支付类型撤销或退款，请检查！");
  EXPECT_NE(PayLogText().find("不支持AliPay此支付类型撤销或退款，请检查！"),
            std::string::npos);
  EXPECT_TRUE(calls_.empty());
}

// When attended with prompts, the refusal goes to a box and ResultMsg stays empty. Setting
// Unattended on the same instance then sends it to ResultMsg, and the shown count stays at 1.
TEST_F(CashMainTest, AttendedMessagesGoToABoxUnattendedOnesToTheResult) {
  platform::prompt::FakePrompts prompts;
  PayEnvironment environment = Environment();
  environment.prompts = &prompts;
  TfrmCashMain attended(environment);
  attended.PayType = "XX";
  EXPECT_FALSE(attended.RefundPay("1234567890123"));
  ASSERT_EQ(prompts.shown().size(), 1u);
  EXPECT_EQ(prompts.shown()[0].text, "不支持XX此支付类型撤销或退款，请检查！");
  EXPECT_EQ(attended.ResultMsg, "");

  attended.Unattended = true;  // a connection thread shows nothing
  EXPECT_FALSE(attended.RefundPay("1234567890123"));
  EXPECT_EQ(prompts.shown().size(), 1u);
  EXPECT_EQ(attended.ResultMsg, "不支持XX此支付类型撤销或退款，请检查！");
}

// The blocks share the fixture's tickets_ record, so the later blocks check the last issued entry.
TEST_F(CashMainTest, TicketsFollowLocalPrintAndUnattended) {
  {  // LocalPrint off: the fields, no ticket
    auto engine = Recorded("AliPay", "T1");
    std::string res;
    ASSERT_TRUE(engine->PayByCode("28123", res));
    EXPECT_EQ(engine->PayOrderId, "T1");
    EXPECT_EQ(engine->BuyerId, "buyer@x");
    EXPECT_EQ(engine->PaidAmount, "9.5");
    EXPECT_EQ(engine->TicketText, "");
    EXPECT_TRUE(tickets_.issued.empty());
  }
  Set("LocalPrint", "1");
  Set("OrderTitle", "小店");
  {  // unattended: the text rides back, nothing is printed
    auto engine = Recorded("AliPay", "T2");
    std::string res;
    ASSERT_TRUE(engine->PayByCode("28123", res));
    EXPECT_EQ(engine->TicketText, "TICKET T2");
    ASSERT_EQ(tickets_.issued.size(), 1u);
    // True means the ticket's text was asked back for TicketText rather than printed.
    EXPECT_TRUE(tickets_.returned_text[0]);
    const PayTicketFacts& facts = tickets_.issued[0];
    EXPECT_EQ(facts.kind, PayTicketKind::kFullPay);
    EXPECT_EQ(facts.PayType, "AliPay");
    EXPECT_EQ(facts.OrderTitle, "小店");
    EXPECT_EQ(facts.Amount, 1);
    EXPECT_EQ(facts.amount_text, "9.5");
    EXPECT_EQ(facts.time, clock_.Now());
  }
  {  // attended: printed
    auto engine = Recorded("AliPay", "T3");
    engine->Unattended = false;
    std::string res;
    ASSERT_TRUE(engine->PayByCode("28123", res));
    EXPECT_EQ(engine->TicketText, "");
    EXPECT_FALSE(tickets_.returned_text.back());
  }
  {  // the money is taken: a printer failure is logged, the payment stands
    tickets_.fail = true;
    auto engine = Recorded("AliPay", "T4");
    std::string res;
    EXPECT_TRUE(engine->PayByCode("28123", res));
    EXPECT_EQ(res, "AT4");
    EXPECT_EQ(engine->TicketText, "");
    EXPECT_NE(PayLogText().find("小票打印失败, 单号:T4 - printer offline"),
              std::string::npos);
  }
}

// Logging must not change the process's working directory. The one line is the clock's date and
// time, a blank, then ResultMsg " ,0ms", giving two spaces. The call with Write false leaves no
// line. The file name starts with 202603 from the clock's month.
TEST_F(CashMainTest, LogsToTheMonthLogWithoutChangingTheWorkingFolder) {
  char before[4096];
  ASSERT_NE(getcwd(before, sizeof before), nullptr);
  auto engine = Recorded("AliPay");
  std::string res;
  engine->PayByCode("28123", res);
  engine->PayLog("不写", false);
  char after[4096];
  ASSERT_NE(getcwd(after, sizeof after), nullptr);
  EXPECT_STREQ(before, after);
  EXPECT_EQ(PayLogText(), "2026-03-05 14:07:09  ,0ms\r\n");
  EXPECT_TRUE(
      std::filesystem::exists(app_dir_.path() / "log" / "202603Trovpay.log"));
}

}  // namespace
}  // namespace gateway::pay
