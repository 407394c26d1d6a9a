#include "backend/service/startup_error.h"

#include <utility>

#include "platform/text/utf8_prefix.h"

namespace backend {

namespace {

// `text` on one line: every run of blanks and control bytes one blank, none
// at the ends, at most `chars` characters ("..." where it was cut).
std::string OneLine(std::string_view text, std::size_t chars) {
  std::string line;
  for (const char c : text) {
    const bool blank = static_cast<unsigned char>(c) <= 0x20 || c == 0x7F;
    if (!blank) {
      line += c;
    } else if (!line.empty() && line.back() != ' ') {
      line += ' ';
    }
  }
  while (!line.empty() && line.back() == ' ') line.pop_back();
  const std::string_view kept = platform::text::Utf8Prefix(line, chars);
  if (kept.size() == line.size()) return line;
  return std::string(kept) + "...";
}

}  // namespace

StartupError::StartupError(std::string chinese, std::string english,
                           std::string_view detail)
    : std::runtime_error(chinese + " / " + english),
      chinese_(std::move(chinese)),
      english_(std::move(english)),
      detail_(OneLine(detail, kMaxDetailChars)) {}

std::string StartupError::Line() const {
  return "启动失败: " + chinese_ + " / cannot start: " + english_ +
         (detail_.empty() ? "" : ": " + detail_);
}

}  // namespace backend
