/*
 * Tests the checkout handlers through TPDAClient's full request cycle. Send runs a command in
 * request mode and returns the prepared gate lines as UTF-8, and Reply feeds a scripted back-end
 * answer in reply mode and returns the reply text. Each test gets a fresh temporary app directory,
 * a device manager with handset U1 bound as logged in, and an engine that shares one request
 * mutex. Send and Reply each hold that mutex while the engine runs, as the handlers require.
 * SendPayBillDishes is driven directly with a fake gate that records the codes it receives and
 * answers from a script in order.
 */
#include "gateway/protocol/checkout_commands.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "gateway/data/app_dir.h"
#include "gateway/data/bound_device_fake.h"
#include "gateway/data/fixed_clock_fake.h"
#include "gateway/data/mobile_mgr.h"
#include "gateway/pay/codepay_record.h"
#include "gateway/protocol/mime_base64.h"
#include "gateway/protocol/pda_client.h"
#include "platform/core/mutex.h"
#include "platform/files/app_dir.h"
#include "platform/text/cp936.h"

namespace gateway::protocol {
namespace {

namespace fs = std::filesystem;
using gate::GateLines;
using platform::text::FromGbk;
using platform::text::ToGbk;

// The envelope fixes UID U1 and seq 7; RequestKeyFor gets the seq together with the request
// fingerprint, so sending the same data again reuses the settlement key.
std::string Request(std::string_view cmd, std::string_view data) {
  return "<?xml version=\"1.0\" encoding=\"GBK\"?><vorlink UID=\"U1\" cmd=\"" +
         std::string(cmd) + "\" seq=\"7\" dev=\"pda\"><data>" +
         std::string(data) + "</data></vorlink>";
}

// Converts each UTF-8 line to GBK, the form in which ParseGateReply finds the back-end's answer in
// FGateReply.
GateLines Answer(std::initializer_list<std::string_view> lines) {
  GateLines answer;
  for (std::string_view line : lines) answer.push_back(ToGbk(line));
  return answer;
}

// Turns gate lines back into UTF-8 so that expectations can be written as plain literals.
std::vector<std::string> Utf8(const GateLines& lines) {
  std::vector<std::string> out;
  for (const auto& line : lines) out.push_back(FromGbk(line));
  return out;
}

class CheckoutCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and test name keep runs and tests apart; remove_all first clears what an
    // earlier run left behind.
    dir_ = fs::temp_directory_path() /
           ("qv-checkout-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    app_dir_.emplace(dir_);
    devices_.emplace(dir_.string(), clock_);
    devices_->AddDevice("U1", "", "12");  // display name "012"
    gateway::data::BindAsLoggedIn(*devices_, "U1");
    engine_.emplace(request_lock_, *devices_, PdaClientSettings{});
  }
  // Teardown runs in the reverse order of SetUp, so the engine goes before the app directory it
  // works in, and the files are removed last.
  void TearDown() override {
    engine_.reset();
    app_dir_.reset();
    fs::remove_all(dir_);
  }
  // Request mode; returns the gate lines (UTF-8).
  std::vector<std::string> Send(std::string_view cmd, std::string_view data) {
    // A new PdaRequest each time, so FPayOrderLines, FPayOpenLines and the reply start empty.
    request_.emplace("10.0.0.5");
    const platform::core::MutexLock lock(engine_->request_lock());
    // false means the handler prepared a gate request; true means it already answered locally, and
    // that reply text is printed when the expectation fails.
    EXPECT_FALSE(engine_->ProcessRequest(*request_, Request(cmd, data)))
        << request_->GetReplyText();
    return Utf8(request_->FGateRequest);
  }
  // Reply mode after Send.
  std::string Reply(const GateLines& answer) {
    // The answer goes where the handler reads it; ParseGateReply then calls the same handler again
    // with a reply node.
    request_->FGateReply = answer;
    const platform::core::MutexLock lock(engine_->request_lock());
    engine_->ParseGateReply(*request_);
    return request_->GetReplyText();
  }
  fs::path dir_;
  std::optional<platform::files::ScopedAppDir> app_dir_;
  gateway::data::FixedClock clock_{2026, 12, 14};
  std::optional<gateway::data::TMobileMgr> devices_;
  platform::core::Mutex request_lock_;
  std::optional<TPDAClient> engine_;
  std::optional<PdaRequest> request_;
};

TEST_F(CheckoutCommandsTest, GateLinesAreWrittenInTheirColumns) {
  struct Case {
    const char* cmd;
    const char* data;
    std::vector<std::string> lines;
    const char* expected_code;
  };
  // All cases share one engine, so the gateway's numbering carries over: the first paybill gets
  // 14G1 and the second 14G2. In the second, 1234.560 becomes 1234.56 and fills all 7 amount
  // columns, so 1300 follows it with no blank.
  const Case cases[] = {
      {"print",
       "<a>1</a><b>A01</b><c>x</c>",
       {"DJZD 012", "A01     U1      "},
       "DJZD"},
      {"printalldish", "<a>A01</a>", {"DKYD 012", "A01     U1      "}, "DKYD"},
      // No rate: "100" at 9-14 and "100 " at 21-24.
      {"rebatexiaof",
       "<a>1</a><b>A01</b><c>X9</c><d></d><e>5</e><ordernum>N1</ordernum>"
       "<seat>S1</seat>",
       {"ZDZ  012", "A01     100   5     100         N1            S1    "},
       "ZDZ"},
      // No payment is numbered: the key is the gateway's number of the day
      // (14); the pay kinds are mapped, "cash" stays; no balance ends the
      // line at 78.
      {"paybill",
       "<a>A01</a><b>4</b><c>W1</c><d>R123456789X</d><amount>128.5</amount>"
       "<pay>130</pay><ordernum>N1</ordernum><seat>S1</seat><paylist>"
       "<r type=\"WXQR\" pay=\"100\" from=\"wxid\" oid=\"O1\" balance=\"2\"/>"
       "<r type=\"ALIQR\" pay=\"20\" from=\"\" oid=\"O2\"/>"
       "<r type=\"cash\" pay=\"8.5\" from=\"\" oid=\"\"/></paylist>",
       {"ZFJZ 012",
        "A01     U1      128.5  130           14G1     N1            S1    ",
        "WeiXin   100      wxid                          O1              "
        "              2        ",
        "AliPay   20                                     O2              "
        "              ",
        "cash     8.5                                                    "
        "              "},
       "ZFJZ"},
      // Amounts go as their shortest decimal text: 1234.560 keeps its cents
      // within the 7 columns of the amount.
      {"paybill",
       "<a>A01</a><b>4</b><c>W1</c><d></d><amount>1234.560</amount>"
       "<pay>1300.00</pay>",
       {"ZFJZ 012", "A01     U1      1234.561300" + std::string(10, ' ') +
                        "14G2" + std::string(25, ' ')},
       "ZFJZ"},
      // The largest bill the amount's 7 columns carry to the fen; the key
      // of the first payment's running number.
      {"paybill",
       "<a>A01</a><b>4</b><c>W1</c><d></d><amount>9999.99</amount>"
       "<paylist><r type=\"cash\" pay=\"9999.99\" uid=\"2341\"/></paylist>",
       {"ZFJZ 012",
        "A01     U1      9999.99" + std::string(14, ' ') + "142341" +
            std::string(23, ' '),
        "cash     9999.99" + std::string(62, ' ')},
       "ZFJZ"},
  };
  // Because state carries between cases, reordering the paybill cases would change the expected
  // keys.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cmd);
    EXPECT_EQ(Send(c.cmd, c.data), c.lines);
    EXPECT_EQ(request_->FExpectedGateCode, c.expected_code);
  }
}

