// deskstate and opendesk through the engine with a fake gate: the ZZSX and KT
// lines written, the desk states read from the answer or the desk-state
// table, and the refusals.
#include "gateway/protocol/desk_state_command.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "gateway/data/bound_device_fake.h"
#include "gateway/data/mobile_mgr.h"
#include "gateway/data/table_file_fake.h"
#include "gateway/data/temp_app_dir_fake.h"
#include "gateway/data/zuot_list.h"
#include "gateway/protocol/pda_client.h"
#include "platform/core/mutex.h"
#include "platform/text/cp936.h"

namespace gateway::protocol {
namespace {

using gateway::data::GbkLine;
using gateway::data::GetZuotList;
using gateway::data::SetZuotState;
using gateway::data::TZuotList;

// Returns the text between the first "<data>" and the first "</data>" (6 is the length of
// "<data>"), or an empty string when either is missing.
std::string DataOf(const std::string& reply) {
  const std::size_t open = reply.find("<data>");
  const std::size_t close = reply.find("</data>");
  if (open == std::string::npos || close == std::string::npos) return "";
  return reply.substr(open + 6, close - open - 6);
}

// "absent" separates a desk missing from the room list from one whose state is empty.
std::string StateOf(std::string_view desk) {
  const TZuotList& rooms = GetZuotList();
  const int index = rooms.IndexOfCode(desk);
  return index < 0 ? "absent" : rooms.Items(index).State;
}

class DeskCommandsTest : public ::testing::Test {
 protected:
  DeskCommandsTest() {
    devices_.AddDevice("U1", "", "12");  // display name "012"
    gateway::data::BindAsLoggedIn(devices_, "U1");
    // Room codes are stored as written, some padded to four digits ("0012", "0020") and some not
    // ("13"), so the tests reach both the direct and the padded lookup.
    gateway::data::WriteTable(
        "txt\\包房名称表.TXT",
        {"0012大厅12", "13  大厅13", "14  大厅14", "15  大厅15", "16  大厅16",
         "17  大厅17", "0020大厅20"});
    // Reloads so the shared room list reflects the table just written.
    GetZuotList().Reload();
  }

  // Request mode; the gate lines as UTF-8, none when answered at once.
  std::vector<std::string> Send(std::string_view cmd, std::string_view data,
                                std::string_view uid = "U1") {
    // Each call starts a new request; Answer then acts on the latest one, so Send must come first.
    request_.emplace("10.0.0.5");
    const std::string text =
        "<?xml version=\"1.0\" encoding=\"GBK\"?><vorlink UID=\"" +
        std::string(uid) + "\" cmd=\"" + std::string(cmd) +
        "\" seq=\"1\" dev=\"pda\"><data>" + std::string(data) +
        "</data></vorlink>";
    std::vector<std::string> lines;
    // The engine's handlers require the request lock to be held.
    const platform::core::MutexLock lock(engine_.request_lock());
    // False means the request waits for the gate, so its lines are returned; true means it was
    // answered at once and no lines are returned.
    if (!engine_.ProcessRequest(*request_, text)) {
      for (const auto& line : request_->FGateRequest) {
        lines.push_back(platform::text::FromGbk(line));
      }
    }
    return lines;
  }
  // Reply mode with the back-end's answer (GBK lines).
  std::string Answer(const std::vector<std::string>& gbk_lines) {
    // Replaces any earlier answer, so one request can be answered only by the lines given here.
    request_->FGateReply.clear();
    for (const std::string& line : gbk_lines) {
      request_->FGateReply.push_back(platform::text::GbkText(line));
    }
    const platform::core::MutexLock lock(engine_.request_lock());
    engine_.ParseGateReply(*request_);
    return request_->GetReplyText();
  }
  static std::string Gbk(std::string_view utf8) {
    return platform::text::ToGbk(utf8).bytes();
  }

