// A connected TCP socket (IPv4 or IPv6): connect with a time-out, send all,
// receive. One thread reads and one writes at a time; Shutdown may be called
// from any thread to wake a blocked Receive.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace platform::net {

class TcpStream {
 public:
  // Connects to `host` (name or address) on `port` within `timeout`. Throws
  // NetError naming host and port when it cannot.
  static TcpStream Connect(const std::string& host, std::uint16_t port,
                           std::chrono::milliseconds timeout);

  explicit TcpStream(int fd);  // takes over a connected socket
  TcpStream(TcpStream&& other) noexcept;
  TcpStream& operator=(TcpStream&& other) noexcept;
  ~TcpStream();

  // Sends every byte (no SIGPIPE). Throws NetError when the connection fails.
  void SendAll(std::string_view bytes);

  // Receives what has arrived, up to `into.size()` bytes, waiting for at least
  // one byte up to `timeout` (nullopt: no limit). Returns the count, 0 when
  // the peer closed the connection (or Shutdown was called), nullopt on
  // time-out. Throws NetError when the connection fails.
  std::optional<std::size_t> Receive(
      std::span<char> into,
      std::optional<std::chrono::milliseconds> timeout = std::nullopt);

  // Ends both directions; a blocked Receive returns 0. Any thread.
  void Shutdown();
  // Closes the socket now.
  void Close();
  bool is_open() const { return fd_ >= 0; }

  std::string peer_address() const;  // "192.168.1.20"; "" when unknown
  std::uint16_t peer_port() const;
  std::string local_address() const;
  int fd() const { return fd_; }

 private:
  std::string PeerName() const;  // for messages
  int fd_ = -1;
};

}  // namespace platform::net
