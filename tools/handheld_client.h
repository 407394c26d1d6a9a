// HandheldClient: talks to the gateway as a handheld does: one TCP
// connection, `vorlink` requests sent as ANSI (GBK) or UTF-16LE text, replies
// read up to their end in the same encoding. For the simulator, the demo,
// the benchmarks and the whole-suite tests. One thread uses a client.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/net/tcp_stream.h"

namespace tools {

enum class HandheldEncoding { kAnsi, kUtf16Le };

class HandheldClient {
 public:
  // Connects within `timeout`. Throws platform::net::NetError.
  static HandheldClient Connect(const std::string& host, std::uint16_t port,
                                std::chrono::milliseconds timeout);
  // Talks on `stream`, connected already.
  explicit HandheldClient(platform::net::TcpStream stream)
      : stream_(std::move(stream)) {}

  // Sends `request_utf8` in `encoding`.
  void Send(std::string_view request_utf8, HandheldEncoding encoding);

  // The next reply as UTF-8 (its line end removed), or nullopt when none
  // came within `timeout` or the gateway closed the connection first.
  std::optional<std::string> ReceiveReply(HandheldEncoding encoding,
                                          std::chrono::milliseconds timeout);

  // Send, then ReceiveReply.
  std::optional<std::string> Exchange(std::string_view request_utf8,
                                      HandheldEncoding encoding,
                                      std::chrono::milliseconds timeout);

  // Whatever bytes arrive until `timeout` passes without more or the peer
  // closes: a raw file download.
  std::string ReceiveRaw(std::chrono::milliseconds idle_timeout);

  void Close() { stream_.Close(); }

 private:
  platform::net::TcpStream stream_;
  std::string pending_;  // bytes received beyond the last reply
};

}  // namespace tools
