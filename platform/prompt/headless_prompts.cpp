/*
 * Answers prompts with no person present. Each call writes one flattened "caption: text" line to
 * the sink when one is set, and returns a fixed result: the configured answer for Ask, the default
 * text for Input, and nothing for ShowInfo.
 */
#include "platform/prompt/headless_prompts.h"

#include <utility>

namespace platform::prompt {
namespace {

// A message may span lines (lists of dishes); the log keeps one line per
// prompt, so control bytes become blanks.
void AppendFlat(std::string& line, std::string_view text) {
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    // Bytes below 0x20 and DEL become blanks, so "a\nb" becomes "a b"; bytes from 0x80 up, as in
    // UTF-8 text, pass through unchanged.
    line.push_back(byte < 0x20 || byte == 0x7F ? ' ' : c);
  }
}

std::string PromptLine(std::string_view caption, std::string_view text) {
  std::string line;
  AppendFlat(line, caption);
  line += ": ";
  AppendFlat(line, text);
  return line;
}

}  // namespace

HeadlessPrompts::HeadlessPrompts(PromptSink sink, Answer ask_answer)
    : sink_(std::move(sink)), ask_answer_(ask_answer) {}

void HeadlessPrompts::ShowInfo(std::string_view text,
                               std::string_view caption) {
  if (sink_) sink_(PromptLine(caption, text));
}

Answer HeadlessPrompts::Ask(std::string_view text, std::string_view caption) {
  std::string line = PromptLine(caption, text);
  // The suffix records in the log which answer was given without a person.
  line += ask_answer_ == Answer::kYes ? " -> Yes" : " -> No";
  if (sink_) sink_(line);
  return ask_answer_;
}

std::optional<std::string> HeadlessPrompts::Input(
    std::string_view caption, std::string_view prompt,
    std::string_view default_text) {
  std::string line = PromptLine(caption, prompt);
  line += " -> default";
  if (sink_) sink_(line);
  // Input returns the default text, even an empty one, and never nullopt.
  return std::string(default_text);
}

}  // namespace platform::prompt
