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

// Where a request carries a password (1-based byte columns): a login's line 2
// and a stored-value card payment's line 3.
struct PasswordField {
  std::string_view code;
  std::size_t line;
  std::size_t first;
  std::size_t last;
};
constexpr PasswordField kPasswordFields[] = {{"DL", 1, 17, 24},
                                             {"ZTDK", 2, 1, 10}};

GbkText MaskColumns(const GbkText& line, std::size_t first, std::size_t last) {
  std::string bytes = line.bytes();
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    const std::size_t length = platform::text::GbkCharLength(bytes, pos);
    const std::size_t first_column = pos + 1;
    const std::size_t last_column = pos + length;
    if (last_column >= first && first_column <= last) {
      bytes.replace(pos, length, length, '*');
    }
    pos += length;
  }
  return GbkText(std::move(bytes));
}

// Whether `field` is a password field of `request`.
bool HasField(const GateLines& request, const PasswordField& field) {
  return request.size() > field.line &&
         SameGateCode(GateCode(request), field.code);
}

}  // namespace

bool CarriesPassword(const GateLines& request) {
  for (const PasswordField& field : kPasswordFields) {
    if (HasField(request, field)) return true;
  }
  return false;
}

std::string RequestLogText(const GateLines& request) {
  GateLines shown = request;
  for (const PasswordField& field : kPasswordFields) {
    if (HasField(shown, field)) {
      shown[field.line] =
          MaskColumns(shown[field.line], field.first, field.last);
    }
  }
  std::string text;
  for (std::size_t i = 0; i < shown.size(); ++i) {
    if (i > 0) text += "\r\n";
    text += platform::text::FromGbk(shown[i]);
  }
  return text;
}

}  // namespace backend
