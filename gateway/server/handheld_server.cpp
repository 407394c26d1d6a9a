#include "gateway/server/handheld_server.h"

#include <array>
#include <chrono>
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

FramedRequest ReadRequest(platform::net::TcpStream& connection,
                          RequestFramer& framer) {
  std::array<char, kReadChunk> chunk;
  for (;;) {
    if (std::optional<FramedRequest> request = framer.Next())
      return std::move(*request);
    const std::optional<std::size_t> count = connection.Receive(chunk);
    if (!count || *count == 0) throw ConnectionClosed();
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
    std::size_t now;
    explicit Count(std::atomic<std::size_t>& a) : active(a), now(++a) {}
    ~Count() { --active; }
  } count(active_);
  if (count.now > options_.max_connections) {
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
  try {
    ServeRequests(connection, record, address);
  } catch (const std::exception& error) {
    const std::string line =
        LongTimeText(SystemClock::now()) + " ," + address + ", " + error.what();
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

void HandheldServer::ServeRequests(platform::net::TcpStream& connection,
                                   TClient& record, std::string& address) {
  RequestFramer framer(options_.max_request_bytes);
  bool close_after_reply = false;
  while (!close_after_reply && connection.is_open()) {
    clients_.Touch(record, address, SystemClock::now());
    const auto start = std::chrono::steady_clock::now();
    std::string prefix =
        FormatLocalTime(SystemClock::now(), "%m%d %H:%M:%S.%L") + " ," +
        address;

    // One request in its own encoding (ANSI or UTF-16LE), as UTF-8.
    const FramedRequest framed = ReadRequest(connection, framer);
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
    const std::optional<std::string_view> uid =
        Between(text, "<vorlink UID=\"", "\"");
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
      // The request itself, one at a time across all handhelds.
      const platform::core::MutexLock lock(clients_.request_lock());
      RequestResult result = handle_request_(text, address);
      const auto elapsed =
          std::chrono::duration_cast<std::chrono::milliseconds>(
              std::chrono::steady_clock::now() - start);
      const std::string line = prefix + " (" + result.device_name + ") " +
                               std::to_string(elapsed.count()) + "ms\t" +
                               result.summary;
      if (uid) devices_.SetPendingReply(*uid, result.reply);
      if (!result.download.empty()) {
        download = std::move(result.download);
      } else {
        reply = platform::text::ToGbk(result.reply);
      }
      console_.AddRequestLine(line);
      console_.WriteLog(line);
    }

    // A download goes raw; a reply in the request's encoding.
    if (!download.empty()) {
      connection.SendAll(download);
    } else if (!reply.empty()) {
      SendReply(connection, framed.kind, reply);
    }
  }
}

}  // namespace gateway::server
