// A UDP server: one thread that receives datagrams on a port and hands each to
// the handler, which may answer or relay through the socket. Start and Stop
// from one owning thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/net/udp_socket.h"

namespace platform::net {

struct UdpServerOptions {
  std::uint16_t port = 0;  // 0: a free port (tests)
  bool loopback_only = false;
  bool broadcast = false;  // the handler may send to broadcast addresses
  int receive_buffer = 0;  // 0: the kernel's default
};

class UdpServer {
 public:
  // Runs on the server's thread, one datagram at a time.
  using Handler =
      std::function<void(const Datagram& datagram, UdpSocket& socket)>;
  using ErrorHandler = std::function<void(const std::string& what)>;

  UdpServer(UdpServerOptions options, Handler handler,
            ErrorHandler on_error = {});
  UdpServer(const UdpServer&) = delete;
  UdpServer& operator=(const UdpServer&) = delete;
  ~UdpServer();  // Stop()

  // Binds and starts the thread. Throws NetError when the port cannot be bound.
  void Start();
  // Stops receiving and joins the thread. Idempotent; never from the handler.
  void Stop();

  std::uint16_t port() const;
  int receive_buffer() const;  // the kernel's receive buffer once started

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace platform::net
