#include "backend/service/request_log.h"

#include "platform/text/cp936.h"
#include "platform/text/gbk_char.h"

namespace backend {

using platform::text::GbkText;

void RequestLog::Append(std::string_view entry) {
  text_ += entry;
  if (text_.empty() || text_.back() != '\n') text_ += "\r\n";
  if (text_.size() > kMaxBytes) {
    // Down to three quarters at once, at a line's start, so that the text is
    // not moved for every entry.
    std::size_t cut = text_.size() - kMaxBytes / 4 * 3;
    const std::size_t line_end = text_.find('\n', cut - 1);
    cut = line_end == std::string::npos ? text_.size() : line_end + 1;
    text_.erase(0, cut);
  }
  if (sink_) sink_(entry);
}

namespace {

constexpr std::size_t kPasswordFirst = 17;  // 1-based byte columns
constexpr std::size_t kPasswordLast = 24;

GbkText MaskPassword(const GbkText& line) {
  std::string bytes = line.bytes();
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    const std::size_t length = platform::text::GbkCharLength(bytes, pos);
    const std::size_t first_column = pos + 1;
    const std::size_t last_column = pos + length;
    if (last_column >= kPasswordFirst && first_column <= kPasswordLast) {
      bytes.replace(pos, length, length, '*');
    }
    pos += length;
  }
  return GbkText(std::move(bytes));
}

bool IsLogin(const GateLines& request) {
  return !request.empty() && SameGateCode(GateCode(request), "DL");
}

}  // namespace

std::string RequestLogText(const GateLines& request) {
  GateLines shown = request;
  if (IsLogin(shown) && shown.size() >= 2) shown[1] = MaskPassword(shown[1]);
  std::string text;
  for (std::size_t i = 0; i < shown.size(); ++i) {
    if (i > 0) text += "\r\n";
    text += platform::text::FromGbk(shown[i]);
  }
  return text;
}

}  // namespace backend
