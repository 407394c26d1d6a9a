// A handheld on loopback for the whole-suite tests: sends vorlink requests to
// the gateway's port as ANSI (GBK) or UTF-16LE bytes and reads the replies as
// they come, byte for byte. Test thread only.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/net/tcp_stream.h"
#include "tests/e2e/running_program.h"
#include "tools/loopback_port.h"

namespace e2e {

enum class HandheldText { kAnsi, kUtf16Le };

class HandheldClient {
 public:
  // Connects to 127.0.0.1:`port`. Throws platform::net::NetError.
  explicit HandheldClient(std::uint16_t port);

  // Sends `bytes` as they are.
  void Send(std::string_view bytes);

  // The next reply of kind `text`, up to and including its end: "</vorlink>"
  // and CR LF for ANSI; "</vorlink>" in UTF-16LE, two zero bytes and CR LF for
  // UTF-16LE. nullopt when the connection closed or `deadline` passed first.
  std::optional<std::string> ReadReply(
      HandheldText text, std::chrono::milliseconds deadline = kDeadline);

  // Whether the gateway closed the connection within `deadline` (bytes that
  // arrive meanwhile are kept for ReadReply).
  bool WaitClosed(std::chrono::milliseconds deadline = kDeadline);

  // Bytes received and not yet taken by ReadReply.
  const std::string& pending() const { return received_; }

 private:
  // Receives once; false when the connection closed or failed.
  bool ReceiveSome(std::chrono::milliseconds timeout);

  platform::net::TcpStream stream_;
  std::string received_;
  bool closed_ = false;
};

// `utf8` as the GBK bytes an ANSI handheld sends.
std::string AnsiBytes(std::string_view utf8);
// `utf8` as UTF-16LE bytes (no mark), as a UTF-16 handheld sends.
std::string Utf16Bytes(std::string_view utf8);

// Ports on loopback, as the load drivers find them.
using tools::PortAccepts;

}  // namespace e2e
