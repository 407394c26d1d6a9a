// changedesk, deskunion, setdeskpeoples, cleardesk and divide through the
// engine: the exact gate lines of each request and the reply built from each
// kind of answer of the back-end.
#include "gateway/protocol/table_commands.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gateway/data/bound_device_fake.h"
#include "gateway/data/fixed_clock_fake.h"
#include "gateway/data/mobile_mgr.h"
#include "gateway/data/temp_app_dir_fake.h"
#include "gateway/protocol/pda_client.h"
#include "platform/core/mutex.h"
#include "platform/text/cp936.h"

namespace gateway::protocol {
namespace {

using platform::text::FromGbk;
using platform::text::ToGbk;

// Pads the expected gate lines where a field is empty and its columns are all blanks.
std::string Blanks(std::size_t count) { return std::string(count, ' '); }

class TableCommandsTest : public ::testing::Test {
 protected:
  // The device number "12" appears as "012" in every gate header line the tests expect.
  TableCommandsTest() {
    devices_.AddDevice("U1", "", "12");  // "012"
    gateway::data::BindAsLoggedIn(devices_, "U1");
  }

  // Request mode: whether the engine answered locally; the gate lines
  // (UTF-8) in `lines`.
  bool Send(std::string_view cmd, std::string_view data,
            std::vector<std::string>& lines) {
    // A fresh request per call, so no gate lines or reply from an earlier case carry over.
    request_.emplace("10.0.0.5");
    // Children of data are addressed by position: <a> is child 1, <b> child 2 and so on, so the
    // element names here only set the order.
    const std::string text =
        "<?xml version=\"1.0\" encoding=\"GBK\"?><vorlink UID=\"U1\" cmd=\"" +
        std::string(cmd) + "\" seq=\"1\" dev=\"pda\"><data>" +
        std::string(data) + "</data></vorlink>";
    // The handlers require the engine's request lock, so it is held around each engine call.
    const platform::core::MutexLock lock(engine_.request_lock());
    const bool local = engine_.ProcessRequest(*request_, text);
    lines.clear();
    for (const auto& line : request_->FGateRequest) {
      // Gate lines are GBK on the wire; converting them lets expectations be written in UTF-8.
      lines.push_back(FromGbk(line));
    }
    return local;
  }
  // Reply mode after Send: the back-end's answer (UTF-8 lines) in, the
  // reply text out.
  std::string Answer(const std::vector<std::string>& answer) {
    // This replaces any earlier answer, so only this case's lines are parsed.
    request_->FGateReply.clear();
    for (const std::string& line : answer) {
      request_->FGateReply.push_back(ToGbk(line));
    }
    const platform::core::MutexLock lock(engine_.request_lock());
    // This is the reply pass, in which the handler sees a non-null reply_data.
    engine_.ParseGateReply(*request_);
    return request_->GetReplyText();
  }

