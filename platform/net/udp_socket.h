// A UDP socket over IPv4: bind, send to host:port, broadcast, receive with a
// time-out; once connected to a partner only the partner's datagrams are
// received. One thread receives at a time; sending and Interrupt may come from
// any thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform::net {

struct Datagram {
  std::string bytes;
  std::string from_address;  // "192.168.1.20"
  std::uint16_t from_port = 0;
};

class UdpSocket {
 public:
  // A socket on `port` (0: a free port) of every address, or of 127.0.0.1.
  // Throws NetError when it cannot be bound.
  static UdpSocket Bind(std::uint16_t port, bool loopback_only = false);
  // A socket on a free port, for a client.
  static UdpSocket Open() { return Bind(0); }

  UdpSocket(UdpSocket&& other) noexcept;
  UdpSocket& operator=(UdpSocket&& other) noexcept;
  ~UdpSocket();

  // Allows sending to broadcast addresses. Throws NetError.
  void EnableBroadcast();
  // Sets the kernel's receive buffer; returns the size the kernel granted.
  int SetReceiveBuffer(int bytes);
  int receive_buffer() const;

  // Takes `host`:`port` as the partner: Send goes there and Receive only
  // returns the partner's datagrams (the kernel filters the rest). Throws
  // NetError when the host is unknown.
  void ConnectTo(const std::string& host, std::uint16_t port);

  // Sends one datagram. Throws NetError when it cannot be sent.
  void SendTo(const std::string& host, std::uint16_t port,
              std::string_view bytes);
  void Send(std::string_view bytes);  // to the partner of ConnectTo

  // Waits up to `timeout` (nullopt: no limit) for one datagram. Returns
  // nullopt on time-out or after Interrupt. Throws NetError on a socket error.
  std::optional<Datagram> Receive(
      std::optional<std::chrono::milliseconds> timeout = std::nullopt);

  // Any thread: makes the Receive in progress, or the next one, return nullopt.
  void Interrupt();

  std::uint16_t local_port() const;
  int fd() const { return fd_; }

 private:
  UdpSocket(int fd, int wake_fd) : fd_(fd), wake_fd_(wake_fd) {}
  void Close();
  int fd_ = -1;
  int wake_fd_ = -1;  // eventfd behind Interrupt
};

}  // namespace platform::net