// Every refusal is local: ProcessRequest returns true with the text in describe, and
// RequestPayBill clears both pay line lists on any refusal, so nothing is left to send.
TEST_F(CheckoutCommandsTest, AmountsThatCannotGoAreRefusedAndNothingIsSent) {
  struct Case {
    const char* cmd;
    std::string data;
    const char* describe;
  };
  // In the first case the payment loop stops at -10, so Cash 48 is never checked. The counter
  // cases come from BillCounterRefusal before any key is made. The guest count of 0 is checked
  // only because a pldetails row is present and its dish numbers passed.
  const Case cases[] = {
      {"paybill",
       "<a>T108</a><d/><amount>38</amount><paylist>"
       "<r type=\"WeiXin\" pay=\"-10\"/><r type=\"Cash\" pay=\"48\"/>"
       "</paylist>",
       "付款金额 WeiXin= -10 错误."},
      {"paybill",
       "<a>T108</a><d/><paylist><r type=\"Cash\" pay=\"\"/></paylist>",
       "付款金额 Cash= 空 错误."},
      {"paybill", "<a>T108</a><d/><amount>-38</amount>", "结账金额 -38 错误."},
      // A bill the amount cannot carry to the fen is settled at the counter,
      // whether or not its shortest text would fit (with the handheld's blank
      // after the first 40 bytes of a long error text).
      {"paybill", "<a>T108</a><d/><amount>12345.67</amount>",
       "结账金额 12345.67 超过 9999.99,请到收银 台结账."},
      {"paybill", "<a>T108</a><d/><amount>10000</amount>",
       "结账金额 10000.00 超过 9999.99,请到收银 台结账."},
      {"paybill", "<a>T108</a><d/><amount>12345678</amount>",
       "结账金额 12345678.00 超过 9999.99,请到收 银台结账."},
      {"paybill", "<a>T108</a><d/><amount>abc</amount>", "结账金额 abc 错误."},
      // Past the fen an amount is read as no amount, as codepay reads it:
      // neither rounded to the counter's 10000.00 nor cut.
      {"paybill", "<a>T108</a><d/><amount>9999.999</amount>",
       "结账金额 9999.999 错误."},
      {"paybill", "<a>T108</a><d/><amount>9999.994</amount>",
       "结账金额 9999.994 错误."},
      {"paybill",
       "<a>T108</a><d/><amount>38</amount><paylist>"
       "<r type=\"Cash\" pay=\"38.001\"/></paylist>",
       "付款金额 Cash= 38.001 错误."},
      {"paybill",
       "<a>T108</a><b>0</b><d/><pldetails><r gds=\"00012\" qty=\"1\"/>"
       "</pldetails>",
       "人数 0 错误."},
      {"paybill",
       "<a>T108</a><d/><pldetails><r gds=\"00012\" qty=\"0\"/>"
       "</pldetails>",
       "00012 点菜数量 0.00 错误."},
      {"rebatexiaof", "<a/><b>T108</b><c/><d>150</d>", "折扣比例 150 错误."},
      {"rebatexiaof", "<a/><b>T108</b><c/><d>90</d><e>-5</e>",
       "优免金额 -5 错误."},
  };
  // This test takes the lock itself instead of calling Send, because Send expects false here.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.data);
    request_.emplace("10.0.0.5");
    const platform::core::MutexLock lock(engine_->request_lock());
    // true shows the command was answered without a gate exchange.
    ASSERT_TRUE(engine_->ProcessRequest(*request_, Request(c.cmd, c.data)));
    EXPECT_NE(request_->GetReplyText().find(
                  "<describe>" + std::string(c.describe) + "</describe>"),
              std::string::npos)
        << request_->GetReplyText();
    EXPECT_TRUE(request_->FGateRequest.empty());
    EXPECT_TRUE(request_->FPayOrderLines.empty());
    EXPECT_TRUE(request_->FPayOpenLines.empty());
  }
}

