#include "gateway/server/handheld_server.h"


#include <chrono>
#include <span>
#include <stdexcept>

#include "gateway/data/mobile_mgr.h"
#include "gateway/server/client_list.h"
#include "gateway/server/server_console.h"
#include "gateway/server/time_text.h"
#include "platform/net/tcp_server.h"
#include "platform/net/tcp_stream.h"
#include "platform/text/control_bytes.h"
#include "platform/text/cp936.h"
#include "platform/text/number_text.h"
#include "platform/text/trim.h"
#include "platform/text/utf16.h"

namespace gateway::server {
namespace {

using platform::text::GbkText;
using SystemClock = std::chrono::system_clock;

// The peer ended the connection while the gateway waited for a request.
class ConnectionClosed : public std::runtime_error {
 public:
  ConnectionClosed() : std::runtime_error("连接已关闭") {}
};

// No request came within the idle time.
class ConnectionIdle : public std::runtime_error {
 public:
  explicit ConnectionIdle(std::chrono::milliseconds timeout)
      : std::runtime_error(
            "连接空闲超过 " +
            std::to_string(
                std::chrono::duration_cast<std::chrono::seconds>(timeout)
                    .count()) +
            " 秒，已关闭 (idle connection closed)") {}
};

constexpr std::size_t kReadChunk = 16 << 10;
constexpr std::size_t kMaxNamedAddress = 64;

bool Contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

// The text between `open` and the next `close` after it; nullopt without both.
std::optional<std::string_view> Between(std::string_view text,
                                        std::string_view open,
                                        std::string_view close) {
  const std::size_t begin = text.find(open);
  if (begin == std::string_view::npos) return std::nullopt;
  const std::size_t from = begin + open.size();
  const std::size_t end = text.find(close, from);
  if (end == std::string_view::npos) return std::nullopt;
  return text.substr(from, end - from);
}

// The next request, which must be complete before `deadline`.
FramedRequest ReadRequest(platform::net::TcpStream& connection,
                          RequestFramer& framer, std::string& chunk,
                          std::chrono::steady_clock::time_point deadline,
                          std::chrono::milliseconds idle_timeout) {
  for (;;) {
    if (std::optional<FramedRequest> request = framer.Next())
      return std::move(*request);
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) throw ConnectionIdle(idle_timeout);
    const std::optional<std::size_t> count =
        connection.Receive(std::span<char>(chunk.data(), chunk.size()), left);
    if (!count) throw ConnectionIdle(idle_timeout);
    if (*count == 0) throw ConnectionClosed();
    framer.Append(std::string_view(chunk.data(), *count));
  }
}

void SendReply(platform::net::TcpStream& connection, TextKind kind,
               const GbkText& reply) {
  if (kind == TextKind::kAnsi) {
    connection.SendAll(reply.bytes() + "\r\n");
  } else {
    connection.SendAll(platform::text::AnsiToUnicodeBytes(reply) +
                       std::string("\0\0\r\n", 4));
  }
}

}  // namespace

HandheldServer::HandheldServer(HandheldServerOptions options,
                               ClientList& clients,
                               gateway::data::TMobileMgr& devices,
                               ServerConsole& console,
                               HandleRequest handle_request)
    : options_(options),
      clients_(clients),
      devices_(devices),
      console_(console),
      handle_request_(std::move(handle_request)) {}

HandheldServer::~HandheldServer() { Stop(); }

void HandheldServer::Start() {
  platform::net::TcpServerOptions tcp;
  tcp.port = options_.port;
  tcp.loopback_only = options_.loopback_only;
  tcp.backlog = 30;
  // A few threads more than the cap, so that a connection over it is seen,
  // logged and closed rather than left waiting in the listen queue.
  tcp.max_connections = options_.max_connections + 8;
  server_ = std::make_unique<platform::net::TcpServer>(
      tcp, [this](platform::net::TcpStream& connection) { Serve(connection); },
      [this](const std::string& peer, const std::string& what) {
        console_.AddNoticeLine(LongTimeText(SystemClock::now()) + " ," + peer +
                               ", " + what);
      });
  server_->Start();
}

