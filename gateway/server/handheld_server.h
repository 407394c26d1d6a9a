// HandheldServer: the handhelds' TCP server (`IdTCPServer1`). One thread per
// connection reads requests (ANSI or UTF-16LE, up to "</vorlink>"), answers a
// resume (`rest`) from the device's pending reply, hands every other request
// to the request cycle under the request lock, and sends the reply in the
// request's encoding. Start and Stop from the main thread.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "gateway/server/client_list.h"
#include "gateway/server/request_cycle.h"
#include "gateway/server/request_framer.h"
#include "platform/core/thread_annotations.h"

namespace gateway::data {
class TMobileMgr;
}
namespace platform::net {
class TcpServer;
class TcpStream;
}  // namespace platform::net

namespace gateway::server {

class ServerConsole;
struct TClient;

// The most handheld connections served at once; one more is closed and logged.
inline constexpr std::size_t kMaxHandheldConnections = 1000;

struct HandheldServerOptions {
  std::uint16_t port = 7990;  // 0: a free port (tests)
  bool old_version = false;   // [KESTRIM] OldVersion: the GBK declaration
  bool loopback_only = false;
  std::size_t max_connections = kMaxHandheldConnections;
  std::size_t max_request_bytes = kMaxRequestBytes;
};

class HandheldServer {
 public:
  // Runs one request (`TfrmZQMain.HandleRequest`); called holding the
  // connection list's request lock.
  using HandleRequest = std::function<RequestResult(
      std::string_view request_text, std::string_view address)>;

  // Every reference must outlive the server; `devices` (pending replies) is
  // used under the request lock only.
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

 private:
  void Serve(platform::net::TcpStream& connection);
  void ServeRequests(platform::net::TcpStream& connection, TClient& record,
                     std::string& address);

  HandheldServerOptions options_;
  ClientList& clients_;
  gateway::data::TMobileMgr& devices_ QV_GUARDED_BY(clients_.request_lock());
  ServerConsole& console_;
  HandleRequest handle_request_ QV_GUARDED_BY(clients_.request_lock());
  std::atomic<std::size_t> active_{0};
  std::unique_ptr<platform::net::TcpServer> server_;
};

}  // namespace gateway::server