// Checks how the order key follows the request: the same UID, seq and desk get the same key again,
// while a new seq or desk gets a new one.
TEST_F(CheckoutCommandsTest, ASettlementSentAgainKeepsTheKeyOfItsDishes) {
  // Registers a handset other than U1 as device 13 before it sends. It returns columns 38-46 of
  // the order's head, which the dish line must repeat.
  const auto key_of = [this](std::string_view uid, std::string_view seq,
                             std::string_view desk) {
    if (std::string(uid) != "U1") {
      devices_->AddDevice(uid, "", "13");
      gateway::data::BindAsLoggedIn(*devices_, uid);
    }
    request_.emplace("10.0.0.5");
    const platform::core::MutexLock lock(engine_->request_lock());
    EXPECT_FALSE(engine_->ProcessRequest(
        *request_, "<vorlink UID=\"" + std::string(uid) +
                       "\" cmd=\"paybill\" seq=\"" + std::string(seq) +
                       "\" dev=\"pda\"><data><a>" + std::string(desk) +
                       "</a><b>2</b><c>W1</c><d/><pldetails><r gds=\"00012\" "
                       "qty=\"2\"/></pldetails></data></vorlink>"));
    // Columns 38-46 of the order's head and of its dish line.
    const std::string head = request_->FPayOrderLines.at(1).substr(37, 9);
    // Head and dish line both carry dishes_key from PayBillKeys.
    EXPECT_EQ(request_->FPayOrderLines.at(2).substr(37, 9), head);
    return head;
  };
  const std::string first = key_of("U1", "31", "T108");
  EXPECT_EQ(first.size(), 9u);
  EXPECT_NE(first, std::string(9, ' '));  // a key, so a retry books nothing
  EXPECT_EQ(key_of("U1", "31", "T108"), first);  // the retry
  EXPECT_NE(key_of("U1", "32", "T108"), first);  // the next settlement
  EXPECT_NE(key_of("U1", "31", "T109"), first);  // another desk
  // Another handheld's is of its own handset (013), whatever its key.
  key_of("U2", "31", "T108");
  // The order's first line takes the requesting device's name, 013 for U2 instead of U1's 012.
  EXPECT_EQ(request_->FPayOrderLines.at(0), "DC   013");
}