void HandheldServer::Stop() {
  if (server_) server_->Stop();
}

std::uint16_t HandheldServer::port() const {
  return server_ ? server_->port() : 0;
}

void HandheldServer::Serve(platform::net::TcpStream& connection) {
  std::string address = connection.peer_address();
  struct Count {
    std::atomic<std::size_t>& active;
    std::atomic<std::uint64_t>& ended;
    std::size_t now;
    Count(std::atomic<std::size_t>& a, std::atomic<std::uint64_t>& e)
        : active(a), ended(e), now(++a) {}
    ~Count() {
      --active;
      ++ended;
    }
  } count(active_, ended_);

  LiveList::iterator live;
  {
    const platform::core::MutexLock lock(live_lock_);
    live = live_.insert(live_.end(),
                        Live{&connection, std::chrono::steady_clock::now()});
  }
  // Leaves the list before the connection is closed, so that no other
  // thread ever shuts down a descriptor that another socket may reuse.
  const auto leave = [this, live] {
    const platform::core::MutexLock lock(live_lock_);
    const bool evicted = live->evicted;
    live_.erase(live);
    return evicted;
  };
  if (count.now > options_.max_connections && !EvictLongestIdle(live)) {
    leave();
    const std::string line = LongTimeText(SystemClock::now()) + " ," + address +
                             ", 连接数超过上限 " +
                             std::to_string(options_.max_connections) +
                             "，连接已关闭";
    console_.AddNoticeLine(line);
    console_.WriteLog(line);
    connection.Close();
    return;
  }

  TClient& record = clients_.Connect(address, SystemClock::now());
  std::string failure;
  try {
    ServeRequests(connection, record, address, live);
  } catch (const std::exception& error) {
    failure = error.what();
  }
  if (leave()) {
    failure =
        "连接数已满，空闲最久的连接让出位置 (idle connection closed for "
        "a new one)";
  }
  if (!failure.empty()) {
    const std::string line =
        LongTimeText(SystemClock::now()) + " ," + address + ", " + failure;
    console_.WriteLog(line);
    console_.AddNoticeLine(line);
  }
  try {
    connection.Close();
  } catch (const std::exception&) {
    // Closing a failed connection may fail again; the others go on.
  }
  clients_.Disconnect(record);
}

bool HandheldServer::EvictLongestIdle(LiveList::iterator self) {
  const platform::core::MutexLock lock(live_lock_);
  auto oldest = live_.end();
  for (auto it = live_.begin(); it != live_.end(); ++it) {
    if (it == self || !it->waiting || it->evicted) continue;
    if (oldest == live_.end() || it->waiting_since < oldest->waiting_since) {
      oldest = it;
    }
  }
  if (oldest == live_.end()) return false;
  oldest->evicted = true;
  oldest->stream->Shutdown();  // its Receive returns, its thread ends
  return true;
}

void HandheldServer::SetWaiting(LiveList::iterator live, bool waiting,
                                std::chrono::steady_clock::time_point since) {
  const platform::core::MutexLock lock(live_lock_);
  live->waiting = waiting;
  live->waiting_since = since;
}

