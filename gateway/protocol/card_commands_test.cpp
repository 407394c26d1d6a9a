// The member-card commands through the engine with a fake gate: the exact
// gate lines of each request and the reply built from each kind of answer,
// "此功能未启用." above all, which must never read as a card or a payment.
#include "gateway/protocol/card_commands.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gateway/data/table_file_fake.h"
#include "gateway/protocol/handheld_engine_fake.h"
#include "gateway/protocol/mime_base64.h"

namespace gateway::protocol {
namespace {

using gateway::data::GbkLine;
using testing::Blanks;
using testing::ErrorData;
using testing::G;

// The second child (`b`) is the desk, the fourth (`d`) the card with its kind and the handheld's
// uid, and the fifth (`e`) the holder.
constexpr const char* kOpen =
    "<a>1001</a><b>A0012</b><c/><d cardno=\"88000123\" type=\"金卡\" "
    "uid=\"31\"/><e name=\"张三\" tel=\"13800138000\" sex=\"男\" "
    "ident=\"110101199001011234\" birthday=\"1990-01-01\"/>";
// The `d` uid "31" goes as order_uid after the session's "U1".
constexpr const char* kRefund =
    "<a>1001</a><b>A0012</b><c/><d cardno=\"88000123\" uid=\"31\"/>";
// The desk "大厅0012" is 8 bytes in GBK and exactly fills the 8-byte desk field, so the expected
// line shows it with no padding.
constexpr const char* kRecharge =
    "<a>1001</a><b>大厅0012</b><c/><d cardno=\"88000123\" recharge=\"50.00\" "
    "uid=\"31\"/><e type=\"WeiXin\" pay=\"48.50\" from=\"微信用户\" "
    "oid=\"4200001234\"/>";
// debit="true" makes cardjies send a third line "0" and log " 扣款:".
constexpr const char* kDebit =
    "<a>1001</a><b>A012</b><c/><d cardno=\"88000123\" jine=\"12.50\" "
    "uid=\"31\" debit=\"true\"/>";
// An empty ordernum keeps the plain ZTDK header. `c` comes back as xiaofid, and the password must
// never reach the log.
constexpr const char* kRead =
    "<a>1001</a><b>A0012</b><c>X77</c><cardid>88000123</cardid>"
    "<pass>654321</pass><ordernum/><balance>100</balance>";

// The engine's error reply puts a blank after the first 40 GBK bytes of a
// longer message; the expected messages below show it.
class CardCommandsTest : public testing::HandheldEngineTest {};

TEST_F(CardCommandsTest, RequestsWriteTheirGateLines) {
  struct Case {
    const char* why;
    const char* cmd;
    std::string data;
    std::vector<std::string> want;
    std::string summary;
  };
  // Field widths traced from the first case: the card is 8 digits plus 12 blanks (20 bytes), the
  // kind "金卡" is 4 GBK bytes plus 8 blanks (12), and desk and uid take 8 each. In the "abc" case
  // the amount goes as "0", so the summary reads "会员卡:8 充值:08", the 0 followed directly by card 8.
  const Case cases[] = {
      {"cardopen: card, kind, desk, uid; the holder on line 3",
       "cardopen",
       kOpen,
       {"HYKK 012",
        "88000123" + Blanks(12) + G("金卡") + Blanks(8) + "A0012   U1      ",
        G("张三") + Blanks(16) + G("男") + "  13800138000    " +
            "110101199001011234    1990-01-01 "},
       "会员卡:88000123 开卡88000123"},
      {"cardrefund: desk, card, uid, the handheld's number",
       "cardrefund",
       kRefund,
       {"HYTK 012",
        "A0012   88000123" + Blanks(12) + "U1      31" + Blanks(12)},
       "会员卡:88000123 退卡88000123"},
      {"recharge: 50.00 goes as 50, the paid 48.5",
       "recharge",
       kRecharge,
       {"HYCZ 012",
        G("大厅0012") + "88000123" + Blanks(12) + "50       U1      31" +
            Blanks(15),
        "WeiXin   48.5     " + G("微信用户") + Blanks(22) + "4200001234" +
            Blanks(20)},
       "会员卡:88000123 充值:5088000123"},
      {"recharge: an amount that is no number goes as 0",
       "recharge",
       "<a/><b>A012</b><c/><d cardno=\"8\" recharge=\"abc\"/><e/>",
       {"HYCZ 012", "A012    8" + Blanks(19) + "0        U1     " + Blanks(18),
        "         0" + Blanks(68)},
       "会员卡:8 充值:08"},
      {"cardjies debit: line 3 is 0",
       "cardjies",
       kDebit,
       {"HYJZ 012",
        "A012    88000123" + Blanks(12) + "12.5     U1     " + " 31" +
            Blanks(15),
        "0"},
       "会员卡:88000123 扣款:12.5"},
      {"cardjies refund: line 3 is 1",
       "cardjies",
       "<a/><b>A012</b><c/><d cardno=\"8\" jine=\"3\" debit=\"false\"/>",
       {"HYJZ 012", "A012    8" + Blanks(19) + "3        U1     " + Blanks(18),
        "1"},
       "会员卡:8 退款:3"},
      {"cardjies without debit: no line 3, logged as a debit",
       "cardjies",
       "<a/><b>A012</b><c/><d cardno=\"8\" jine=\"3\"/>",
       {"HYJZ 012", "A012    8" + Blanks(19) + "3        U1     " + Blanks(18)},
       "会员卡:8 扣款:3"},
      {"cardxiaof: the password alone on line 3; the log never shows it",
       "cardxiaof",
       kRead,
       {"ZTDK 012",
        "A0012   88000123" + Blanks(12) + "U1      " + Blanks(14) + "100      ",
        "654321    "},
       "桌台:A0012  读卡:88000123"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const std::vector<std::string> lines = Send(c.cmd, c.data);
    EXPECT_EQ(lines, c.want);
    // Checks the whole summary left by the request half, so the cardxiaof case also proves the
    // password stays out of it.
    EXPECT_EQ(request_->FSummary, c.summary);
  }
}

TEST_F(CardCommandsTest, ACardThatNeedsItsPasswordSaysSoOnLineThree) {
  // Sets CardNeedPwd=1 in [KESTRIM], the key BuildCardXiaofRequest reads through its settings
  // snapshot.
  gateway::data::WriteTableBytes("zqkvr.ini", "[KESTRIM]\r\nCardNeedPwd=1\r\n");
  const std::vector<std::string> lines = Send("cardxiaof", kRead);
  ASSERT_EQ(lines.size(), 3u);
  // The password padded to 10 bytes, then the " 1" flag: six digits, five blanks and "1".
  EXPECT_EQ(lines[2], "654321     1");
}

// A card record of a HYKK answer: id 1-20, balance 21-29, kind 30-39,
// holder 40-59.
std::string OpenRecord() {
  return GbkLine({{1, "88000123"}, {21, "100"}, {30, "金卡"}, {40, "张三"}});
}
// Of a HYCZ answer: id 1-20, balance 30-38, kind 39-48, holder 49-68.
std::string RechargeRecord() {
  // Columns 21-29 stay blank because a HYCZ record's balance sits at 30-38; a value placed at 21
  // would never reach jine.
  return GbkLine({{1, "88000123"}, {30, "150"}, {39, "金卡"}, {49, "张三"}});
}

TEST_F(CardCommandsTest, AnswersBecomeTheirRepliesAndRefusalsStayRefusals) {
  const std::string ticket = EncodeBase64(G("充值 50\r\n余额 150\r\n"));
  // Each refusal case hits one check: the not-enabled text, a failure word, a lone header line
  // (expected message "HYKK 失败"), or 无…权限 without a failure word. The cardjies refusals expect the
  // request's text in front of the answer, because that handler appends rather than replaces.
  CheckAnswers({
      {"cardopen: the card and the ticket",
       "cardopen",
       kOpen,
       {"HYKK 012", OpenRecord(), G("充值 50"), G("余额 150")},
       "<card id=\"88000123\" jine=\"100\" type=\"金卡\" cust=\"张三\"/><msg>" +
           ticket + "</msg><print>" + ticket + "</print>"},
      {"cardopen against this back-end: no card, no ticket",
       "cardopen",
       kOpen,
       {"HYKK 012", G("HYKK此功能未启用.")},
       ErrorData("cardopen", "HYKK此功能未启用.")},
      {"cardopen refused with a failure word",
       "cardopen",
       kOpen,
       {"HYKK 012", G("开卡失败,卡号已存在")},
       ErrorData("cardopen", "开卡失败,卡号已存在")},
      {"cardopen without a line 2",
       "cardopen",
       kOpen,
       {"HYKK 012"},
       ErrorData("cardopen", "HYKK 失败")},
      {"cardrefund: the ticket",
       "cardrefund",
       kRefund,
       {"HYTK 012", G("退卡成功"), G("充值 50"), G("余额 150")},
       "<msg>" + ticket + "</msg><print>" + ticket + "</print>"},
      {"cardrefund: no right, in words without a failure word",
       "cardrefund",
       kRefund,
       {"HYTK 012", G("1001 无退卡权限")},
       ErrorData("cardrefund", "1001 无退卡权限")},
      {"cardrefund against this back-end",
       "cardrefund",
       kRefund,
       {"HYTK 012", G("HYTK此功能未启用.")},
       ErrorData("cardrefund", "HYTK此功能未启用.")},
      {"recharge: the card with its new balance",
       "recharge",
       kRecharge,
       {"HYCZ 012", RechargeRecord(), G("充值 50"), G("余额 150")},
       "<card id=\"88000123\" cardtype=\"1\" jine=\"150\" type=\"金卡\" "
       "cust=\"张三\"/><msg>" +
           ticket + "</msg><print>" + ticket + "</print>"},
      {"recharge against this back-end: no top-up is reported",
       "recharge",
       kRecharge,
       {"HYCZ 012", G("HYCZ此功能未启用.")},
       ErrorData("recharge", "HYCZ此功能未启用.")},
      {"recharge refused",
       "recharge",
       kRecharge,
       {"HYCZ 012", G("充值错误:卡已挂失")},
       ErrorData("recharge", "充值错误:卡已挂失")},
      {"cardjies: an empty msg, the ticket after line ends",
       "cardjies",
       kDebit,
       {"HYJZ 012", G("扣款成功"), G("扣款 12.5")},
       "<msg/><print>" + EncodeBase64(G("\r\n扣款 12.5")) + "</print>"},
      {"cardjies against this back-end: the request's text and the answer",
       "cardjies",
       kDebit,
       {"HYJZ 012", G("HYJZ此功能未启用.")},
       ErrorData("cardjies", "会员卡:88000123 扣款:12.5HYJZ此功能未启 用.")},
      {"cardjies refused",
       "cardjies",
       kDebit,
       {"HYJZ 012", G("余额不足,扣款失败")},
       ErrorData("cardjies", "会员卡:88000123 扣款:12.5余额不足,扣款失 败")},
  });
}

TEST_F(CardCommandsTest, ACardReadAtTheTableGivesTheCardAndTheBill) {
  // The bill columns that BuildCardXiaofReply cuts: table at 1, amt at 9, rbtamt at 18 and jine at
  // 27.
  const std::string bill =
      GbkLine({{1, "A0012"}, {9, "120"}, {18, "10"}, {27, "110"}});
  // An empty `b`, so the reply adds deskid from the bill's "A0012".
  const std::string no_table =
      "<a>1001</a><b/><c>X77</c><cardid>88000123</cardid><pass>654321</pass>";
  struct Case {
    const char* why;
    std::string data;
    std::vector<std::string> answer;  // GBK lines
    std::string want;
  };
  // State "2" at column 60 yields newcard. The narrow id "8800012" is 7 bytes, under 15. A
  // three-line answer is too short, "abc" at 21 fits neither layout, and state "3" yields 未制卡.
  const Case cases[] = {
      {"wide record, a new card, the table from the bill line",
       no_table,
       {"ZTDK 012", "0", bill,
        GbkLine({{1, "88000123"},
                 {21, "100"},
                 {30, "金卡"},
                 {40, "张三"},
                 {60, "2"},
                 {70, "8"}})},
       "<card id=\"88000123\" cardtype=\"1\" jine=\"100\" type=\"金卡\" "
       "cust=\"张三\" bonus=\"8\" newcard=\"1\" aid=\"\"/><jies "
       "xiaofid=\"X77\" "
       "amt=\"120\" rbt=\"\" rbtamt=\"10\" jine=\"110\"/><stat>0</stat>"
       "<deskid>A0012</deskid>"},
      {"narrow record, the table given",
       kRead,
       {"ZTDK 012", "0", bill,
        GbkLine({{1, "8800012"},
                 {16, "100"},
                 {25, "银卡"},
                 {35, "李四"},
                 {55, "1"},
                 {65, "0"}})},
       "<card id=\"8800012\" cardtype=\"1\" jine=\"100\" type=\"银卡\" "
       "cust=\"李四\" bonus=\"0\" aid=\"\"/><jies xiaofid=\"X77\" amt=\"120\" "
       "rbt=\"\" rbtamt=\"10\" jine=\"110\"/><stat>0</stat>"},
      {"a status digit of 1 to 3 refuses with the rest of line 2",
       kRead,
       {"ZTDK 012", G("2 卡已挂失 ")},
       ErrorData("cardxiaof", "卡已挂失")},
      {"against this back-end",
       kRead,
       {"ZTDK 012", G("ZTDK此功能未启用.")},
       ErrorData("cardxiaof", "ZTDK此功能未启用.")},
      {"too short for a card record",
       kRead,
       {"ZTDK 012", "0", bill},
       ErrorData("cardxiaof", "0" + bill)},
      {"a record in neither layout",
       kRead,
       {"ZTDK 012", "0", bill, GbkLine({{1, "88000123"}, {21, "abc"}})},
       ErrorData("cardxiaof",
                 "桌台:A0012  读卡:88000123 读卡出现错误， 请检查日志！")},
      {"a card not yet made",
       kRead,
       {"ZTDK 012", "0", bill,
        GbkLine({{1, "88000123"}, {21, "0"}, {60, "3"}})},
       ErrorData("cardxiaof", "桌台:A0012  读卡:88000123余额:0 未制卡！ ")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    Send("cardxiaof", c.data);
    EXPECT_EQ(AnswerGbk(c.answer), c.want);
    // Every case, refusals included, must keep the password "654321" out of the summary.
    EXPECT_EQ(request_->FSummary.find("654321"), std::string::npos);
  }
}

}  // namespace
}  // namespace gateway::protocol
