// FakePrompts: scripted Prompts for tests. Questions and inputs take their
// answers from queues in order; every prompt shown is recorded. Tests only;
// one thread.
#pragma once

#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/prompt/prompts.h"

namespace platform::prompt {

class FakePrompts final : public Prompts {
 public:
  enum class Kind { kInfo, kAsk, kInput };
  struct Shown {
    Kind kind;
    std::string caption;
    std::string text;  // the message, or the input's prompt
  };

  // Queues the answer of the next unanswered question.
  void QueueAnswer(Answer answer) { answers_.push_back(answer); }
  // Queues the result of the next input box (nullopt: cancelled).
  void QueueInput(std::optional<std::string> typed) {
    inputs_.push_back(std::move(typed));
  }

  void ShowInfo(std::string_view text, std::string_view caption) override {
    shown_.push_back({Kind::kInfo, std::string(caption), std::string(text)});
  }
  // A question with no queued answer answers No, like a closed box.
  Answer Ask(std::string_view text, std::string_view caption) override {
    shown_.push_back({Kind::kAsk, std::string(caption), std::string(text)});
    if (answers_.empty()) return Answer::kNo;
    const Answer answer = answers_.front();
    answers_.pop_front();
    return answer;
  }
  // An input with nothing queued is cancelled.
  std::optional<std::string> Input(std::string_view caption,
                                   std::string_view prompt,
                                   std::string_view /*default_text*/) override {
    shown_.push_back({Kind::kInput, std::string(caption), std::string(prompt)});
    if (inputs_.empty()) return std::nullopt;
    std::optional<std::string> typed = std::move(inputs_.front());
    inputs_.pop_front();
    return typed;
  }

  const std::vector<Shown>& shown() const { return shown_; }
  // Texts of the notices shown, in order.
  std::vector<std::string> infos() const {
    std::vector<std::string> texts;
    for (const Shown& s : shown_) {
      if (s.kind == Kind::kInfo) texts.push_back(s.text);
    }
    return texts;
  }
  // Scripted answers and inputs not yet taken (a test expecting a question
  // that never came sees them here).
  std::size_t unused() const { return answers_.size() + inputs_.size(); }

 private:
  std::deque<Answer> answers_;
  std::deque<std::optional<std::string>> inputs_;
  std::vector<Shown> shown_;
};

}  // namespace platform::prompt
