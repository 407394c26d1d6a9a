#include "platform/prompt/headless_prompts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/prompt/prompts_fake.h"

namespace platform::prompt {
namespace {

TEST(HeadlessPromptsTest, LogsEachPromptAsOneLineAndAnswersTheDefault) {
  std::vector<std::string> lines;
  HeadlessPrompts prompts(
      [&lines](std::string_view line) { lines.emplace_back(line); });

  prompts.ShowInfo("系统没有发现指定模块[qvSq.dll].", "提示信息.");
  EXPECT_EQ(prompts.Ask("A1 结帐完成,是否积分?", "提示信息."), Answer::kNo);
  EXPECT_EQ(prompts.Input("请输入按钮名称", "注意", "推荐"), "推荐");

  const std::vector<std::string> want = {
      "提示信息.: 系统没有发现指定模块[qvSq.dll].",
      "提示信息.: A1 结帐完成,是否积分? -> No",
      "请输入按钮名称: 注意 -> default",
  };
  EXPECT_EQ(lines, want);
}

TEST(HeadlessPromptsTest, KeepsMultiLineMessagesOnOneLogLine) {
  std::vector<std::string> lines;
  HeadlessPrompts prompts(
      [&lines](std::string_view line) { lines.emplace_back(line); },
      Answer::kYes);
  // A list of dishes is joined with carriage returns.
  EXPECT_EQ(prompts.Ask("商品未更改过数量\r\n鱼 -> 1.5\r", "提示信息."),
            Answer::kYes);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "提示信息.: 商品未更改过数量  鱼 -> 1.5  -> Yes");
}

TEST(HeadlessPromptsTest, AnswersEvenWithoutASink) {
  HeadlessPrompts prompts(nullptr);
  prompts.ShowInfo("text", "caption");
  EXPECT_EQ(prompts.Ask("text", "caption"), Answer::kNo);
}

TEST(FakePromptsTest, AnswersFromTheQueueThenAsAClosedBox) {
  FakePrompts prompts;
  prompts.QueueAnswer(Answer::kYes);
  prompts.QueueInput("6222");

  EXPECT_EQ(prompts.Ask("q1", "c"), Answer::kYes);
  EXPECT_EQ(prompts.Ask("q2", "c"), Answer::kNo);  // nothing queued
  EXPECT_EQ(prompts.Input("c", "p", "d"), "6222");
  EXPECT_EQ(prompts.Input("c", "p", "d"), std::nullopt);
  prompts.ShowInfo("done", "提示信息.");

  ASSERT_EQ(prompts.shown().size(), 5u);
  EXPECT_EQ(prompts.shown()[1].text, "q2");
  EXPECT_EQ(prompts.infos(), std::vector<std::string>{"done"});
  EXPECT_EQ(prompts.unused(), 0u);
  // The system's modal results.
  EXPECT_EQ(static_cast<int>(Answer::kYes), 6);
  EXPECT_EQ(static_cast<int>(Answer::kNo), 7);
}

}  // namespace
}  // namespace platform::prompt
