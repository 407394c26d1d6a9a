// Prompts: how a model asks the person at the counter, without Qt. Texts are
// UTF-8. One implementation per call path: Qt boxes for a form with a screen
// (platform/ui), a log line with the default answer when headless, a scripted
// fake in tests. Used from the thread that runs the model.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform::prompt {

// The answer to a Yes/No question, with the modal results of the system's
// message boxes (ShowAskMsg returns 6 for Yes).
enum class Answer : int { kYes = 6, kNo = 7 };

class Prompts {
 public:
  virtual ~Prompts() = default;

  // A notice with one OK button and no icon (ShowInfoMsg); returns when it is
  // closed.
  virtual void ShowInfo(std::string_view text, std::string_view caption) = 0;

  // A question with Yes and No buttons and no icon (ShowAskMsg). Closing the
  // box any other way answers No.
  virtual Answer Ask(std::string_view text, std::string_view caption) = 0;

  // An input box titled `caption` asking `prompt`, prefilled with
  // `default_text`. Returns the text as typed, or nullopt when cancelled.
  virtual std::optional<std::string> Input(std::string_view caption,
                                           std::string_view prompt,
                                           std::string_view default_text) = 0;
};

}  // namespace platform::prompt
