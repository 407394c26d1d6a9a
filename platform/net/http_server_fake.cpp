/*
 * Runs a loopback HTTP or HTTPS peer. TcpServer hands each accepted connection to State::Serve,
 * which wraps it in a PlainLink, or in a TlsLink after a completed handshake. Serve then loops:
 * read a request, record it, ask the handler, send the reply. The loop ends when the client asks
 * to close, the link ends, or the answer says hang up. The recorded requests and the handler time
 * sit in State under its mutex, and the accessors read them from the test thread.
 */
#include "platform/net/http_server_fake.h"

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <csignal>
#include <mutex>

#include "platform/net/net_error.h"
#include "platform/net/tcp_server.h"
#include "platform/text/ascii_case.h"

namespace platform::net {
namespace {

// One connection's bytes, plain or through TLS.
class Link {
 public:
  virtual ~Link() = default;
  // Bytes received into `into`; 0 when the peer is gone.
  virtual std::size_t Receive(std::span<char> into) = 0;
  virtual void Send(std::string_view bytes) = 0;
};

class PlainLink final : public Link {
 public:
  explicit PlainLink(TcpStream& stream) : stream_(stream) {}
  std::size_t Receive(std::span<char> into) override {
    return stream_.Receive(into).value_or(0);
  }
  void Send(std::string_view bytes) override { stream_.SendAll(bytes); }

 private:
  TcpStream& stream_;
};

class TlsLink final : public Link {
 public:
  // SSL_accept runs the whole server handshake on the connection's socket before any request is
  // read.
  TlsLink(SSL_CTX* context, TcpStream& stream) : ssl_(SSL_new(context)) {
    if (ssl_ == nullptr) throw NetError("SSL_new failed");
    SSL_set_fd(ssl_, stream.fd());
    accepted_ = SSL_accept(ssl_) == 1;  // fails when the client refuses us
  }
  ~TlsLink() override {
    // Shutdown is sent only after a completed handshake. Clearing the error queue keeps a failed
    // handshake's errors from lingering on this connection thread.
    if (accepted_) SSL_shutdown(ssl_);
    SSL_free(ssl_);
    ERR_clear_error();
  }
  bool accepted() const { return accepted_; }
  std::size_t Receive(std::span<char> into) override {
    // SSL_read returns 0 or less on close or error; both become 0, which ReadRequest takes as the
    // end of the connection.
    const int got = SSL_read(ssl_, into.data(), static_cast<int>(into.size()));
    return got > 0 ? static_cast<std::size_t>(got) : 0;
  }
  void Send(std::string_view bytes) override {
    // Each pass advances by the bytes that SSL_write reports, until the whole reply is out.
    while (!bytes.empty()) {
      const int sent =
          SSL_write(ssl_, bytes.data(), static_cast<int>(bytes.size()));
      if (sent <= 0) throw NetError("TLS write failed");
      bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
  }

 private:
  SSL* ssl_;
  bool accepted_ = false;
};

// Reads one request from `link` into `request`, keeping bytes that follow it
// in `pending`. False when the connection ends first.
bool ReadRequest(Link& link, std::string& pending, FakeHttpRequest& request,
                 bool& keep_alive) {
  char buffer[8192];
  std::size_t head_end;
  // pending may already hold the next request, left over from the previous call, so it is searched
  // before receiving more.
  while ((head_end = pending.find("\r\n\r\n")) == std::string::npos) {
    const std::size_t got = link.Receive(buffer);
    if (got == 0) return false;
    pending.append(buffer, got);
  }
  const std::string head = pending.substr(0, head_end);
  std::size_t line_end = head.find("\r\n");
  const std::string first = head.substr(0, line_end);
  const std::size_t space1 = first.find(' ');
  const std::size_t space2 = first.find(' ', space1 + 1);
  // A request line without two spaces ends the connection.
  if (space1 == std::string::npos || space2 == std::string::npos) return false;
  // Reset so that headers from an earlier request on the same connection do not pile up.
  request = FakeHttpRequest{};
  request.method = first.substr(0, space1);
  request.target = first.substr(space1 + 1, space2 - space1 - 1);
  // Each pass takes the text between two CRLFs, and the last header runs to the end of the head.
  // For "GET / HTTP/1.1\r\nA: 1", line_end is 14, start is 16, the next find gives npos, and the
  // line is "A: 1" with value "1"; the npos then ends the loop.
  while (line_end != std::string::npos && line_end < head.size()) {
    const std::size_t start = line_end + 2;
    line_end = head.find("\r\n", start);
    const std::string line =
        head.substr(start, line_end == std::string::npos ? std::string::npos
                                                         : line_end - start);
    const std::size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string value = line.substr(colon + 1);
    while (!value.empty() && value.front() == ' ') value.erase(0, 1);
    request.headers.emplace_back(line.substr(0, colon), value);
  }
  const std::string length_text = request.Header("Content-Length");
  // Without a Content-Length header the request has no body.
  const std::size_t length = length_text.empty() ? 0 : std::stoul(length_text);
  while (pending.size() < head_end + 4 + length) {
    const std::size_t got = link.Receive(buffer);
    if (got == 0) return false;
    pending.append(buffer, got);
  }
  request.body = pending.substr(head_end + 4, length);
  // Only this request's bytes are dropped; any bytes that follow stay in pending for the next
  // call.
  pending.erase(0, head_end + 4 + length);
  // Only "Connection: close", in any case, ends keep-alive. Serve then adds Connection: close to
  // its reply and stops after it.
  keep_alive =
      !text::EqualsIgnoringAsciiCase(request.Header("Connection"), "close");
  return true;
}

std::string StatusLine(int status) {
  switch (status) {
    case 200:
      return "HTTP/1.1 200 OK";
    case 404:
      return "HTTP/1.1 404 Not Found";
    default:
      // Other codes get the generic reason "Status"; clients go by the number.
      return "HTTP/1.1 " + std::to_string(status) + " Status";
  }
}

}  // namespace

// Scans in arrival order, so the first header of that name wins.
std::string FakeHttpRequest::Header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (text::EqualsIgnoringAsciiCase(key, name)) return value;
  }
  return "";
}

