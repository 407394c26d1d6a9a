// A TCP server: an accept thread and one thread per connection, each running
// the handler, with a bound on the connections served at once (more wait in
// the listen queue). Start and Stop from one owning thread; the handler runs
// on connection threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/net/tcp_stream.h"

namespace platform::net {

struct TcpServerOptions {
  std::uint16_t port = 0;      // 0: a free port chosen by the system (tests)
  bool loopback_only = false;  // bind 127.0.0.1 instead of every address
  int backlog = 30;
  std::size_t max_connections = 64;
};

class TcpServer {
 public:
  // Serves one connection until it returns; the stream is closed afterwards.
  using Handler = std::function<void(TcpStream& connection)>;
  // Told what escaped a handler (the connection is then closed) or what broke
  // the accept loop; runs on that thread. May be empty.
  using ErrorHandler = std::function<void(const std::string& peer_address,
                                          const std::string& what)>;

  // Keeps the handlers for the server's life; they must be safe to run on
  // several threads at once.
  TcpServer(TcpServerOptions options, Handler handler,
            ErrorHandler on_error = {});
  TcpServer(const TcpServer&) = delete;
  TcpServer& operator=(const TcpServer&) = delete;
  ~TcpServer();  // Stop()

  // Binds, listens and starts accepting. Throws NetError when the port cannot
  // be bound (in use, no right).
  void Start();

  // Closes the listener, shuts down every open connection (a blocked Receive
  // returns 0), and joins the accept thread and every connection thread
  // before it returns. Idempotent. Never call it from a handler.
  void Stop();

  bool running() const;
  std::uint16_t port() const;  // the bound port once started
  std::size_t active_connections() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace platform::net
