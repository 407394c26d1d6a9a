// The coupon and QR-cancel commands against a scripted cloud-pay library, and
// the redemption through the gate.
#include "gateway/protocol/coupon_commands.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "gateway/protocol/handheld_engine_fake.h"
#include "tests/build_tree.h"

namespace gateway::protocol {
namespace {

using testing::Blanks;
using testing::ErrorData;
using testing::G;

// Copies the scripted library into the engine's directory as libCpApi.so; each test then steers it
// with QV_CP_ANSWER and reads the call it received from QV_CP_CALL.
class CouponCommandsTest : public testing::HandheldEngineTest {
 protected:
  CouponCommandsTest() {
    std::filesystem::copy_file(QV_CP_API_SCRIPT, dir_.path() / "libCpApi.so");
  }
  // Both variables are cleared so that no answer or call leaks into a later test.
  ~CouponCommandsTest() override {
    ::unsetenv("QV_CP_ANSWER");
    ::unsetenv("QV_CP_CALL");
  }
  // The reply's data to `cmd` when the library answers `answer`.
  std::string Ask(std::string_view cmd, std::string_view data,
                  const std::string& answer) {
    ::setenv("QV_CP_ANSWER", answer.c_str(), 1);
    ::unsetenv("QV_CP_CALL");
    // QV_CP_CALL is cleared just before the command, so a command that never reaches the library
    // leaves LastCall empty.
    return Local(cmd, data);
  }
  static std::string LastCall() {
    const char* call = std::getenv("QV_CP_CALL");
    return call != nullptr ? call : "";
  }
};

// The library's answer, the reply data the handheld should get, and the log summary expected
// afterwards.
struct AnswerCase {
  std::string answer;
  std::string want;
  std::string summary;
};

TEST_F(CouponCommandsTest, CouponCheckReadsTheCoupon) {
  const std::string failed = ErrorData("co_check", "查询失败！");
  // An empty answer, text that is not JSON and an object without status all give the same failure;
  // only the last two add the raw answer to the summary.
  const AnswerCase cases[] = {
      {"", failed, "查询消费券, 桌台[A01]"},
      {"not json", failed, "查询消费券, 桌台[A01]not json"},
      {R"({"info":"x"})", failed, R"(查询消费券, 桌台[A01]{"info":"x"})"},
      {R"({"status":0,"info":"已过期"})", ErrorData("co_check", "已过期"),
       "查询消费券, 桌台[A01]已过期"},
      {R"({"status":1,"cono":"C1","name":"满百减十","vdate":"2026-12-31",)"
       R"("cash":10,"time":"3","store":"S1","requireamt":"100"})",
       R"(<coupon no="C1" name="满百减十" vdate="2026-12-31" cash="10" )"
       R"(time="3" store="S1" requireamt="100"/>)",
       "查询消费券, 桌台[A01] 名称:满百减十 金额:10"},
  };
  for (const AnswerCase& c : cases) {
    SCOPED_TRACE(c.answer);
    EXPECT_EQ(Ask("co_check", "<w/><desk>A01</desk><co>C1</co><type>1</type>",
                  c.answer),
              c.want);
    // The parameters follow the pairs' order, whatever the answer.
    EXPECT_EQ(LastCall(), "co_check?no=C1&type=1");
    EXPECT_EQ(request_->FSummary, c.summary);
  }
}

TEST_F(CouponCommandsTest, CouponCutReportsTheLibrarysAnswer) {
  // {"info":"?"} has no status, so co_cut answers with empty data rather than an error.
  const AnswerCase cases[] = {
      {"", ErrorData("co_cut", "核销失败！"), "核销优惠券, [A01]"},
      {R"({"info":"?"})", "", "核销优惠券, [A01]"},
      {R"({"status":1,"cash":"10","info":"核销成功"})",
       R"(<coupon status="1" cash="10" info="核销成功"/>)",
       "核销优惠券, [A01]核销成功 金额:10"},
      {R"({"status":0,"cash":"10","info":"已使用"})",
       R"(<coupon status="0" info="已使用"/>)",
       "核销优惠券, [A01]已使用 金额:10"},
  };
  for (const AnswerCase& c : cases) {
    SCOPED_TRACE(c.answer);
    EXPECT_EQ(Ask("co_cut",
                  "<w>E01</w><desk>A01</desk><bill>B9</bill><co>C1</co>"
                  "<type>1</type>",
                  c.answer),
              c.want);
    EXPECT_EQ(LastCall(), "co_cut?no=C1&type=1&bn=B9&op=E01");
    EXPECT_EQ(request_->FSummary, c.summary);
  }
}

TEST_F(CouponCommandsTest, ClosePayCancelsThePayOrder) {
  const std::string tail = "<buyer> </buyer><oid> </oid><msg>1</msg>";
  struct Case {
    const char* qrtype;
    std::string answer;
    std::string status;
    const char* kind;
    std::string summary_tail;
  };
  // The tests expect the pay mode from qrtype (ALIQR "3 ", WXQR "2 ", any other "0 "), status 1
  // kept, status 2 reported as 0, and an empty status when there is no usable answer; JSON that
  // cannot be parsed adds " json解析故障-" and the text to the summary.
  const Case cases[] = {
      {"ALIQR", R"({"status":1,"info":"已取消"})", "<status>1</status>", "3 ",
       "已取消"},
      {"WXQR", R"({"status":2,"info":"no"})", "<status>0</status>", "2 ", ""},
      {"", "", "<status/>", "0 ", ""},
      {"X", R"({"info":"no"})", "<status/>", "0 ", ""},
      {"WXQR", "cut{", "<status/>", "2 ", " json解析故障-cut{"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    EXPECT_EQ(Ask("closepay",
                  "<w/><desk>A01</desk><aligoodid>QA</aligoodid>"
                  "<wxgoodid>QW</wxgoodid><qrtype>" +
                      std::string(c.qrtype) + "</qrtype>",
                  c.answer),
              c.status + "<PayMode>" + c.kind + "</PayMode>" + tail);
    // aligoodid is the one cancelled whenever it is present, even for qrtype WXQR.
    EXPECT_EQ(LastCall(), "cash_cancel_pay?payid=QA");
    EXPECT_EQ(request_->FSummary, "取消支付,A01" + c.summary_tail);
  }
  // Without aligoodid the wxgoodid is used.
  Ask("closepay", "<w/><desk>A01</desk><wxgoodid>QW</wxgoodid>", "");
  EXPECT_EQ(LastCall(), "cash_cancel_pay?payid=QW");
}

TEST_F(CouponCommandsTest, NoValueAddsAParameterOfItsOwn) {
  struct Case {
    const char* cmd;
    const char* data;
    std::string want;
  };
  const Case cases[] = {
      {"co_check", "<w/><desk>A01</desk><co>C1&amp;bn=9</co><type>1</type>",
       ErrorData("co_check", "查询失败！")},
      {"co_cut", "<w>a=b</w><desk>A01</desk><bill>B9</bill><co>C1</co>",
       ErrorData("co_cut", "核销失败！")},
      {"closepay", "<w/><desk>A01</desk><aligoodid>Q&amp;x=1</aligoodid>",
       ErrorData("closepay", "取消支付,A01 支付单号不正确")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.data);
    // The library would answer status 1, so each failure here can only come from the refused
    // parameter.
    EXPECT_EQ(Ask(c.cmd, c.data, R"({"status":1})"), c.want);
    EXPECT_EQ(LastCall(), "");  // the library was never called
  }
}

TEST_F(CouponCommandsTest, HexiaoGoesThroughTheGate) {
  // Send returns the gate lines built in the first phase; Answer feeds the gate's lines to the
  // second.
  const std::vector<std::string> lines =
      Send("hexiao",
           "<w>E01</w><desk>A01</desk><param1>P-1</param1>"
           "<param2>券C1</param2>");
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "HEX  012", "A01" + Blanks(5) + "P-1", G("券C1")}));
  EXPECT_EQ(Answer({"HEX", "核销成功"}),
            "<waiterid>E01</waiterid><deskid>A01</deskid>");
  // Without param1 the head line carries only the desk; the failure's message is the whole summary
  // plus the answer text.
  Send("hexiao", "<w>E01</w><desk>A01</desk><param2>C1</param2>");
  EXPECT_EQ(
      Answer({"HEX", "HEX此功能未启用."}),
      ErrorData("hexiao", " 核销, 操作员[E01], 核销[C1]HEX此功能未 启用."));
}

}  // namespace
}  // namespace gateway::protocol
