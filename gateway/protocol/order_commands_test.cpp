// payadddish, deldish, modifyqty, rebatedish, hasten and movecaip through the
// engine with a fake gate: the exact gate lines of each request and the reply
// built from each kind of answer of the back-end.
#include "gateway/protocol/order_commands.h"

#include <gtest/gtest.h>

#include <cctype>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gateway/data/bound_device_fake.h"
#include "gateway/data/fixed_clock_fake.h"
#include "gateway/data/kouw_mgr.h"
#include "gateway/data/menu_list.h"
#include "gateway/data/mobile_mgr.h"
#include "gateway/data/set_meals.h"
#include "gateway/data/table_file_fake.h"
#include "gateway/data/temp_app_dir_fake.h"
#include "gateway/data/unit_list.h"
#include "gateway/protocol/mime_base64.h"
#include "gateway/protocol/order_key.h"
#include "gateway/protocol/pda_client.h"
#include "platform/core/mutex.h"
#include "platform/text/cp936.h"

namespace gateway::protocol {
namespace {

using platform::text::ToGbk;

// Spells out runs of padding in the expected fixed-width gate lines; Blanks(3) is three spaces.
std::string Blanks(std::size_t count) { return std::string(count, ' '); }

// True when `actual` (GBK) is `expected` (UTF-8) where every "##" of
// `expected` stands for the two digits of today's day in an order key.
bool SameLine(const std::string& expected, const std::string& actual) {
  // Both sides are compared as GBK bytes, so each Chinese character of `expected` counts two
  // bytes, as it does in `actual`.
  const std::string want = ToGbk(expected).bytes();
  // "##" stands for exactly two digits, so a correct line always has the same byte length as
  // `want`.
  if (want.size() != actual.size()) return false;
  for (std::size_t i = 0; i < want.size(); ++i) {
    // With want "##7" and actual "147", i=0 matches "##" against the digits "14", so i jumps to 2
    // and then '7' equals '7'. If a "##" sits over non-digits, the else branch compares '#' with
    // that byte and fails.
    if (want.compare(i, 2, "##") == 0 && i + 1 < actual.size() &&
        std::isdigit(static_cast<unsigned char>(actual[i])) &&
        std::isdigit(static_cast<unsigned char>(actual[i + 1]))) {
      // Together with the loop's own ++i this skips both wildcard bytes.
      ++i;
    } else if (want[i] != actual[i]) {
      return false;
    }
  }
  return true;
}

// The children of the reply's data element ("" for an empty one).
std::string DataOf(const std::string& reply) {
  // Only the first "<data>" and "</data>" count. A self-closing "<data/>", as in the movecaip
  // reply, has neither, so it gives "".
  const std::size_t open = reply.find("<data>");
  const std::size_t close = reply.find("</data>");
  if (open == std::string::npos || close == std::string::npos) return "";
  // 6 is the length of "<data>".
  return reply.substr(open + 6, close - open - 6);
}

// The data of the error reply to `cmd` with `describe`.
std::string ErrorData(std::string_view cmd, std::string_view describe) {
  // Tests compare this text whole with DataOf, so the order of the elements and the empty <code/>
  // must match the engine's error reply exactly.
  return "<error>errorflag</error><ackcommand>" + std::string(cmd) +
         "</ackcommand><successful>0</successful><code/><describe>" +
         std::string(describe) + "</describe>";
}

// A dish line of the menu table as the back-end writes it; `pid` (columns
// 161-172) is the dish's key when given.
std::string DishLine(const char* id, const char* name, const char* price,
                     const char* pid) {
  // Right-aligns the price in 9 columns: "12.50" gets four leading blanks, "2.00" five.
  const std::string aligned =
      std::string(9 - std::string_view(price).size(), ' ') + price;
  // Columns start at 1. The first two characters of the id (for example "01" of "01001") go at
  // column 6, and the key only at 161, which stays empty for the first dish.
  return gateway::data::GbkLine({{1, id},
                                 {6, std::string_view(id).substr(0, 2)},
                                 {8, name},
                                 {28, aligned},
                                 {37, "份"},
                                 {41, "份"},
                                 {45, "0"},
                                 {161, pid}});
}

class OrderCommandsTest : public ::testing::Test {
 protected:
  // The menu table is written before the lists are reloaded, so the menu list, set meals, units
  // and KouwMgr read only this test's two dishes.
  OrderCommandsTest() {
    gateway::data::WriteGbkTable(
        "txt\\菜品表.TXT", {DishLine("01001", "鱼香肉丝", "12.50", ""),
                            DishLine("01002", "米饭", "2.00", "100010001234")});
    gateway::data::SetMenuList(std::make_unique<gateway::data::TMenuList>());
    gateway::data::GetSetMeals().Reload();
    gateway::data::GetUnitList().Reload();
    gateway::data::GetKouwMgr().LoadFromFiles();
    devices_.AddDevice("U1", "", "12");  // display name "012"
    gateway::data::BindAsLoggedIn(devices_, "U1");
  }