// RequestPayBill refuses when both element a and element d are empty, before PayBillKeys runs, so
// no key is used up.
TEST_F(CheckoutCommandsTest, PayBillWithoutTableOrReferenceIsRefusedLocally) {
  request_.emplace("10.0.0.5");
  const platform::core::MutexLock lock(engine_->request_lock());
  ASSERT_TRUE(engine_->ProcessRequest(
      *request_, Request("paybill", "<a></a><b>4</b><c>W1</c><d></d>")));
  EXPECT_NE(request_->GetReplyText().find(
                "<describe>请重新选择桌台后结账！</describe>"),
            std::string::npos);
  EXPECT_TRUE(request_->FGateRequest.empty());
}

TEST_F(CheckoutCommandsTest, PayBillReplyCarriesBillNumberAndTicket) {
  const char* data = "<a>A01</a><b>4</b><c>W1</c><d>A01</d>";
  Send("paybill", data);
  std::string reply = Reply(
      Answer({"ZFJZ 012", "账单号2612150001        结账成功！", "合计 10.00"}));
  // AddSettledBill asks TicketBytes for CR LF before each line, and msg and print carry the same
  // Base64 text.
  const std::string ticket = "\r\n" + ToGbk("合计 10.00").bytes();
  EXPECT_NE(
      reply.find("<desk waiter=\"W1\" bill=\"2612150001\">A01</desk><msg>" +
                 EncodeBase64(ticket) + "</msg><print>" + EncodeBase64(ticket) +
                 "</print>"),
      std::string::npos)
      << reply;

  Send("paybill", data);
  reply = Reply(Answer({"ZFJZ 012", "结账成功！"}));
  EXPECT_NE(
      reply.find("<desk waiter=\"W1\" bill=\"\">A01</desk><msg>" +
                 EncodeBase64(ToGbk("结账完成！").bytes()) + "</msg></data>"),
      std::string::npos)
      << reply;

  // A refusal, and the back-end that does not serve the code.
  for (const char* refusal :
       {"A01结账失败,未定义的结账方式!", "ZFJZ此功能未启用."}) {
    // Neither answer passes IsSuccessAnswer, so AnswerPayBill returns the error reply before
    // AddSettledBill, and no desk element is added.
    SCOPED_TRACE(refusal);
    Send("paybill", data);
    reply = Reply(Answer({"ZFJZ 012", refusal}));
    EXPECT_NE(reply.find("<successful>0</successful><code/><describe>"),
              std::string::npos)
        << reply;
    EXPECT_EQ(reply.find("<desk"), std::string::npos);
  }
}

