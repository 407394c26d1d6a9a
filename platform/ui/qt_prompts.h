// QtPrompts: the Prompts of a form on a screen, as modal Qt boxes without
// icons (OK; Yes/No; a text input). GUI thread only; needs a QApplication.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/prompt/headless_prompts.h"
#include "platform/prompt/prompts.h"

class QWidget;

namespace platform::ui {

class QtPrompts final : public prompt::Prompts {
 public:
  // `parent` (may be null) owns the boxes' position; it must outlive this.
  explicit QtPrompts(QWidget* parent = nullptr) : parent_(parent) {}

  void ShowInfo(std::string_view text, std::string_view caption) override;
  // Yes is the default button; Esc or closing the box answers No.
  prompt::Answer Ask(std::string_view text, std::string_view caption) override;
  std::optional<std::string> Input(std::string_view caption,
                                   std::string_view prompt,
                                   std::string_view default_text) override;

 private:
  QWidget* parent_;
};

// The prompts for a program's forms: QtPrompts when DisplayAvailable(), else
// HeadlessPrompts writing to `log` (a run without a screen never waits for a
// click). `parent` and the sink's captures must outlive the result.
std::unique_ptr<prompt::Prompts> NewPromptsForDisplay(QWidget* parent,
                                                      prompt::PromptSink log);

}  // namespace platform::ui
