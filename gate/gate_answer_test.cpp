#include "gate/gate_answer.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "platform/text/cp936.h"

namespace gate {
namespace {

GateLines Answer(std::initializer_list<const char*> utf8_lines) {
  GateLines lines;
  for (const char* line : utf8_lines)
    lines.push_back(platform::text::ToGbk(line));
  return lines;
}

TEST(IsSuccessAnswerTest, JudgesEachCodeByItsWords) {
  struct Case {
    const char* code;
    GateLines answer;
    bool success;
  };
  const Case cases[] = {
      {"DL", Answer({"DL   1", "1 登录成功"}), true},
      {"DL", Answer({"DL   1", "1"}), true},
      // A refusal that begins with an employee ID such as 1001.
      {"DL", Answer({"DL   1", "1001登陆失败,工号或者密码错误."}), false},
      {"KT", Answer({"KT   1", "开台成功!"}), true},
      {"KT", Answer({"KT   1", "正常"}), true},
      {"HT", Answer({"HT   1", "换台成功!"}), true},
      {"HT", Answer({"HT   1", "换台完成"}), false},  // 完成 is not HT's word
      {"TC", Answer({"TC   1", "退单成功！"}), true},  // the back-end's text
      {"TC", Answer({"TC   1", "-1 退单数量不正确."}), false},
      {"ZFJZ", Answer({"ZFJZ 1", "结账成功！"}), true},
      {"YDDD", Answer({"YDDD 1", "1 A预定抵达"}), true},
      {"CPCC", Answer({"CPCC 1"}), false},  // no line 2
      // TKT and ZLQR look at every line, the echo included.
      {"TKT", Answer({"TKT  成功", "A012"}), true},
      // The back-end returns a ZLQR request as it came: no success words.
      {"ZLQR", Answer({"ZLQR 1", "A012    0001234"}), false},
      // Relayed to the handheld as a message, whatever it says.
      {"DJZD", Answer({"DJZD 1", "打结账单成功！"}), false},
      // A code the back-end does not handle is refused, never a success,
      // even when another line carries a success word.
      {"TKT", Answer({"TKT  成功", "TKT此功能未启用."}), false},
      {"tc", Answer({"TC   1", "tc此功能未启用.", "完成"}), false},
      // The back-end of this suite does not handle the paid order.
      {"DCJZ", Answer({"DCJZ 1", "DCJZ此功能未启用."}), false},
      {"DCJZ", Answer({"DCJZ 1", "点菜成功!", "账单号 B1"}), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.code) + " " +
                 platform::text::FromGbk(c.answer.size() > 1 ? c.answer[1]
                                                             : c.answer[0]));
    EXPECT_EQ(IsSuccessAnswer(c.code, c.answer), c.success);
  }
}

TEST(IsSuccessAnswerTest, FindsWordsOnCharacterBoundariesOnly) {
  // 脸晒Α holds the bytes of 成功 (B3 C9 B9 A6) across its characters.
  const GateLines answer = Answer({"DC   1", "脸晒Α"});
  EXPECT_FALSE(Line2Contains(answer, {"成功"}));
  EXPECT_FALSE(IsSuccessAnswer("DC", answer));
  EXPECT_TRUE(Line2Contains(Answer({"DC   1", "点菜成功!"}), {"成功"}));
}

TEST(IsNotEnabledAnswerTest, MatchesOnlyTheCodeFollowedByTheMarker) {
  EXPECT_TRUE(
      IsNotEnabledAnswer(Answer({"DKJZ 1", "DKJZ此功能未启用."}), "DKJZ"));
  EXPECT_TRUE(
      IsNotEnabledAnswer(Answer({"DKJZ 1", "dkjz此功能未启用."}), "DKJZ"));
  EXPECT_FALSE(
      IsNotEnabledAnswer(Answer({"DKJZ 1", "DC此功能未启用."}), "DKJZ"));
  EXPECT_FALSE(IsNotEnabledAnswer(Answer({"DKJZ 1", "此功能未启用."}), "DKJZ"));
  EXPECT_FALSE(IsNotEnabledAnswer(Answer({"DKJZ 1"}), "DKJZ"));
}

TEST(HasFailureWordTest, LooksAtTheWholeAnswer) {
  EXPECT_TRUE(HasFailureWord(Answer({"DKJZ 1", "刷卡", "结账失败"})));
  EXPECT_TRUE(HasFailureWord(Answer({"ZDCX 错误"})));
  EXPECT_FALSE(HasFailureWord(Answer({"DKJZ 1", "结账成功"})));
}

TEST(IsFailureAnswerTest, KnowsTheBackEndsReasonsOnLine2) {
  // The back-end's failures, as its handlers word them.
  EXPECT_TRUE(
      IsFailureAnswer(Answer({"ZDYJ 1", "A001,数据库未连接,请稍后再操作."})));
  EXPECT_TRUE(IsFailureAnswer(Answer({"ZZSX 1", "桌台刷新失败,数据库出错."})));
  EXPECT_TRUE(IsFailureAnswer(Answer({"ZDCX 1", "A001,手持服务出错."})));
  // A bill, a message and the echo of a request are none.
  EXPECT_FALSE(IsFailureAnswer(Answer({"ZDYJ 1", "人数2 共1道菜,合计38.00"})));
  EXPECT_FALSE(IsFailureAnswer(Answer({"ZDYJ 1", "请重新登陆后操作"})));
  EXPECT_FALSE(IsFailureAnswer(Answer({"数据库出错.", "A001"})));
}

TEST(SuccessRuleOfTest, LeavesLineByLineAnswersToTheirReaders) {
  EXPECT_EQ(SuccessRuleOf("ZDCX"), std::nullopt);
  EXPECT_EQ(SuccessRuleOf("zlqr"), SuccessRule::kAnswerSuccessOrDone);
  EXPECT_THROW(IsSuccessAnswer("ZZSX", Answer({"ZZSX 1", "12  开台"})),
               std::invalid_argument);
}

}  // namespace
}  // namespace gate