// Only P1 appears in the paylist; the cash row has an empty oid, which EndSettledCodePayments
// skips.
TEST_F(CheckoutCommandsTest, ABookedSettlementEndsTheCodePaymentsItUsed) {
  gateway::pay::CodePayRecord record(gateway::data::IniFilePath());
  record.Write("2801", "paid:P1 20260305140709|3800|A01|B1|AliPay");
  record.Write("2802", "paid:P2 20260305140709|1000|A01|B1|AliPay");
  const std::string data =
      "<a>A01</a><b>4</b><c>W1</c><d>A01</d><paylist>"
      "<r type=\"ali\" pay=\"38\" from=\"\" oid=\"P1\"/>"
      "<r type=\"cash\" pay=\"10\" from=\"\" oid=\"\"/></paylist>";
  // Refused: the payment still stands for its bill.
  Send("paybill", data);
  // A refused answer returns before EndSettledCodePayments, so the record keeps standing for its
  // bill.
  Reply(Answer({"ZFJZ 012", "A01结账失败,未定义的结账方式!"}));
  EXPECT_EQ(record.Read("2801"), "paid:P1 20260305140709");
  EXPECT_EQ(record.HolderOf("P1", "2801"), std::nullopt);
  Send("paybill", data);
  Reply(Answer({"ZFJZ 012", "账单号2612150001        结账成功！"}));
  // P1's record ends while P2's is left untouched; HolderOf now names the bill number taken from
  // the answer.
  EXPECT_EQ(record.Read("2801"), "");
  EXPECT_EQ(record.Read("2802"), "paid:P2 20260305140709");
  // No other code's charge may be resolved by hand as P1 from now on.
  EXPECT_EQ(record.HolderOf("P1", "2803"), "账单 2612150001 的结账");
  EXPECT_EQ(record.HolderOf("P2", "2802"), std::nullopt);
}

TEST_F(CheckoutCommandsTest, PrintCommandsRelayTheAnswerAsAMessage) {
  Send("print", "<a>1</a><b>A01</b>");
  EXPECT_NE(Reply(Answer({"DJZD 012", "打结账单成功！"}))
                .find("<describe>打结账单成功！</describe>"),
            std::string::npos);
  Send("printalldish", "<a>A01</a>");
  EXPECT_NE(Reply(Answer({"DKYD 012", "A01 未点单.", "x"}))
                .find("<describe>A01 未点单.x</describe>"),
            std::string::npos);
}

TEST_F(CheckoutCommandsTest, RebateReplyCarriesTheTicket) {
  const char* data = "<a>1</a><b>A01</b><c>X9</c>";
  Send("rebatexiaof", data);
  const std::string reply =
      Reply(Answer({"ZDZ 012", "A01折扣成功！", "点单合计：    10.00",
                    "应收金额：    10.00"}));
  // TicketBytes is called with before=false here, so each ticket line ends with CR LF. The jies
  // element takes xiaofid from element c, and amt is always 0.
  const std::string ticket =
      ToGbk("点单合计：    10.00\r\n应收金额：    10.00\r\n").bytes();
  EXPECT_NE(reply.find("<jies xiaofid=\"X9\" amt=\"0\"/><html>"),
            std::string::npos)
      << reply;
  EXPECT_NE(reply.find("<msg>" + EncodeBase64(ticket) + "</msg>"),
            std::string::npos);
  Send("rebatexiaof", data);
  // A not-enabled answer fails IsSuccessAnswer and gets the error reply.
  EXPECT_NE(Reply(Answer({"ZDZ 012", "ZDZ此功能未启用."})).find("<describe>"),
            std::string::npos);
}

TEST_F(CheckoutCommandsTest, CardSettlementSendsOneLinePerCard) {
  const char* data =
      "<a>1</a><b>A01</b><c>JS9</c><d/><e/><cards>"
      "<r uid=\"E1\" fk=\"88.5\" cardid=\"6222000011112222\"/>"
      "<r uid=\"E1\" fk=\"10\" cardid=\"C2\"/></cards>";
  // One payment line per element under the sixth child; each fk is also added to the summary.
  EXPECT_EQ(Send("jies", data), (std::vector<std::string>{
                                    "DKJZ 012", "A01     U1      ",
                                    "E1      88.5     6222000011112222    ",
                                    "E1      10       C2                  "}));
  EXPECT_EQ(request_->FExpectedGateCode, "DKJZ");
  EXPECT_NE(
      Reply(Answer({"DKJZ 012", "结账成功"})).find("<html>结账成功</html>"),
      std::string::npos);
  // A failure word, a not-enabled answer, or an answer under two lines each gives an error reply.
  // It describes the summary built in request mode with the joined answer appended, and adds no
  // html.
  for (const auto& answer :
       {Answer({"DKJZ 012", "卡余额不足,结账失败"}),
        Answer({"DKJZ 012", "DKJZ此功能未启用."}), Answer({"DKJZ 012"})}) {
    Send("jies", data);
    const std::string reply = Reply(answer);
    EXPECT_NE(reply.find("<describe>结账:JS9 刷卡:88.5 刷卡:10"),
              std::string::npos)
        << reply;
    EXPECT_EQ(reply.find("<html>"), std::string::npos);
  }
}

