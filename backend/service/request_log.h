// The request log (`mmInfo`): the text of every gate request, appended before
// it is handled, with the password of a login request masked. The newest
// kMaxBytes or so are held in memory for a view (older lines are dropped, a
// service that runs for months must not grow); each entry is also handed to
// an optional sink (the program writes it to its standard error and its day
// log). Text is UTF-8. Main thread only.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "backend/gate/gate_lines.h"

namespace backend {

class RequestLog {
 public:
  using Sink = std::function<void(std::string_view entry)>;

  // The text kept: at most this much; past it the oldest lines go.
  static constexpr std::size_t kMaxBytes = std::size_t{256} << 10;

  // Appends `entry` (and a line end when it has none).
  void Append(std::string_view entry);
  // 清除日志: empties the log.
  void Clear() { text_.clear(); }
  const std::string& text() const { return text_; }
  // Called with every entry; replaces the previous sink.
  void SetSink(Sink sink) { sink_ = std::move(sink); }

 private:
  std::string text_;
  Sink sink_;
};

// The text of `request` for the log: its lines joined by CR LF, converted
// from GBK. Passwords become asterisks: columns 17-24 of a login's line 2
// (code DL in any case) and columns 1-10 of a card payment's line 3 (ZTDK); a
// double-byte character reaching into those columns is masked whole.
std::string RequestLogText(const GateLines& request);

// Whether `request` carries a password in the columns RequestLogText masks.
bool CarriesPassword(const GateLines& request);

}  // namespace backend