  // Request mode: the gate lines (GBK), none when answered locally.
  std::vector<std::string> Send(std::string_view cmd, std::string_view data) {
    // Each Send replaces the previous request, so Answer always works on the request of the latest
    // Send.
    request_.emplace("10.0.0.5");
    // Every request carries seq="1", so gateway-numbered requests in one test are told apart only
    // by their command and data, which go into the fingerprint.
    const std::string text =
        "<?xml version=\"1.0\" encoding=\"GBK\"?><vorlink UID=\"U1\" cmd=\"" +
        std::string(cmd) + "\" seq=\"1\" dev=\"pda\"><data>" +
        std::string(data) + "</data></vorlink>";
    std::vector<std::string> lines;
    // ProcessRequest and the key functions it reaches require the engine's request lock.
    const platform::core::MutexLock lock(engine_.request_lock());
    // When ProcessRequest returns true, no gate lines are collected and the result stays empty;
    // refusals and movecaip take that path.
    if (!engine_.ProcessRequest(*request_, text)) {
      for (const auto& line : request_->FGateRequest) {
        lines.push_back(line.bytes());
      }
    }
    return lines;
  }
  // Reply mode after Send: the back-end's answer (UTF-8 lines) in, the
  // reply's data out.
  std::string Answer(const std::vector<std::string>& lines) {
    // Cleared so the reply holds only this answer, even when Answer runs twice on one request.
    request_->FGateReply.clear();
    for (const std::string& line : lines) {
      // Answers are written in UTF-8 here and converted to GBK, the form the engine parses.
      request_->FGateReply.push_back(ToGbk(line));
    }
    const platform::core::MutexLock lock(engine_.request_lock());
    engine_.ParseGateReply(*request_);
    return DataOf(request_->GetReplyText());
  }

