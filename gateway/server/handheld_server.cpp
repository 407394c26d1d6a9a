#include "gateway/server/handheld_server.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>

#include "gateway/companions/frpc_ini.h"
#include "gateway/data/mobile_mgr.h"
#include "gateway/protocol/login_guard.h"
#include "gateway/protocol/pda_request.h"
#include "gateway/server/client_list.h"
#include "gateway/server/server_console.h"
#include "gateway/server/time_text.h"
#include "platform/net/tcp_event_server.h"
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

// The text of a connection closed because no request came within the idle
// time.
std::string IdleText(std::chrono::milliseconds timeout) {
  return "连接空闲超过 " +
         std::to_string(
             std::chrono::duration_cast<std::chrono::seconds>(timeout)
                 .count()) +
         " 秒，已关闭 (idle connection closed)";
}

constexpr std::size_t kMaxNamedAddress = 64;

// The login guard tells the handhelds behind the reverse proxy apart by the
// address they name only at the client's socket address; and no more of a
// place's logins are under way at once than requests are served.
static_assert(gateway::protocol::LoginGuard::kProxyAddress ==
              gateway::companions::kProxyLocalIp);
static_assert(gateway::protocol::LoginGuard::kMaxUnderWayOfPlace >=
              kHandheldWorkers);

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

