/*
 * Sends vorlink requests over one TCP stream and reads replies that end in a fixed marker, in GBK
 * or UTF-16LE. Send converts the UTF-8 request for the wire. ReceiveReply collects bytes in
 * pending_ until the encoding's marker appears, so bytes past one reply wait there for the next
 * call. ReceiveRaw takes pending_ first, then reads until the peer goes idle or closes.
 */
#include "tools/handheld_client.h"

#include <array>

#include "platform/text/cp936.h"
#include "platform/text/utf16.h"

namespace tools {
namespace {

const std::string kAnsiEnd = "</vorlink>\r\n";
// The marker is 24 bytes: "</vorlink>" as UTF-16LE (20 bytes), then the four bytes 0, 0, CR, LF;
// the ANSI marker above is 12 bytes.
const std::string kUtf16End =
    platform::text::Utf8ToUtf16Le("</vorlink>") + std::string("\0\0\r\n", 4);

}  // namespace

HandheldClient HandheldClient::Connect(const std::string& host,
                                       std::uint16_t port,
                                       std::chrono::milliseconds timeout) {
  return HandheldClient(platform::net::TcpStream::Connect(host, port, timeout));
}

void HandheldClient::Send(std::string_view request_utf8,
                          HandheldEncoding encoding) {
  if (encoding == HandheldEncoding::kAnsi) {
    stream_.SendAll(platform::text::ToGbk(request_utf8).bytes());
  } else {
    stream_.SendAll(platform::text::Utf8ToUtf16Le(request_utf8));
  }
}

std::optional<std::string> HandheldClient::ReceiveReply(
    HandheldEncoding encoding, std::chrono::milliseconds timeout) {
  const std::string& end =
      encoding == HandheldEncoding::kAnsi ? kAnsiEnd : kUtf16End;
  // One deadline covers the whole wait, so several partial receives together stay within
  // `timeout`.
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  std::array<char, 16 << 10> chunk;
  for (;;) {
    const std::size_t at = pending_.find(end);
    if (at != std::string::npos) {
      // Example: with 130 bytes pending and the ANSI marker at 88, the reply is bytes 0 to 99 and
      // the last 30 stay pending.
      std::string reply = pending_.substr(0, at + end.size());
      pending_.erase(0, at + end.size());
      if (encoding == HandheldEncoding::kAnsi) {
        reply.resize(reply.size() - 2);
        return platform::text::FromGbk(
            platform::text::GbkText(std::move(reply)));
      }
      reply.resize(reply.size() - 4);
      return platform::text::Utf16LeToUtf8(reply);
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    const std::optional<std::size_t> count = stream_.Receive(chunk, left);
    // A failed or zero-byte receive gives nullopt; the bytes already pending are kept for a later
    // call.
    if (!count || *count == 0) return std::nullopt;
    pending_.append(chunk.data(), *count);
  }
}

std::optional<std::string> HandheldClient::Exchange(
    std::string_view request_utf8, HandheldEncoding encoding,
    std::chrono::milliseconds timeout) {
  Send(request_utf8, encoding);
  return ReceiveReply(encoding, timeout);
}

std::string HandheldClient::ReceiveRaw(std::chrono::milliseconds idle_timeout) {
  std::string bytes = std::move(pending_);
  pending_.clear();
  std::array<char, 16 << 10> chunk;
  for (;;) {
    const std::optional<std::size_t> count =
        stream_.Receive(chunk, idle_timeout);
    // The idle timeout restarts with each chunk, so a steady trickle keeps this reading with no
    // overall limit.
    if (!count || *count == 0) return bytes;
    bytes.append(chunk.data(), *count);
  }
}

}  // namespace tools
