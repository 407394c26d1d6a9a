// RequestFramer: cuts the byte stream of one handheld connection into
// requests. A request is ANSI (GBK) or UTF-16LE text, told apart by its second
// byte or by a leading UTF-16LE byte-order mark (which is dropped), and ends
// just after the closing root tag "</vorlink>" in that encoding; the bytes
// after it begin the next request. One connection thread uses a framer.
#pragma once

#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "gateway/data/numeric_settings.h"

namespace gateway::server {

// The largest request a handheld may send by default (1 MiB, more than the
// largest real request), end mark included; [KESTRIM] MaxRequestBytes.
inline constexpr std::size_t kMaxRequestBytes =
    gateway::data::kMaxRequestBytesSetting.default_value;

enum class TextKind { kAnsi, kUtf16Le };

struct FramedRequest {
  TextKind kind = TextKind::kAnsi;
  std::string bytes;  // as received, up to and including the end mark
};

// A request grew beyond the cap without ending; the connection must go.
class RequestTooLarge : public std::runtime_error {
 public:
  explicit RequestTooLarge(std::size_t cap)
      : std::runtime_error("request larger than " + std::to_string(cap) +
                           " bytes") {}
};

class RequestFramer {
 public:
  explicit RequestFramer(std::size_t max_request_bytes = kMaxRequestBytes);

  // Adds bytes that arrived on the connection.
  void Append(std::string_view bytes);

  // Takes the next complete request, or nullopt while its end mark has not
  // arrived. Blanks, line ends and zero bytes between requests are skipped;
  // the encoding is decided once two bytes of a request are there. Throws
  // RequestTooLarge when the pending request passes the cap.
  std::optional<FramedRequest> Next();

  // Bytes held for a request not yet complete.
  std::size_t pending_bytes() const { return buffer_.size() - start_; }

 private:
  std::size_t max_request_bytes_;
  std::string buffer_;
  std::size_t start_ = 0;  // first byte of the current request
  std::size_t scanned_ =
      0;  // end-mark search resumes here (offset from start_)
  std::optional<TextKind> kind_;
};

}  // namespace gateway::server