std::string FakeHttpRequest::path() const {
  // Without a '?', find gives npos and the whole target is the path.
  return target.substr(0, target.find('?'));
}

std::string FakeHttpRequest::query() const {
  const std::size_t mark = target.find('?');
  return mark == std::string::npos ? "" : target.substr(mark + 1);
}

struct FakeHttpServer::State {
  Handler handler;
  bool concurrent = false;
  SSL_CTX* tls = nullptr;
  mutable std::mutex mutex;
  std::vector<FakeHttpRequest> requests;
  std::chrono::nanoseconds handler_time{0};
  std::unique_ptr<TcpServer> server;

  ~State() {
    server.reset();  // joins the connection threads before the context goes
    if (tls != nullptr) SSL_CTX_free(tls);
  }

  void Serve(TcpStream& stream) {
    std::unique_ptr<Link> link;
    if (tls != nullptr) {
      auto tls_link = std::make_unique<TlsLink>(tls, stream);
      // A failed handshake drops the connection without reading anything, so nothing is recorded.
      if (!tls_link->accepted()) return;
      link = std::move(tls_link);
    } else {
      link = std::make_unique<PlainLink>(stream);
    }
    std::string pending;
    FakeHttpRequest request;
    bool keep_alive = true;
    while (keep_alive && ReadRequest(*link, pending, request, keep_alive)) {
      FakeHttpAnswer answer;
      // In concurrent mode the lock covers only the recording and the time sum, so handlers run
      // side by side. Otherwise the lock covers the handler too, so requests are handled one at a
      // time across all connections.
      if (concurrent) {
        {
          std::lock_guard<std::mutex> lock(mutex);
          requests.push_back(request);
        }
        const auto start = std::chrono::steady_clock::now();
        answer = handler(request);
        std::lock_guard<std::mutex> lock(mutex);
        // The sum adds up every handler run, so overlapping concurrent runs can total more than
        // the time that actually passed.
        handler_time += std::chrono::steady_clock::now() - start;
      } else {
        std::lock_guard<std::mutex> lock(mutex);
        requests.push_back(request);
        const auto start = std::chrono::steady_clock::now();
        answer = handler(request);
        handler_time += std::chrono::steady_clock::now() - start;
      }
      // Returning destroys the link without a reply; for TLS its destructor still sends the
      // shutdown.
      if (answer.hang_up) return;
      std::string bytes =
          StatusLine(answer.status) +
          "\r\nContent-Type: " + answer.content_type +
          "\r\nContent-Length: " + std::to_string(answer.body.size()) + "\r\n";
      // The answer's extra header lines go out verbatim, after the content headers.
      for (const std::string& header : answer.headers) bytes += header + "\r\n";
      if (!keep_alive) bytes += "Connection: close\r\n";
      bytes += "\r\n" + answer.body;
      link->Send(bytes);
    }
  }
};

FakeHttpServer::FakeHttpServer(Handler handler, std::optional<FakeTls> tls,
                               bool concurrent_handler)
    : state_(std::make_unique<State>()) {
  state_->concurrent = concurrent_handler;
  // TLS writes to a connection the client has closed (its close_notify at
  // the end) would raise SIGPIPE; a test program takes the error instead.
  std::signal(SIGPIPE, SIG_IGN);
  state_->handler = std::move(handler);
  if (tls) {
    state_->tls = SSL_CTX_new(TLS_server_method());
    // Each of the two loaders returns 1 on success; anything else makes the constructor throw.
    if (state_->tls == nullptr ||
        SSL_CTX_use_certificate_chain_file(state_->tls,
                                           tls->cert_file.c_str()) != 1 ||
        SSL_CTX_use_PrivateKey_file(state_->tls, tls->key_file.c_str(),
                                    SSL_FILETYPE_PEM) != 1) {
      throw NetError("the fake HTTPS peer cannot load its certificate");
    }
    // No session tickets: written after the handshake as records of their
    // own, they only cost the client a round of delayed acknowledgements.
    SSL_CTX_set_num_tickets(state_->tls, 0);
  }
  TcpServerOptions options;
  options.loopback_only = true;
  // The callback captures the State, not the FakeHttpServer, and State destroys the server before
  // the rest of its members.
  State* state = state_.get();
  state_->server = std::make_unique<TcpServer>(
      options, [state](TcpStream& stream) { state->Serve(stream); });
  state_->server->Start();
}

FakeHttpServer::~FakeHttpServer() = default;

std::string FakeHttpServer::base_url() const {
  const std::string port = std::to_string(state_->server->port());
  // HTTPS uses the name localhost because that is the name its certificate is made for; plain HTTP
  // uses the address.
  return state_->tls != nullptr ? "https://localhost:" + port
                                : "http://127.0.0.1:" + port;
}

// A copy is returned under the lock, so the caller can read it while connections keep adding more.
std::vector<FakeHttpRequest> FakeHttpServer::requests() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->requests;
}

std::size_t FakeHttpServer::request_count() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->requests.size();
}

std::chrono::nanoseconds FakeHttpServer::handler_time() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->handler_time;
}

}  // namespace platform::net
