#include "gateway/server/request_framer.h"

namespace gateway::server {
namespace {

constexpr std::string_view kEndMark = "</vorlink>";
constexpr std::string_view kEndMarkUtf16{"<\0/\0v\0o\0r\0l\0i\0n\0k\0>\0", 20};
constexpr std::size_t kKeptBytes = std::size_t{64} << 10;
constexpr std::string_view kUtf16Mark = "\xFF\xFE";  // U+FEFF in UTF-16LE

}  // namespace

RequestFramer::RequestFramer(std::size_t max_request_bytes)
    : max_request_bytes_(max_request_bytes) {}

void RequestFramer::Append(std::string_view bytes) {
  // Drop what earlier requests used before the buffer grows again; the room
  // a large request took goes back with it.
  if (start_ > 0 && (start_ == buffer_.size() || start_ > kKeptBytes)) {
    buffer_.erase(0, start_);
    start_ = 0;
    if (buffer_.empty() && buffer_.capacity() > kKeptBytes) {
      std::string().swap(buffer_);
    }
  }
  buffer_.append(bytes);
}

std::optional<FramedRequest> RequestFramer::Next() {
  if (!kind_) {
    // Filler between requests (line ends, zero bytes) belongs to none.
    while (start_ < buffer_.size() &&
           static_cast<unsigned char>(buffer_[start_]) <= ' ') {
      ++start_;
    }
    if (buffer_.size() - start_ < 2) return std::nullopt;
    if (buffer_.compare(start_, 2, kUtf16Mark) == 0) {
      // A handheld that marks its UTF-16LE text: the mark is no text.
      start_ += 2;
      kind_ = TextKind::kUtf16Le;
    } else {
      kind_ =
          buffer_[start_ + 1] == '\0' ? TextKind::kUtf16Le : TextKind::kAnsi;
    }
    scanned_ = 0;
  }
  const std::string_view mark =
      *kind_ == TextKind::kAnsi ? kEndMark : kEndMarkUtf16;
  const std::string_view request(buffer_.data() + start_,
                                 buffer_.size() - start_);

  std::size_t end = std::string_view::npos;
  if (*kind_ == TextKind::kAnsi) {
    const std::size_t found = request.find(mark, scanned_);
    if (found != std::string_view::npos) end = found + mark.size();
  } else {
    // UTF-16 code units start at even offsets.
    for (std::size_t at = request.find(mark, scanned_);
         at != std::string_view::npos; at = request.find(mark, at + 1)) {
      if (at % 2 == 0) {
        end = at + mark.size();
        break;
      }
    }
  }

  if (end == std::string_view::npos) {
    if (request.size() > max_request_bytes_)
      throw RequestTooLarge(max_request_bytes_);
    // Resume where a mark could still begin.
    scanned_ =
        request.size() >= mark.size() ? request.size() - mark.size() + 1 : 0;
    return std::nullopt;
  }
  if (end > max_request_bytes_) throw RequestTooLarge(max_request_bytes_);

  FramedRequest framed{*kind_, std::string(request.substr(0, end))};
  start_ += end;
  kind_.reset();
  scanned_ = 0;
  return framed;
}

}  // namespace gateway::server
