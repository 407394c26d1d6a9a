/*
 * Implements the loopback handheld: the constructor connects once, Send writes bytes whole, and
 * ReadReply and WaitClosed both pull data through ReceiveSome into received_, which holds bytes
 * not yet taken. ReadReply cuts each reply off the front of that buffer at its end mark, so bytes
 * after one reply stay for the next call. Once closed_ is set, ReceiveSome returns false without
 * reading again.
 */
#include "tests/e2e/handheld_client.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <stdexcept>

#include "platform/net/net_error.h"
#include "platform/text/cp936.h"
#include "platform/text/utf16.h"

namespace e2e {

using namespace std::chrono_literals;

HandheldClient::HandheldClient(std::uint16_t port)
    : stream_(platform::net::TcpStream::Connect("127.0.0.1", port, 5s)) {}

void HandheldClient::Send(std::string_view bytes) { stream_.SendAll(bytes); }

bool HandheldClient::ReceiveSome(std::chrono::milliseconds timeout) {
  if (closed_) return false;
  std::array<char, 65536> buffer;
  try {
    // An empty optional means the timeout passed with no data; a count of zero means the peer
    // closed in order.
    const auto count = stream_.Receive(buffer, timeout);
    if (!count) return true;  // nothing yet
    if (*count == 0) {
      closed_ = true;
      return false;
    }
    received_.append(buffer.data(), *count);
    return true;
  } catch (const platform::net::NetError&) {
    closed_ = true;  // reset by the peer
    return false;
  }
}

std::optional<std::string> HandheldClient::ReadReply(
    HandheldText text, std::chrono::milliseconds deadline) {
  const std::string end_mark =
      text == HandheldText::kAnsi
          ? std::string("</vorlink>\r\n")
          : Utf16Bytes("</vorlink>") + std::string("\0\0\r\n", 4);
  const auto end = std::chrono::steady_clock::now() + deadline;
  for (;;) {
    const std::size_t at = received_.find(end_mark);
    if (at != std::string::npos) {
      // With a 12-byte end mark found at 30, the reply is bytes 0 to 41, and those 42 bytes are
      // erased.
      std::string reply = received_.substr(0, at + end_mark.size());
      received_.erase(0, at + end_mark.size());
      return reply;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        end - std::chrono::steady_clock::now());
    // A receive that timed out returns true, so the loop checks the buffer and the remaining time
    // again.
    if (left <= 0ms || !ReceiveSome(left)) return std::nullopt;
  }
}

bool HandheldClient::WaitClosed(std::chrono::milliseconds deadline) {
  const auto end = std::chrono::steady_clock::now() + deadline;
  while (!closed_) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        end - std::chrono::steady_clock::now());
    if (left <= 0ms) return false;
    // The result is not needed here, because the loop ends on closed_ or on the deadline.
    ReceiveSome(left);
  }
  return true;
}

std::string AnsiBytes(std::string_view utf8) {
  return platform::text::ToGbk(utf8).bytes();
}

std::string Utf16Bytes(std::string_view utf8) {
  return platform::text::Utf8ToUtf16Le(utf8);
}

}  // namespace e2e
