// HeadlessPrompts: the Prompts of a call without a screen (an export called by
// the back-end, a program run unattended). Each prompt becomes one log line and
// gets its default answer at once. Any thread, if the sink may be called from
// it.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/prompt/prompts.h"

namespace platform::prompt {

// Receives one line per prompt, UTF-8, without a line ending.
using PromptSink = std::function<void(std::string_view line)>;

class HeadlessPrompts final : public Prompts {
 public:
  // `sink` receives the lines; `ask_answer` is what every question answers
  // (No unless the caller knows Yes is the safe default).
  explicit HeadlessPrompts(PromptSink sink, Answer ask_answer = Answer::kNo);

  // Line "caption: text".
  void ShowInfo(std::string_view text, std::string_view caption) override;
  // Line "caption: text -> Yes" (or "No"); returns the configured answer.
  Answer Ask(std::string_view text, std::string_view caption) override;
  // Line "caption: prompt -> default"; returns `default_text`, as if Enter
  // had been pressed. The typed value is not logged.
  std::optional<std::string> Input(std::string_view caption,
                                   std::string_view prompt,
                                   std::string_view default_text) override;

 private:
  PromptSink sink_;
  Answer ask_answer_;
};

}  // namespace platform::prompt