  // Members are built in declaration order: the temp dir before the registry that uses its path,
  // and the lock and registry before the engine that refers to them.
  gateway::data::TempAppDir dir_;
  gateway::data::TMobileMgr devices_{dir_.path().string()};
  platform::core::Mutex request_lock_;
  TPDAClient engine_{request_lock_, devices_, PdaClientSettings{}};
  // Empty until the first Send, which Answer requires.
  std::optional<PdaRequest> request_;
};

// The key holds the running number whole, or the gateway's number for a
// request without one, with the day of the first sending; a number the
// field cannot hold whole is refused, never cut into another's key.
TEST(RequestKeyForTest, HoldsTheNumberWholeOrRefuses) {
  gateway::data::TempAppDir dir;
  // A fixed day 14 makes every expected key start with "14".
  gateway::data::FixedClock clock(2026, 12, 14);
  gateway::data::TMobileMgr devices(dir.path().string(), clock);
  devices.AddDevice("U1", "", "12");
  struct Case {
    const char* code;
    gate::LineKind kind;
    const char* number;
    const char* fingerprint;
    const char* key;
    const char* refusal;  // empty: none
    // The device's count before (0: as it is): a number is within reach of
    // the count, else it is refused before its key.
    std::int32_t count = 0;
  };
  using gate::LineKind;
  // Leading zeros drop, so "0007" keys as "147", and 2341 and 12341 get different keys. With count
  // 1234560, 1234567 fits the 9-wide head field but not the 8-wide dish field, which refuses it
  // while still giving the key. The same fingerprint 5fa0c2 gets G1 twice, and the non-number "x"
  // with a new fingerprint gets G2.
  const Case cases[] = {
      {"DC", LineKind::kHead, "123", "f1", "14123", ""},
      {"DC", LineKind::kHead, "0007", "f1", "147", ""},  // the zeros go
      // One day, two numbers a key of the last four digits took for one.
      {"TC", LineKind::kDish, "2341", "f1", "142341", ""},
      {"TC", LineKind::kDish, "12341", "f1", "1412341", ""},
      {"DC", LineKind::kHead, "1234567", "f1", "141234567", "",
       1234560},  // 9 wide
      {"TC", LineKind::kDish, "1234567", "f1", "141234567",
       "单号 1234567 过大,不能发送.", 1234560},  // 8 wide
      // Far above the device's count: no number it can have reached.
      {"DC", LineKind::kHead, "9999999", "f1", "",
       "单号 9999999 远大于本机的下一单号 1234560,未执行,请重新登录."},
      // No running number: the gateway's, the same for the same request.
      {"ZS", LineKind::kDish, "", "5fa0c2", "14G1", ""},
      {"ZS", LineKind::kDish, "", "5fa0c2", "14G1", ""},
      {"DC", LineKind::kHead, "x", "77aa01", "14G2", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.code) + " " + c.number);
    // The count is set only when a case gives one. Later cases keep the last count, so the 9999999
    // case runs against 1234560, which is the number its refusal text names.
    if (c.count > 0) devices.Items(0).DishCount = c.count;
    const KeyOrRefusal key =
        RequestKeyFor(devices, c.code, c.kind, c.number, c.fingerprint);
    EXPECT_EQ(key.key, c.key);
    // value_or("") makes an empty expected refusal mean that none was given.
    EXPECT_EQ(key.refusal.value_or(""), c.refusal);
  }
}

TEST_F(OrderCommandsTest, RequestsWriteTheirGateLines) {
  struct Case {
    const char* why;
    std::string_view cmd;
    std::string data;
    std::vector<std::string> lines;  // UTF-8, "##" = the day of the key
    std::string summary = {};        // the log summary; empty: not checked
  };
  // 18 blanks for the empty tastes (13) and the 33-37 field (5) between the quantity and the key
  // of every dish line below.
  const std::string dish_tail =
      // 9-14 code, 15-19 qty, 20-32 tastes, 33-37, 38-46 key, 47-55 price,
      // 56-63 unit, 64-133 blank.
      Blanks(13 + 3 + 2);
  // Keys follow the request's running number where there is one: uid 7 of the first row keys all
  // three payadddish lines, and each deldish row is keyed by its n (7, 12345). Otherwise G1..G7
  // are taken in case order, which a fresh fixture per test keeps stable. "1000101" is the 6-wide
  // code "100010" followed by quantity 1 at column 15. Price -1 takes the menu price, written as
  // 12.5 and 2.
  const Case cases[] = {
      {"payadddish by card, eating in: NCard without a pay mode; a dish keyed "
       "by its long PID goes by its GdsCode (cut to 6), the menu price for -1",
       "payadddish",
       "<a>12</a><b>3</b><c>1001</c><cash>100</cash><pay>88.5</pay>"
       "<cardid>8800123</cardid><allkouwei>少盐</allkouwei><eatin>1</eatin>"
       "<detail><r uid=\"7\" gds=\"100010001234\" qty=\"1\" price=\"-1\" "
       "danw=\"份\"/><r uid=\"8\" gds=\"01001\" qty=\"2\" price=\"-1\"/>"
       "</detail>",
       {"DCJZ 012 1",
        "12      U1      100    88.5      3   ##7      NCard   8800123" +
            Blanks(23) + "少盐    ",
        "12      1000101    " + dish_tail + "##7      2        份      " +
            Blanks(70),
        "12      01001 2    " + dish_tail + "##7      12.5     " + Blanks(78)},
       "结账下单12,100010001234米饭,01001鱼香肉丝,"},
      // Without a numbered row the gateway numbers the request (G1, G2 ...
      // in the order of the requests of this test).
      {"payadddish through a pay mode: WXQR pays by WeiXin; buyer, order id "
       "and rebate",
       "payadddish",
       "<a>12</a><b>2</b><pay>50</pay><paymode>WXQR</paymode><buyer>ob</buyer>"
       "<oid>T9</oid><rbt>1.5</rbt><cardid>null</cardid><detail/>",
       {"DCJZ 012", "12      U1      " + Blanks(7) + "50        2   " +
                        "##G1     " + "WeiXin  ob" + Blanks(28) + "T9" +
                        Blanks(28) + "1.5      "}},
      {"payadddish plain: a card id \"null\" and no pay mode",
       "payadddish",
       "<a>12</a><b/><cardid>null</cardid><detail/>",
       {"DCJZ 012", "12      U1      " + Blanks(7 + 10 + 4) + "##G2     " +
                        Blanks(8) + "null" + Blanks(26 + 8)}},
      {"deldish: the desk trimmed, quantities negated in their shortest "
       "form, the reason cut before 鹹 (FB 79), a CR LF blanked, a long "
       "order number held whole in the key",
       "deldish",
       "<a> 12 </a><b/><c>1001</c><d/><e>"
       "<r><s>17</s><n>7</n><m>鱼香肉丝</m><q>2</q>"
       "<dishremark>a上錯菜,太鹹</dishremark></r>"
       "<r><s>18</s><n>12345</n><m>米饭</m><q>0.50</q>"
       "<dishremark>3&#13;&#10;4</dishremark></r></e><seat>A1</seat>",
       {"TC   012",
        "12      17         -2       " + Blanks(5) + "a上錯菜,太 U1      " +
            "##7      A1    ",
        "12      18         -0.5     " + Blanks(5) + "3  4       U1      " +
            "##12345  A1    "},
       "退单鱼香肉丝-2,米饭-0.5,"},
      {"modifyqty: desk, the detail reference in 22, the weight in 8",
       "modifyqty",
       "<a>1001</a><b>12</b><c/><d>0000123</d><e>1.35</e>",
       {"ZLQR 012", "12      0000123" + Blanks(15) + "1.35    "},
       "重量确认"},
      {"rebatedish taking a free dish back: the quantity negated; a GBK desk "
       "cut before 魚 (F4 7E)",
       "rebatedish",
       "<a>1001</a><b>A大厅魚魚</b><c/><d>5</d><e>3</e><seat>2</seat>"
       "<qty>1.5</qty><rollback>true</rollback>",
       {"ZS   012", "A大厅魚 5          -1.5     " + Blanks(5) +
                        "3          U1       2      ##G3     "},
       " 赠送, 菜品编号[5] , 操作员[1001]"},
      {"rebatedish: no quantity gives 0 (the whole line)",
       "rebatedish",
       "<a>1001</a><b>12</b><c/><d>5</d><e/>",
       {"ZS   012", "12      5          0        " + Blanks(5 + 11) + "U1" +
                        Blanks(6 + 1 + 6) + " ##G4     "}},
      {"hasten without a sixth child: one dish, an empty third line",
       "hasten",
       "<a>1001</a><b>5</b><c>12</c><d/><e/>",
       {"CPCC 012", "12      5" + Blanks(17) + " ##G5     ", ""},
       " 通知, 编号[5] , 操作员[1001]"},
      {"hasten with a CR LF in the kind text: blanked in line 3",
       "hasten",
       "<a>1001</a><b>5</b><c>12</c><d/><e/><f>快&#13;&#10;点</f>"
       "<seat>2</seat>",
       {"CPCC 012", "12      5           2      ##G6     ", "快  点"}},
      {"hasten the whole table: desk and uid, the kind text",
       "hasten",
       "<a>1001</a><b>5</b><c>12</c><d/><e/><f>整桌催菜</f>",
       {"ZZCC 012", "12      U1       ##G7     ", "整桌催菜"}},
      {"hasten ticking a dish off",
       "hasten",
       "<a>1001</a><b>5</b><c>12</c><d/><e/><f>划菜</f>",
       {"GT   012", "12      5       "}},
      {"hasten stopping a timed item",
       "hasten",
       "<a>1001</a><b>5</b><c>12</c><d/><e/><f>停品计时</f>",
       {"TPJS 012", "12      5         "}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const std::vector<std::string> lines = Send(c.cmd, c.data);
    // The count is checked first, so a request answered locally fails here with its reply text
    // shown.
    ASSERT_EQ(lines.size(), c.lines.size()) << request_->GetReplyText();
    for (std::size_t i = 0; i < lines.size(); ++i) {
      // On a mismatch both lines are printed in UTF-8, converting the GBK line back.
      EXPECT_TRUE(SameLine(c.lines[i], lines[i]))
          << "line " << i + 1 << "\n  want [" << c.lines[i] << "]\n  got  ["
          << platform::text::FromGbk(platform::text::GbkText(lines[i])) << "]";
    }
    // Summary is checked only where a case gives one.
    if (!c.summary.empty()) {
      EXPECT_EQ(request_->FSummary, c.summary);
    }
  }
}

TEST_F(OrderCommandsTest, AnswersBecomeTheirReplies) {
  const std::string paid_data =
      "<a>12</a><b>2</b><c>1001</c><detail><r uid=\"9\" gds=\"01001\" "
      "qty=\"1\"/></detail>";
  const std::string del_data =
      "<a>12</a><b/><c>1001</c><d/><e><r><s>17</s><n>7</n><m>x</m><q>1</q>"
      "</r></e>";
  const std::string qty_data = "<a>1001</a><b>12</b><c/><d>0000123</d><e>1</e>";
  const std::string rebate_data = "<a>1001</a><b>12</b><c/><d>5</d><e>3</e>";
  const std::string hasten_data = "<a>1001</a><b>5</b><c>12</c><d/><e/>";
  const std::string ticket =
      EncodeBase64(ToGbk("\r\n账单号 B0001\r\n合计 12.5").bytes());
  struct Case {
    const char* why;
    std::string_view cmd;
    std::string data;
    std::vector<std::string> answer;
    std::string want;  // the reply's data
  };
  const Case cases[] = {
      {"payadddish success: the bill, and lines 3 on as the ticket",
       "payadddish",
       paid_data,
       {"DCJZ 012", "点菜成功!", "账单号 B0001", "合计 12.5"},
       "<desk waiter=\"1001\" bill=\"B0001\">12</desk><msg>" + ticket +
           "</msg><print>" + ticket + "</print>"},
      {"payadddish refused: the lines after line feeds",
       "payadddish",
       paid_data,
       {"DCJZ 012", " 12 已汇总,不能修改."},
       ErrorData("payadddish", "\n 12 已汇总,不能修改.")},
      {"payadddish against a back-end that does not handle it",
       "payadddish",
       paid_data,
       {"DCJZ 012", "DCJZ此功能未启用."},
       ErrorData("payadddish", "\nDCJZ此功能未启用.")},
      {"payadddish without a line 2",
       "payadddish",
       paid_data,
       {"DCJZ 012"},
       ErrorData("payadddish", "DCJZ 失败")},
      {"adddish without a line 2",
       "adddish",
       "<a>12</a><detail><r uid=\"9\" gds=\"01001\" qty=\"1\"/></detail>",
       {"DC   012"},
       ErrorData("adddish", "DC 失败")},
      {"deldish success: line 2 as the message, no bill",
       "deldish",
       del_data,
       {"TC   012", "退单成功！"},
       "<desk waiter=\"1001\" bill=\"\">12</desk><msg>退单成功！</msg>"},
      {"deldish refused: the back-end refuses the negated quantity",
       "deldish",
       del_data,
       {"TC   012", "-1 退单数量不正确."},
       ErrorData("deldish", "-1 退单数量不正确.")},
      {"deldish not handled",
       "deldish",
       del_data,
       {"TC   012", "TC此功能未启用."},
       ErrorData("deldish", "TC此功能未启用.")},
      {"deldish without a line 2",
       "deldish",
       del_data,
       {"TC   012"},
       ErrorData("deldish", "TC 失败")},
      {"modifyqty success: judged on every line",
       "modifyqty",
       qty_data,
       {"ZLQR 012", "12", "确认成功"},
       "<waiterid>1001</waiterid><deskid>12</deskid>"},
      {"modifyqty echoed unchanged by the back-end: the summary as message",
       "modifyqty",
       qty_data,
       {"ZLQR 012", "12      0000123"},
       ErrorData("modifyqty", "重量确认12      0000123")},
      {"modifyqty not handled, though a later line says 成功",
       "modifyqty",
       qty_data,
       {"ZLQR 012", "ZLQR此功能未启用.", "成功"},
       ErrorData("modifyqty", "重量确认ZLQR此功能未启用.成功")},
      {"modifyqty without a line 2",
       "modifyqty",
       qty_data,
       {"ZLQR 012"},
       ErrorData("modifyqty", "重量确认")},
      {"rebatedish success",
       "rebatedish",
       rebate_data,
       {"ZS   012", "赠送成功！"},
       "<waiterid>1001</waiterid><deskid>12</deskid>"},
      {"rebatedish refused",
       "rebatedish",
       rebate_data,
       {"ZS   012", "5 流水号未找到."},
       ErrorData("rebatedish", "5 流水号未找到.")},
      {"rebatedish not handled",
       "rebatedish",
       rebate_data,
       {"ZS   012", "ZS此功能未启用."},
       ErrorData("rebatedish", "ZS此功能未启用.")},
      {"rebatedish without a line 2",
       "rebatedish",
       rebate_data,
       {"ZS   012"},
       ErrorData("rebatedish", "ZS 失败")},
      {"hasten one dish: success",
       "hasten",
       hasten_data,
       {"CPCC 012", "催菜成功！"},
       "<waiterid>1001</waiterid><xiaofmxid>5</xiaofmxid>"},
      {"hasten the whole table: 完成 is a success",
       "hasten",
       hasten_data + "<f>整桌</f>",
       {"ZZCC 012", "整桌催菜完成！"},
       "<waiterid>1001</waiterid><xiaofmxid>5</xiaofmxid>"},
      {"hasten ticking off, echoed unchanged: refused",
       "hasten",
       hasten_data + "<f>划菜</f>",
       {"GT   012", "12      5"},
       ErrorData("hasten", "12      5")},
      {"hasten refused",
       "hasten",
       hasten_data,
       {"CPCC 012", "12 未开台,请开台后操作."},
       ErrorData("hasten", "12 未开台,请开台后操作.")},
      {"hasten not handled",
       "hasten",
       hasten_data,
       {"CPCC 012", "CPCC此功能未启用."},
       ErrorData("hasten", "CPCC此功能未启用.")},
      {"hasten stopping a timed item without a line 2",
       "hasten",
       hasten_data + "<f>停品计时</f>",
       {"TPJS 012"},
       ErrorData("hasten", "TPJS 失败")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    // Answer needs the request to have gone to the gate; a request answered locally would leave
    // nothing to parse.
    ASSERT_FALSE(Send(c.cmd, c.data).empty());
    EXPECT_EQ(Answer(c.answer), c.want);
  }
}

TEST_F(OrderCommandsTest, NumbersThatCannotGoAreRefusedAndNothingIsSent) {
  struct Case {
    std::string_view cmd;
    std::string data;
    std::string describe;
  };
  // The valid first row (01002, quantity 1, menu price) comes before the bad row, so the refusal
  // shows that every row is checked, not only the first.
  const auto order = [](std::string_view row) {
    return "<a>A002</a><b/><c>1001</c><d/><detail>"
           "<r uid=\"7\" gds=\"01002\" qty=\"1\" price=\"-1\"/>" +
           std::string(row) + "</detail>";
  };
  // Quantities of 0, 100000 and above, and below zero are refused, as are a price of -100 (only -1
  // means the menu price), a negative addamt or cash, 0 guests, a deldish quantity of 0 or one too
  // large, a negative rebate quantity and a weight of 0.
  const Case cases[] = {
      {"adddish", order("<r uid=\"8\" gds=\"01001\" qty=\"0\"/>"),
       "01001 点菜数量 0.00 错误."},
      {"adddish", order("<r uid=\"8\" gds=\"01001\" qty=\"123456\"/>"),
       "01001 点菜数量 123456.00 错误."},
      {"adddish", order("<r uid=\"8\" gds=\"01001\" qty=\"100000\"/>"),
       "01001 点菜数量 100000.00 错误."},
      {"adddish",
       order("<r uid=\"8\" gds=\"01001\" qty=\"1\" price=\"-100\"/>"),
       "01001 单价 -100 错误."},
      {"adddish", order("<r uid=\"8\" gds=\"01001\" qty=\"1\" addamt=\"-2\"/>"),
       "01001 加价 -2 错误."},
      {"payadddish", "<a>A002</a><b>0</b><detail/>", "人数 0 错误."},
      {"payadddish", "<a>A002</a><b>2</b><cash>-1</cash><detail/>",
       "现金 -1 错误."},
      {"payadddish",
       "<a>A002</a><b>2</b><detail><r uid=\"8\" gds=\"01001\" "
       "qty=\"-3\"/></detail>",
       "01001 点菜数量 -3.00 错误."},
      {"deldish",
       "<a>A002</a><b/><c/><d/><e><r><s>17</s><n>7</n><m>饭</m><q>0</q></r>"
       "</e>",
       "0 退单数量不正确."},
      {"deldish",
       "<a>A002</a><b/><c/><d/><e><r><s>17</s><n>7</n><m>饭</m>"
       "<q>1234567890</q></r></e>",
       "1234567890 退单数量不正确."},
      {"rebatedish", "<a>1001</a><b>12</b><c/><d>5</d><e/><qty>-1</qty>",
       "赠送数量 -1 错误."},
      {"modifyqty", "<a>1001</a><b>12</b><c/><d>0000123</d><e>0</e>",
       "重量 0 错误."},
  };
  // Read once, before any case, so it catches a number taken by any refused request.
  const int expected = devices_.Items(devices_.Locate("U1")).DishCount;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.data);
    // Empty means nothing went to the gate; the refusal is the whole reply.
    EXPECT_TRUE(Send(c.cmd, c.data).empty());
    EXPECT_EQ(DataOf(request_->GetReplyText()), ErrorData(c.cmd, c.describe));
    // No order number of a refused request is taken.
    EXPECT_EQ(devices_.Items(devices_.Locate("U1")).DishCount, expected);
  }
}

TEST_F(OrderCommandsTest, SomeRequestsAreAnsweredLocally) {
  // A blank desk is refused without going to the gate.
  EXPECT_TRUE(
      Send("payadddish", "<a> </a><detail><r uid=\"1\"/></detail>").empty());
  EXPECT_EQ(DataOf(request_->GetReplyText()),
            ErrorData("payadddish", "请重新选择桌台后下单！"));

  // movecaip is acknowledged with ack="0" and empty data, with no gate lines.
  EXPECT_TRUE(
      Send("movecaip", "<a>1</a><b>2</b><c>3</c><d>4</d><e>5</e>").empty());
  EXPECT_TRUE(request_->GetReplyText().ends_with(
      "<vorlink ack=\"0\" cmd=\"movecaip\"><data/></vorlink>"))
      << request_->GetReplyText();
}

TEST_F(OrderCommandsTest, TheDevicesOrderNumbersAreSavedAsTheRequestGoes) {
  devices_.SaveAll();
  // Reads a fresh registry from disk, so it sees only what was saved; -1 when U1 is missing.
  const auto saved_count = [this] {
    gateway::data::TMobileMgr saved(dir_.path().string());
    saved.LoadFromFile();
    const int index = saved.Locate("U1");
    return index < 0 ? -1 : saved.Items(index).DishCount;
  };
  const int before = saved_count();
  ASSERT_GE(before, 0);
  // Below 8, so that 8 afterwards can only come from this test's write.
  ASSERT_LT(before, 8);
  const std::string data =
      "<a>12</a><b/><c/><d/><e><r><s>17</s><n>7</n><m>鱼</m><q>1</q></r></e>";
  // Using running number 7 moves the count to 8, one past it.
  Send("deldish", data);
  // On disk before the back-end answers, whatever it answers: from now on
  // the gateway counts the number as used.
  EXPECT_EQ(saved_count(), 8);
  // A refusal from the back-end does not take the number back on disk.
  Answer({"TC   012", "-1 退单数量不正确."});
  EXPECT_EQ(saved_count(), 8);
  // A number the device used meanwhile goes to disk with the success.
  Send("deldish", data);
  // U1 must be entry 0, the device whose in-memory count CheckOrderNumber("9") moves on.
  ASSERT_EQ(devices_.Locate("U1"), 0);
  ASSERT_TRUE(devices_.CheckOrderNumber("9"));
  Answer({"TC   012", "退单成功！"});
  // The same data again is a re-send of 7, yet the success writes the count of 10 left by number
  // 9.
  EXPECT_EQ(saved_count(), 10);
}

}  // namespace
}  // namespace gateway::protocol