  // Declaration order matters: the directory exists before the device manager, and the lock and
  // manager exist before the engine that takes them.
  gateway::data::TempAppDir dir_;
  gateway::data::TMobileMgr devices_{dir_.path().string()};
  platform::core::Mutex request_lock_;
  TPDAClient engine_{request_lock_, devices_, PdaClientSettings{}};
  std::optional<PdaRequest> request_;
};

TEST_F(DeskCommandsTest, DeskStateAsksTheBackEndWithZzsx) {
  EXPECT_EQ(Send("deskstate", "<a/><b/>"),
            (std::vector<std::string>{"ZZSX 012", "ZMTU1"}));
  EXPECT_EQ(request_->FExpectedGateCode, "ZZSX");
  EXPECT_EQ(request_->FSummary, "桌台状态刷新");
  // The last seven characters of the uid; a control byte never reaches the
  // line.
  devices_.AddDevice(
      "AB1234\x01"
      "67",
      "", "13");
  gateway::data::BindAsLoggedIn(devices_,
                                "AB1234\x01"
                                "67");
  // The XML reference &#1; decodes to byte 1; the last seven characters "1234\x0167" reach the
  // line with that byte blanked.
  EXPECT_EQ(Send("deskstate", "", "AB1234&#1;67")[1], "ZMT1234 67");
}

TEST_F(DeskCommandsTest, DeskStateListsTheDesksThatAreNotFree) {
  const std::string summary = "总台数7 开台4 预定1 空闲1 合计金额 1234.00";
  // Desk 17 is not in the answer below, so this state must be cleared by the refresh.
  SetZuotState("17", "6");  // no longer listed: cleared
  Send("deskstate", "");
  // After the code line and the summary line, each line covers one rule: padded lookup, state code
  // and fields, free, missing word, unknown word, unknown desk, fixed columns, and a late summary.
  const std::string reply = Answer({
      "ZZSX 012", Gbk(summary),
      Gbk("12  开台"),  // 12, found as 0012
      GbkLine({{1, "13"},
               {5, "预定"},
               {15, "05"},      // the state code replaces f2
               {17, "3"},       // f7
               {22, "张三"},    // f6
               {42, "1830"}}),  // f9
      GbkLine({{1, "14"}, {5, "空闲"}, {15, "07"}}),  // free: no element
      "15",                                           // no state word: taken
      Gbk("16  清洁中"),                              // another word: taken
      Gbk("99  开台"),                                // not a desk of the list
      Gbk("0020开台"),                                // no blank: columns 1-4
      Gbk(summary),  // a third line is a desk line (and no desk)
  });
  // Elements follow the answer's order; desk 14 (free) has none, and only the unrecognised words
  // of 15 and 16 carry f8.
  EXPECT_EQ(DataOf(reply),
            "<desk f1=\"0012\" f2=\"6\" f3=\"0012\" f6=\"\" f7=\"\" f9=\"\"/>"
            "<desk f1=\"13\" f2=\"05\" f3=\"13\" f6=\"张三\" f7=\"3\" "
            "f9=\"1830\"/>"
            "<desk f1=\"15\" f2=\"6\" f3=\"15\" f6=\"\" f7=\"\" f8=\"\" "
            "f9=\"\"/>"
            "<desk f1=\"16\" f2=\"6\" f3=\"16\" f6=\"\" f7=\"\" f8=\"清洁中\" "
            "f9=\"\"/>"
            "<desk f1=\"0020\" f2=\"6\" f3=\"0020\" f6=\"\" f7=\"\" f9=\"\"/>"
            "<ScaleMid>1</ScaleMid><ScaleLarge>1</ScaleLarge><msg>" +
                summary + "</msg>");
  EXPECT_NE(reply.find("<vorlink ack=\"0\" cmd=\"deskstate\">"),
            std::string::npos);
  EXPECT_EQ(request_->FSummary, "刷新");
  // 14 is stored as free ("3") without an element; 17 was cleared to an empty state.
  const struct {
    const char* desk;
    const char* state;
  } states[] = {{"0012", "6"}, {"13", "4"}, {"14", "3"},  {"15", "6"},
                {"16", "6"},   {"17", ""},  {"0020", "6"}};
  for (const auto& s : states) {
    SCOPED_TRACE(s.desk);
    EXPECT_EQ(StateOf(s.desk), s.state);
  }
}

// With the table written, no gate lines are sent and the reply is built at once from the table.
TEST_F(DeskCommandsTest, DeskStateTableIsReadLocally) {
  gateway::data::WriteTable("txt\\餐台状态表.TXT", {"13  预订", "14  开台"});
  EXPECT_TRUE(Send("deskstate", "").empty());
  EXPECT_EQ(DataOf(request_->GetReplyText()),
            "<desk f1=\"13\" f2=\"4\" f3=\"13\" f6=\"\" f7=\"\" f9=\"\"/>"
            "<desk f1=\"14\" f2=\"6\" f3=\"14\" f6=\"\" f7=\"\" f9=\"\"/>"
            "<ScaleMid>1</ScaleMid><ScaleLarge>1</ScaleLarge>");
  EXPECT_EQ(StateOf("13"), "4");
}

// A back-end without the command, or with its database down, does not know
// the desks' states: its answer is no list of all desks free.
TEST_F(DeskCommandsTest, DeskStateOfABackEndThatCannotTellIsARefusal) {
  // One not-enabled answer and one failure answer; each must give the error reply.
  for (const char* line2 :
       {"ZZSX此功能未启用.", "桌台刷新失败,数据库未连接,请稍后再操作."}) {
    SCOPED_TRACE(line2);
    // Set before each pass so a cleared or overwritten state would show.
    SetZuotState("13", "6");
    Send("deskstate", "");
    const std::string reply = Answer({"ZZSX 012", Gbk(line2)});
    EXPECT_NE(reply.find("<error>errorflag</error>"), std::string::npos)
        << reply;
    EXPECT_NE(reply.find(std::string("<describe>") + line2 + "</describe>"),
              std::string::npos)
        << reply;
    EXPECT_EQ(StateOf("13"), "6");  // the states are not taken as all free
  }
}

TEST_F(DeskCommandsTest, OpenDeskSendsAndAnswersTheDeskAtItsGateWidth) {
  // The desk " 123456 " comes out as "12345" in the line, the summary and the reply, followed by
  // the guest count 3.
  const auto lines = Send("opendesk", "<a/><b><d> 123456 </d><r>3</r></b>");
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[1].substr(0, 8), "123453  ");
  EXPECT_EQ(request_->FSummary, "开台12345");
  const std::string reply = Answer({"KT   012", Gbk("开台成功!")});
  EXPECT_NE(reply.find("<consumeid>12345</consumeid><deskid>12345</deskid>"
                       "<rens>3</rens><waiterid/>"),
            std::string::npos)
      << reply;
}

// Each case is refused without gate lines: zero, negative, empty and 1000 guests, and a negative
// male count.
TEST_F(DeskCommandsTest, OpenDeskRefusesGuestCountsThatCannotGo) {
  struct Case {
    std::string data;
    const char* describe;
  };
  const Case cases[] = {
      {"<a/><b><d>12</d><g>0</g><w>1001</w></b>", "12 人数 0 错误."},
      {"<a/><b><d>12</d><g>-2</g><w>1001</w></b>", "12 人数 -2 错误."},
      {"<a/><b><d>12</d><g></g><w>1001</w></b>", "12 人数 空 错误."},
      {"<a/><b><d>12</d><g>1000</g><w>1001</w></b>", "12 人数 1000 错误."},
      {"<a/><b><d>12</d><g>2</g><w>1001</w></b><male>-1</male>",
       "12 男宾人数 -1 错误."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.data);
    EXPECT_TRUE(Send("opendesk", c.data).empty());
    EXPECT_NE(request_->GetReplyText().find(
                  "<describe>" + std::string(c.describe) + "</describe>"),
              std::string::npos)
        << request_->GetReplyText();
  }
  // A count of 4 goes, and stands in columns 6-8 of the second gate line.
  EXPECT_EQ(
      Send("opendesk", "<a/><b><d>12</d><g>4</g><w>1001</w></b>")[1].substr(5,
                                                                            3),
      "4  ");
}

// Covers a back-end refusal, a not-enabled code, an answer without a second line, and an answer
// echoing another code.
TEST_F(DeskCommandsTest, OpenDeskRefusalsKeepTheDeskStates) {
  const struct {
    const char* why;
    std::vector<std::string> answer;
    const char* describe;
  } cases[] = {
      {"back-end refusal",
       {"KT   012", Gbk("12 开台失败,台号已被系统删除或停用.")},
       "<describe>12 开台失败,台号已被系统删除或停用.</describe>"},
      {"code not served",
       {"KT   012", Gbk("KT此功能未启用.")},
       "<describe>KT此功能未启用.</describe>"},
      {"no second line", {"KT   012"}, "<describe/>"},
      {"another code echoed",
       {"DL   012", Gbk("1 登录成功")},
       "<describe>R1.txt返回指令错误：DL KT</describe>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    SetZuotState("13", "6");
    Send("opendesk", "<a/><b><d>12</d><r>3</r><w>1001</w></b>");
    const std::string reply = Answer(c.answer);
    EXPECT_NE(reply.find("<vorlink ack=\"0\" cmd=\"ack\"><data><error>"
                         "errorflag</error><ackcommand>opendesk</ackcommand>"
                         "<successful>0</successful>"),
              std::string::npos)
        << reply;
    EXPECT_NE(reply.find(c.describe), std::string::npos) << reply;
    EXPECT_EQ(reply.find("<consumeid>"), std::string::npos);
    // A refused opening leaves the stored desk states untouched.
    EXPECT_EQ(StateOf("13"), "6");
  }
}

}  // namespace
}  // namespace gateway::protocol