  // Members initialise in declaration order: dir_ and clock_ must exist before devices_, and
  // request_lock_ before engine_, which take them.
  gateway::data::TempAppDir dir_;
  gateway::data::FixedClock clock_{2026, 12, 14};
  gateway::data::TMobileMgr devices_{dir_.path().string(), clock_};
  platform::core::Mutex request_lock_;
  TPDAClient engine_{request_lock_, devices_, PdaClientSettings{}};
  std::optional<PdaRequest> request_;
};

TEST_F(TableCommandsTest, RequestsWriteTheirGateLines) {
  struct Case {
    const char* why;
    std::string_view cmd;
    std::string data;
    std::vector<std::string> lines;
    std::string summary;
  };
  // The cases share one engine and run in order: the head lines end in G1 to G6 across the keyed
  // commands, so reordering or inserting a keyed case shifts every later expectation.
  const Case cases[] = {
      {"changedesk: child 2 moves to child 4, both trimmed, 8 columns each",
       "changedesk",
       "<a>0001</a><b name=\"x\"> A001 </b><c/><d>B0012345</d><e/>",
       {"HT   012", "A001    B0012345U1       14G1     "},
       " 换台, 桌台[ A001 ] , 换到[B0012345]"},
      {"changedesk: a five-character desk",
       "changedesk",
       "<a>0001</a><b>A0012</b><c/><d>B001</d>",
       {"HT   012", "A0012   B001    U1       14G2     "},
       " 换台, 桌台[A0012] , 换到[B001]"},
      {"deskunion: child 5 is merged into child 4 when child 6 is empty",
       "deskunion",
       "<a>0001</a><b/><c/><d>B001</d><e>A001</e><f/>",
       {"BT   012", "A001    B001    U1       14G3     "},
       " 并桌, 编号[B001] , 操作员[0001]"},
      {"deskunion: child 6 wins over child 5",
       "deskunion",
       "<a>0001</a><b/><c/><d>B001</d><e>A001</e><f>A0012</f>",
       {"BT   012", "A0012   B001    U1       14G4     "},
       " 并桌, 编号[B001] , 操作员[0001]"},
      {"setdeskpeoples: guests in 3, param3 in 6, param4 as line 3",
       "setdeskpeoples",
       "<a>0001</a><b>A001</b><c>X9</c><d/><e>12</e><param3>ab</param3>"
       "<param4>备注</param4>",
       {"XGTT 012", "A001    12 ab    U1       14G5     ", "备注"},
       " 修改人数, 消费[X9], 操作员[0001], 桌台[A001], 人数：12"},
      {"setdeskpeoples: an empty param4 is an empty line 3",
       "setdeskpeoples",
       "<a>0001</a><b>A0012</b><c>X9</c><d/><e>3</e>",
       {"XGTT 012", "A0012   3  " + Blanks(6) + "U1       14G6     ", ""},
       ""},
      {"cleardesk: the desk in 8",
       "cleardesk",
       "<a>0001</a><b>A001</b>",
       {"TKT  012", "A001    "},
       " 清台, 操作员[0001], 桌台[A001]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    std::vector<std::string> lines;
    // Every one of these commands is sent to the back-end, never answered locally.
    EXPECT_FALSE(Send(c.cmd, c.data, lines));
    EXPECT_EQ(lines, c.lines);
    // An empty summary means the case does not check it; only the empty-param4 case uses that.
    if (!c.summary.empty()) {
      EXPECT_EQ(request_->FSummary, c.summary);
    }
  }
}

// The reply's data element.
std::string DataOf(const std::string& reply) {
  const std::size_t open = reply.find("<data>");
  const std::size_t close = reply.find("</data>");
  if (open == std::string::npos || close == std::string::npos) return "";
  // 6 is the length of "<data>". For "<data>x</data>" this returns "x"; with either tag missing it
  // returns an empty string.
  return reply.substr(open + 6, close - open - 6);
}

// The data element of every refusal: errorflag, the command echoed, successful 0, an empty code
// and the describe text.
std::string ErrorData(std::string_view cmd, std::string_view describe) {
  return "<error>errorflag</error><ackcommand>" + std::string(cmd) +
         "</ackcommand><successful>0</successful><code/><describe>" +
         std::string(describe) + "</describe>";
}

TEST_F(TableCommandsTest, RepliesFollowTheBackEndsAnswers) {
  struct Case {
    std::string_view cmd;
    std::string data;
    std::vector<std::string> answer;
    std::string want;  // the reply's data
  };
  // One request body per command, reused for each kind of answer.
  const std::string change = "<a>0001</a><b>A001</b><c/><d>B001</d>";
  const std::string merge = "<a>0001</a><b/><c/><d>B001</d><e>A001</e>";
  const std::string guests = "<a>0001</a><b>A001</b><c>X9</c><d/><e>3</e>";
  const std::string clear = "<a>0001</a><b>A001</b>";
  const Case cases[] = {
      {"changedesk",
       change,
       {"HT   012", "换台成功！"},
       "<waiterid>0001</waiterid><msg>完成换台！</msg>"},
      // This command takes no 完成.
      {"changedesk",
       change,
       {"HT   012", "换台完成"},
       ErrorData("changedesk", "换台完成")},
      {"changedesk",
       change,
       {"HT   012", "B001 已开台,不能换台操作."},
       ErrorData("changedesk", "B001 已开台,不能换台操作.")},
      {"changedesk",
       change,
       {"HT   012", "HT此功能未启用."},
       ErrorData("changedesk", "HT此功能未启用.")},
      {"deskunion",
       merge,
       {"BT   012", "并台成功!"},
       "<waiterid>0001</waiterid>"},
      {"deskunion",
       merge,
       {"BT   012", "并台失败,不能并入本桌台."},
       ErrorData("deskunion", "并台失败,不能并入本桌台.")},
      {"deskunion",
       merge,
       {"BT   012", "A001 由手机请求账单中,请确认解锁后操作."},
       ErrorData("deskunion", "A001 由手机请求账单中,请确认解锁后操作.")},
      {"deskunion",
       merge,
       {"BT   012", "BT此功能未启用."},
       ErrorData("deskunion", "BT此功能未启用.")},
      {"setdeskpeoples",
       guests,
       {"XGTT 012", "修改成功"},
       "<waiterid>0001</waiterid><xiaofid>X9</xiaofid>"},
      {"setdeskpeoples",
       guests,
       {"XGTT 012", "A001 未开台,请开台后操作."},
       ErrorData("setdeskpeoples",
                 // A blank after 40 bytes, as every long error text.
                 " 修改人数, 消费[X9], 操作员[0001], 桌台[ A001], 人数：3A001 "
                 "未开台,请开台后操作.")},
      // 成功 in the echo line alone is enough.
      {"cleardesk",
       clear,
       {"TKT  成功", "A001"},
       "<waiterid>0001</waiterid><deskid>A001</deskid>"},
      {"cleardesk",
       clear,
       {"TKT  012", "清台完成"},
       "<waiterid>0001</waiterid><deskid>A001</deskid>"},
      // The back-end answers TKT with the request unchanged.
      {"cleardesk",
       clear,
       {"TKT  012", "A001"},
       ErrorData("cleardesk", " 清台, 操作员[0001], 桌台[A001]A001")},
  };
  for (const Case& c : cases) {
    // Each answer has at least two lines; the second tells the cases apart in the trace.
    SCOPED_TRACE(std::string(c.cmd) + " " + c.answer[1]);
    std::vector<std::string> lines;
    // ASSERT stops a case before Answer, which would otherwise parse a reply for a request that
    // was answered locally.
    ASSERT_FALSE(Send(c.cmd, c.data, lines));
    EXPECT_EQ(DataOf(Answer(c.answer)), c.want);
  }
}

TEST_F(TableCommandsTest, DivideIsAnsweredHereWithNothing) {
  std::vector<std::string> lines;
  // Divide must be answered locally, so Answer is never called here.
  ASSERT_TRUE(Send("divide", "<a>1</a><b>2</b><c/><d/><e/>", lines));
  EXPECT_TRUE(lines.empty());
  const std::string reply = request_->GetReplyText();
  // The reply must not carry the refusal flag seen in ErrorData.
  EXPECT_EQ(reply.find("<successful>0"), std::string::npos) << reply;
  EXPECT_EQ(DataOf(reply), "");
}

}  // namespace
}  // namespace gateway::protocol
