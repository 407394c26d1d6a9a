// HandheldServer: the handhelds' TCP server (`IdTCPServer1`). The threads of
// a small pool wait on every connection and cut requests (ANSI or UTF-16LE,
// up to "</vorlink>"); the thread a request woke answers a resume (`rest`)
// from the device's pending reply, hands every other request to the request
// cycle, and sends the reply in the request's encoding. An idle connection
// holds no thread. A
// connection whose request does not come within the idle time is closed; at
// the connection cap the connection idle longest makes room for a new one,
// so idle peers never lock a handheld out; past the bound of the memory held
// for unfinished requests the connections holding the most are closed. Start
// and Stop from the main thread.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "gateway/data/numeric_settings.h"
#include "gateway/server/client_list.h"
#include "gateway/server/request_cycle.h"
#include "gateway/server/request_framer.h"
#include "platform/core/mutex.h"
#include "platform/core/thread_annotations.h"

namespace gateway::data {
class TMobileMgr;
}
namespace platform::net {
class TcpEventServer;
class TcpStream;
}  // namespace platform::net

namespace gateway::server {

class ServerConsole;
struct TClient;

// The most handheld connections served at once: one more takes the place of
// the connection idle longest, or is closed and logged when none is idle.
inline constexpr std::size_t kMaxHandheldConnections = 10000;
// Threads serving requests at most; requests run under the request lock, so
// more would only wait.
inline constexpr std::size_t kHandheldWorkers = 32;
// How long a connection may wait for its next request by default
// ([KESTRIM] IdleSeconds).
inline constexpr std::chrono::seconds kHandheldIdleTimeout{
    gateway::data::kIdleSecondsSetting.default_value};
// The memory all connections together may hold for requests whose end mark
// has not come by default ([KESTRIM] MaxUnfinishedBytes): past it the
// connections holding the most are closed.
inline constexpr std::size_t kMaxUnfinishedBytes = static_cast<std::size_t>(
    gateway::data::kMaxUnfinishedBytesSetting.default_value);

struct HandheldServerOptions {
  std::uint16_t port = 7990;  // 0: a free port (tests)
  bool old_version = false;   // [KESTRIM] OldVersion: the GBK declaration
  bool loopback_only = false;
  std::size_t max_connections = kMaxHandheldConnections;
  std::size_t max_request_bytes = kMaxRequestBytes;  // [KESTRIM]
                                                     // MaxRequestBytes
  // From the end of a reply (or the connection's start) to the end of the
  // next request.
  std::chrono::milliseconds idle_timeout = kHandheldIdleTimeout;
  // [KESTRIM] MaxUnfinishedBytes; 0: no bound.
  std::size_t max_unfinished_bytes = kMaxUnfinishedBytes;
};

class HandheldServer {
 public:
  // Runs one request (`TfrmZQMain.HandleRequest`); called on connection
  // threads, several at once, without the request lock.
  // `address` labels the handheld (the address its requests name, else the
  // socket's); `place` is what a login binds its UID to (the socket's
  // address, and the named one when there is one).
  using HandleRequest = std::function<RequestResult(
      std::string_view request_text, std::string_view address,
      std::string_view place)>;

  // Every reference must outlive the server; `devices` (pending replies) is
  // used under the connection list's request lock only.
  HandheldServer(HandheldServerOptions options, ClientList& clients,
                 gateway::data::TMobileMgr& devices, ServerConsole& console,
                 HandleRequest handle_request);
  HandheldServer(const HandheldServer&) = delete;
  HandheldServer& operator=(const HandheldServer&) = delete;
  ~HandheldServer();  // Stop()

  // Listens. Throws platform::net::NetError when the port cannot be bound.
  void Start();
  // Stops accepting, ends every connection and joins its thread. Idempotent.
  void Stop();

  std::uint16_t port() const;  // the bound port once started
  std::size_t active_connections() const { return active_.load(); }
  // Connections that have ended since the start.
  std::uint64_t ended_connections() const { return ended_.load(); }
  // Requests whose connection waits for its next request (or ended) since
  // the start; a reply can reach the handheld just before that.
  std::uint64_t served_requests() const;

 private:
  class Session;
  // One request of a connection; false when the connection is to end after
  // it (a goodbye, or a request asking to be let go after its reply).
  bool ServeRequest(platform::net::TcpStream& connection, TClient& record,
                    const std::string& socket_address, std::string& address,
                    const FramedRequest& framed,
                    std::chrono::steady_clock::time_point& idle_since);
  // The log line of a connection that ended for `failure`.
  void LogEnd(const std::string& address, const std::string& failure);

  HandheldServerOptions options_;
  ClientList& clients_;
  gateway::data::TMobileMgr& devices_ QV_GUARDED_BY(clients_.request_lock());
  ServerConsole& console_;
  HandleRequest handle_request_;
  std::atomic<std::size_t> active_{0};
  std::atomic<std::uint64_t> ended_{0};
  std::unique_ptr<platform::net::TcpEventServer> server_;
};

}  // namespace gateway::server