// One handheld connection: its framer between requests, its record in the
// connection list, the address its requests name.
class HandheldServer::Session final
    : public platform::net::TcpEventServer::Session {
 public:
  Session(HandheldServer& server, platform::net::TcpStream& connection)
      : server_(server),
        socket_address_(connection.peer_address()),
        address_(socket_address_),
        framer_(server.options_.max_request_bytes),
        record_(server.clients_.Connect(address_, SystemClock::now())) {
    ++server_.active_;
  }

  bool Received(std::string_view bytes) override {
    framer_.Append(bytes);
    return HasRequest();
  }

  bool HasRequest() override {
    if (!next_) next_ = framer_.Next();
    return next_.has_value();
  }

  std::size_t held_bytes() const override { return framer_.held_bytes(); }

  bool Serve(platform::net::TcpStream& connection,
             std::chrono::steady_clock::time_point& idle_since) override {
    const FramedRequest framed = std::move(*next_);
    next_.reset();
    const bool keep = server_.ServeRequest(connection, record_, socket_address_,
                                           address_, framed, idle_since);
    // An idle connection keeps no request buffer.
    if (keep && framer_.pending_bytes() == 0) {
      framer_ = RequestFramer(server_.options_.max_request_bytes);
    }
    return keep;
  }

  void Ended(platform::net::ConnectionEnd why,
             const std::string& text) override {
    using platform::net::ConnectionEnd;
    std::string failure;
    switch (why) {
      case ConnectionEnd::kServed:
        break;
      case ConnectionEnd::kPeerClosed:
      case ConnectionEnd::kStopping:
        failure = "连接已关闭";
        break;
      case ConnectionEnd::kIdle:
        failure = IdleText(server_.options_.idle_timeout);
        break;
      case ConnectionEnd::kEvicted:
        failure =
            "连接数已满，空闲最久的连接让出位置 (idle connection closed for "
            "a new one)";
        break;
      case ConnectionEnd::kFailed:
        failure = text;
        break;
      case ConnectionEnd::kOverMemory:
        failure = "未完成的请求共占用内存超过 " +
                  std::to_string(server_.options_.max_unfinished_bytes) +
                  " 字节，占用最多的连接 (" + text +
                  " 字节) 已关闭 (unfinished requests over the memory bound: "
                  "the connection holding the most closed)";
        break;
    }
    if (!failure.empty()) server_.LogEnd(address_, failure);
    server_.clients_.Disconnect(record_);
    --server_.active_;
    ++server_.ended_;
  }

 private:
  HandheldServer& server_;
  const std::string socket_address_;
  std::string address_;
  RequestFramer framer_;
  std::optional<FramedRequest> next_;
  TClient& record_;
};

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
  platform::net::TcpEventServerOptions tcp;
  tcp.port = options_.port;
  tcp.loopback_only = options_.loopback_only;
  tcp.backlog = 128;
  tcp.max_connections = options_.max_connections;
  tcp.idle_timeout = options_.idle_timeout;
  tcp.max_workers = kHandheldWorkers;
  tcp.max_held_bytes = options_.max_unfinished_bytes;
  server_ = std::make_unique<platform::net::TcpEventServer>(
      tcp,
      [this](platform::net::TcpStream& connection) {
        return std::make_unique<Session>(*this, connection);
      },
      [this](const std::string& peer, const std::string&) {
        const std::string line = LongTimeText(SystemClock::now()) + " ," +
                                 peer + ", 连接数超过上限 " +
                                 std::to_string(options_.max_connections) +
                                 "，连接已关闭";
        console_.AddNoticeLine(line);
        console_.WriteLog(line);
        ++ended_;
      },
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

std::uint64_t HandheldServer::served_requests() const {
  return server_ ? server_->served_requests() : 0;
}

void HandheldServer::LogEnd(const std::string& address,
                            const std::string& failure) {
  const std::string line =
      LongTimeText(SystemClock::now()) + " ," + address + ", " + failure;
  console_.WriteLog(line);
  console_.AddNoticeLine(line);
}

bool HandheldServer::ServeRequest(
    platform::net::TcpStream& connection, TClient& record,
    const std::string& socket_address, std::string& address,
    const FramedRequest& framed,
    std::chrono::steady_clock::time_point& idle_since) {
  clients_.Touch(record, address, SystemClock::now());
  const auto start = std::chrono::steady_clock::now();
  std::string prefix =
      FormatLocalTime(SystemClock::now(), "%m%d %H:%M:%S.%L") + " ," + address;

  // One request in its own encoding (ANSI or UTF-16LE), as UTF-8.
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
      address =
          platform::text::BlankControlBytes(named->substr(0, kMaxNamedAddress));
      prefix += " ," + address;
    }
  } else if (options_.old_version) {
    text = "<?xml version=\"1.0\" encoding=\"GBK\"?>\r\n\r\n<!--IP:" + address +
           "-->" + text;
  } else {
    text = "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\r\n\r\n" + text;
  }

  // Where the request came from, as a login binds its UID.
  const std::string place = gateway::protocol::PlaceOf(socket_address, address);

  // The handheld says goodbye, or asks to be let go after this reply.
  if (Contains(text, "cmd=\"disconnect\"")) return false;
  const bool close_after_reply =
      Contains(text, "dnt=\"1\"") || Contains(text, "dnt='1'");

  // A resume (`rest`) sends the device's last reply from the byte it names.
  // (An empty uid names no device: it never reads or keeps a reply.)
  std::optional<std::string_view> uid = Between(text, "<vorlink UID=\"", "\"");
  if (uid && uid->empty()) uid.reset();
  GbkText reply;
  std::string download;
  std::string log_line;
  if (uid && Contains(text, "cmd=\"rest\"")) {
    const std::string_view rest_text =
        Between(text, "rest=\"", "\"").value_or("");
    const int skip = std::max(0, platform::text::StrToIntDefault(rest_text, 0));
    {
      const platform::core::MutexLock lock(clients_.request_lock());
      // Only the handheld reads its own replies again.
      const int index = devices_.IndexOfUid(*uid);
      const GbkText pending =
          platform::text::ToGbk(index >= 0 && !gateway::protocol::SpeaksFor(
                                                  devices_.Items(index), place)
                                    ? std::string()
                                    : devices_.GetPendingReply(*uid));
      if (static_cast<std::size_t>(skip) < pending.size()) {
        reply = GbkText(pending.bytes().substr(static_cast<std::size_t>(skip)));
      }
    }
    console_.AddRequestLine(std::string(*uid) + ",续传," +
                            std::string(rest_text));
  } else {
    // The request itself; the cycle takes the locks it needs.
    RequestResult result = handle_request_(text, address, place);
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - start);
    const std::string line = prefix + " (" + result.device_name + ") " +
                             std::to_string(elapsed.count()) + "ms\t" +
                             result.summary;
    if (uid && !result.from_elsewhere) {
      const platform::core::MutexLock lock(clients_.request_lock());
      devices_.SetPendingReply(*uid, result.reply);
    }
    if (!result.download.empty()) {
      download = std::move(result.download);
    } else {
      reply = platform::text::ToGbk(result.reply);
    }
    console_.AddRequestLine(line);
    log_line = line;
  }

  // A download goes raw; a reply in the request's encoding. The request's
  // log line is written after the reply, so the handheld never waits for it,
  // and also when the reply cannot be sent.
  idle_since = std::chrono::steady_clock::now();
  try {
    if (!download.empty()) {
      connection.SendAll(download);
    } else if (!reply.empty()) {
      SendReply(connection, framed.kind, reply);
    }
  } catch (...) {
    if (!log_line.empty()) console_.WriteLog(log_line);
    throw;
  }
  if (!log_line.empty()) console_.WriteLog(log_line);
  return !close_after_reply;
}

}  // namespace gateway::server