// The back-end in front of the settlement: records the requests it gets and
// answers each code from a script.
struct FakeGate {
  std::vector<std::string> codes;
  std::vector<GateLines> answers;
  GateLines operator()(const GateLines& request) {
    // The first two bytes of the head line, DC or KT, are enough to tell the requests apart.
    codes.push_back(request.front().bytes().substr(0, 2));
    // The i-th request gets the i-th scripted answer; at throws if the code sends more requests
    // than the script holds, which fails the test.
    GateLines answer = answers.at(codes.size() - 1);
    return answer;
  }
};

TEST_F(CheckoutCommandsTest, PayBillSendsItsDishesFirstAndStopsOnARefusal) {
  const char* data =
      "<a>A01</a><b>4</b><c>W1</c><d>R1</d><pldetails>"
      "<r gds=\"00012\" qty=\"2\" tasteid=\"01\" Exp=\"\" chucfs=\"\" "
      "danw=\"份\" addamt=\"\" price=\"12.5\"/></pldetails>";
  // Every field at its gate columns, up to the end of the layout; the
  // settlement (14G1), its order (14G2) and the opening (14G3) each with a
  // key of its own.
  const std::vector<std::string> order = {
      "DC   012",
      "A01     U1" + std::string(27, ' ') + "14G2" + std::string(27, ' '),
      "A01     00012 2    01" + std::string(16, ' ') + "14G2     12.5     份" +
          std::string(76, ' ')};
  const std::vector<std::string> open = {
      "KT   012", "A01  4  W1    U1" + std::string(21, ' ') + "14G3     ",
      "W1" + std::string(29, ' ')};
  // The settlement key is made first; then PayBillKeys walks its DC, KT pair list in that order,
  // so DC gets 14G2 and KT gets 14G3.
  Send("paybill", data);
  EXPECT_EQ(request_->FPayOrderLines, order);
  EXPECT_EQ(request_->FPayOpenLines, open);

  struct Case {
    const char* name;
    std::vector<GateLines> answers;
    std::vector<std::string> codes;  // requests sent
    bool settle;                     // ZFJZ may go
  };
  const Case cases[] = {
      {"ordered", {Answer({"DC   012", "点菜成功!"})}, {"DC"}, true},
      {"refused dish",
       {Answer({"DC   012", "00012 点菜数量 -1.00 错误."})},
       {"DC"},
       false},
      {"desk opened first",
       {Answer({"DC   012", "A01 未开台,请开台后操作."}),
        Answer({"KT   012", "开台成功!"}), Answer({"DC   012", "点菜成功!"})},
       {"DC", "KT", "DC"},
       true},
      {"opening refused",
       {Answer({"DC   012", "A01 未开台,请开台后操作."}),
        Answer({"KT   012", "A01 开台失败,台号已被系统删除或停用."})},
       {"DC", "KT"},
       false},
      {"not served", {Answer({"DC   012", "DC此功能未启用."})}, {"DC"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Send("paybill", data);
    // Passed through std::ref so that the codes are recorded in this object, not in a copy held by
    // std::function.
    FakeGate gate{.codes = {}, .answers = c.answers};
    EXPECT_EQ(SendPayBillDishes(*request_, std::ref(gate)), c.settle);
    EXPECT_EQ(gate.codes, c.codes);
    if (!c.settle) {
      EXPECT_NE(request_->FReplyText.find("<successful>0</successful>"),
                std::string::npos)
          << request_->FReplyText;
    }
  }

  // Without dishes nothing goes before the settlement.
  Send("paybill", "<a>A01</a><b>4</b><c>W1</c><d>R1</d>");
  EXPECT_TRUE(request_->FPayOrderLines.empty());
  // This gate has no answers, so any call would throw; true with no codes shows the early return
  // on an empty FPayOrderLines.
  FakeGate gate;
  EXPECT_TRUE(SendPayBillDishes(*request_, std::ref(gate)));
  EXPECT_TRUE(gate.codes.empty());
}

}  // namespace
}  // namespace gateway::protocol
