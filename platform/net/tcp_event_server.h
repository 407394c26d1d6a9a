// A TCP server for many mostly idle connections: the threads of a small pool
// that are not serving all wait on every connection at once (epoll, which
// wakes one of them for each readiness); the thread a connection wakes reads
// what arrived and, once a request is whole, serves it itself (another
// thread is started to wait meanwhile when none is left), then watches the
// connection again. A request thus waits for no hand-off between threads. An
// idle connection costs its socket and its session, not a thread.
// Connections wait for a request at most the idle time; at the connection cap
// the connection idle longest makes room for a new one. Start and Stop from
// one owning thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/net/tcp_stream.h"

namespace platform::net {

struct TcpEventServerOptions {
  std::uint16_t port = 0;      // 0: a free port chosen by the system (tests)
  bool loopback_only = false;  // bind 127.0.0.1 instead of every address
  int backlog = 128;
  std::size_t max_connections = 10000;
  // From the connection's start, or the end of its last request's service,
  // until its next request is whole.
  std::chrono::milliseconds idle_timeout{std::chrono::minutes(5)};
  std::size_t max_workers = 64;  // threads serving requests at most
  // The bytes all sessions together may hold for requests not yet whole
  // (Session::held_bytes); past it the connections holding the most are
  // closed (kOverMemory) until a quarter of it is free again. 0: no bound.
  std::size_t max_held_bytes = 0;
};

// Why a connection ended.
enum class ConnectionEnd {
  kServed,      // the session asked to close after serving
  kPeerClosed,  // the peer closed its side while idle
  kIdle,        // no whole request within the idle time
  kEvicted,     // made room at the cap for a new connection
  kFailed,      // reading, framing or serving failed (see the text)
  kStopping,    // the server stops
  kOverMemory,  // held the most when all held more than the bound (the text:
                // the bytes it held)
};

class TcpEventServer {
 public:
  // One connection's state. Received and Ended run on a thread waiting on
  // the connections (one at a time, under the server's lock), Serve and
  // HasRequest on the thread serving; never two at once.
  class Session {
   public:
    virtual ~Session() = default;
    // Bytes that arrived; true when a whole request is ready. Throwing ends
    // the connection as failed with the exception's text.
    virtual bool Received(std::string_view bytes) = 0;
    // Serves the ready request and writes the reply to `stream`; false ends
    // the connection. Throwing ends it as failed. `idle_since` (now when
    // called) is set to when the reply starts to go: the connection waits
    // for its next request from then, so a peer that has read its reply was
    // idle before any peer that connects after.
    virtual bool Serve(TcpStream& stream,
                       std::chrono::steady_clock::time_point& idle_since) = 0;
    // Another whole request is already buffered (it is served at once).
    virtual bool HasRequest() = 0;
    // The memory it holds for a request not yet whole (after Received, and
    // after Serve), for the bound of max_held_bytes.
    virtual std::size_t held_bytes() const { return 0; }
    // The connection ends; the stream is closed just after.
    virtual void Ended(ConnectionEnd why, const std::string& text) = 0;
  };
  // Makes the session of a new connection (on the thread waiting on the
  // connections).
  using SessionFactory =
      std::function<std::unique_ptr<Session>(TcpStream& connection)>;
  // A connection over the cap with none idle to make room (then closed), or
  // a failure of the server itself (peer empty).
  using Notice =
      std::function<void(const std::string& peer, const std::string& what)>;

  TcpEventServer(TcpEventServerOptions options, SessionFactory factory,
                 Notice on_refused, Notice on_error = {});
  TcpEventServer(const TcpEventServer&) = delete;
  TcpEventServer& operator=(const TcpEventServer&) = delete;
  ~TcpEventServer();  // Stop()

  // Binds, listens and starts the loop. Throws NetError when the port cannot
  // be bound. Raises the process's descriptor limit to its hard limit.
  void Start();
  // Stops accepting, waits for the requests being served (their sockets are
  // shut down, so a reply being written fails), ends every connection and
  // joins every thread. Idempotent. Never call it from a session.
  void Stop();

  std::uint16_t port() const;  // the bound port once started
  std::size_t active_connections() const;
  std::uint64_t ended_connections() const;
  // Requests whose serving thread is done with their connection (it waits
  // for its next request, or ends, from then on).
  std::uint64_t served_requests() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace platform::net