void HandheldServer::ServeRequests(platform::net::TcpStream& connection,
                                   TClient& record, std::string& address,
                                   LiveList::iterator live) {
  RequestFramer framer(options_.max_request_bytes);
  std::string chunk(kReadChunk, '\0');
  bool close_after_reply = false;
  // Since when the connection has waited for its next request. It waits
  // from before its reply goes, so a peer that has read its reply was idle
  // before any peer that connects after.
  auto idle_since = std::chrono::steady_clock::now();
  while (!close_after_reply && connection.is_open()) {
    clients_.Touch(record, address, SystemClock::now());
    const auto start = std::chrono::steady_clock::now();
    std::string prefix =
        FormatLocalTime(SystemClock::now(), "%m%d %H:%M:%S.%L") + " ," +
        address;

    // One request in its own encoding (ANSI or UTF-16LE), as UTF-8.
    SetWaiting(live, true, idle_since);
    const FramedRequest framed =
        ReadRequest(connection, framer, chunk, start + options_.idle_timeout,
                    options_.idle_timeout);
    SetWaiting(live, false, idle_since);
    std::string text;
    if (framed.kind == TextKind::kAnsi) {
      text = platform::text::FromGbk(GbkText(framed.bytes));
    } else {
      text = std::string(platform::text::TrimSpaceAndControls(
          platform::text::Utf16LeToUtf8(framed.bytes)));
    }

    // A request without a declaration gets one; one with a declaration may
    // name the handheld's address in "<!--IP:...-->", which then labels it.
    if (Contains(text, "<?xml")) {
      if (const auto named = Between(text, "<!--IP:", "-->")) {
        address = platform::text::BlankControlBytes(
            named->substr(0, kMaxNamedAddress));
        prefix += " ," + address;
      }
    } else if (options_.old_version) {
      text =
          "<?xml version=\"1.0\" encoding=\"GBK\"?>\r\n\r\n<!--IP:" + address +
          "-->" + text;
    } else {
      text = "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\r\n\r\n" + text;
    }

    // The handheld says goodbye, or asks to be let go after this reply.
    if (Contains(text, "cmd=\"disconnect\"")) return;
    close_after_reply =
        Contains(text, "dnt=\"1\"") || Contains(text, "dnt='1'");

    // A resume (`rest`) sends the device's last reply from the byte it
    // names.
    // (An empty uid names no device: it never reads or keeps a reply.)
    std::optional<std::string_view> uid =
        Between(text, "<vorlink UID=\"", "\"");
    if (uid && uid->empty()) uid.reset();
    GbkText reply;
    std::string download;
    if (uid && Contains(text, "cmd=\"rest\"")) {
      const std::string_view rest_text =
          Between(text, "rest=\"", "\"").value_or("");
      const int skip =
          std::max(0, platform::text::StrToIntDefault(rest_text, 0));
      {
        const platform::core::MutexLock lock(clients_.request_lock());
        const GbkText pending =
            platform::text::ToGbk(devices_.GetPendingReply(*uid));
        if (static_cast<std::size_t>(skip) < pending.size()) {
          reply =
              GbkText(pending.bytes().substr(static_cast<std::size_t>(skip)));
        }
      }
      console_.AddRequestLine(std::string(*uid) + ",续传," +
                              std::string(rest_text));
    } else {
      // The request itself; the cycle takes the locks it needs.
      RequestResult result = handle_request_(text, address);
      const auto elapsed =
          std::chrono::duration_cast<std::chrono::milliseconds>(
              std::chrono::steady_clock::now() - start);
      const std::string line = prefix + " (" + result.device_name + ") " +
                               std::to_string(elapsed.count()) + "ms\t" +
                               result.summary;
      if (uid) {
        const platform::core::MutexLock lock(clients_.request_lock());
        devices_.SetPendingReply(*uid, result.reply);
      }
      if (!result.download.empty()) {
        download = std::move(result.download);
      } else {
        reply = platform::text::ToGbk(result.reply);
      }
      console_.AddRequestLine(line);
      console_.WriteLog(line);
    }

    // A download goes raw; a reply in the request's encoding.
    idle_since = std::chrono::steady_clock::now();
    SetWaiting(live, true, idle_since);
    if (!download.empty()) {
      connection.SendAll(download);
    } else if (!reply.empty()) {
      SendReply(connection, framed.kind, reply);
    }
  }
}

}  // namespace gateway::server
