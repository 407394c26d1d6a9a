// FakeHttpServer: a loopback HTTP or HTTPS peer for tests and benchmarks. It
// reads whole requests (keep-alive honoured), hands each to a handler that
// answers from its script, and records what arrived. Tests only; the handler
// runs on the server's connection threads, one request at a time.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform::net {

struct FakeHttpRequest {
  std::string method;  // "GET", "POST"
  std::string target;  // path and query as sent: "/gateway.do?a=1"
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;

  // The first header of that name (case ignored), "" when absent.
  std::string Header(std::string_view name) const;
  std::string path() const;   // target before '?'
  std::string query() const;  // target after '?', "" without one
};

struct FakeHttpAnswer {
  FakeHttpAnswer() = default;
  FakeHttpAnswer(int status, std::string body,
                 std::string content_type = "application/json;charset=utf-8")
      : status(status),
        body(std::move(body)),
        content_type(std::move(content_type)) {}

  int status = 200;
  std::string body;
  std::string content_type = "application/json;charset=utf-8";
  std::vector<std::string> headers;  // more lines, "Set-Cookie: a=1"
  // Close the connection without answering (a peer that dies).
  bool hang_up = false;
};

// The certificate chain and key of an HTTPS peer (PEM files).
struct FakeTls {
  std::filesystem::path cert_file;
  std::filesystem::path key_file;
};

class FakeHttpServer {
 public:
  using Handler = std::function<FakeHttpAnswer(const FakeHttpRequest&)>;

  // Listens on 127.0.0.1 at once; HTTPS when `tls` is given. Keeps `handler`.
  // With `concurrent_handler` the handler may run on several connection
  // threads at once (it guards its own state): one request held by it does
  // not keep another waiting.
  explicit FakeHttpServer(Handler handler,
                          std::optional<FakeTls> tls = std::nullopt,
                          bool concurrent_handler = false);
  ~FakeHttpServer();
  FakeHttpServer(const FakeHttpServer&) = delete;
  FakeHttpServer& operator=(const FakeHttpServer&) = delete;

  // "http://127.0.0.1:PORT", or "https://localhost:PORT" (the name its
  // certificate is made for).
  std::string base_url() const;
  std::vector<FakeHttpRequest> requests() const;
  std::size_t request_count() const;
  // Time spent inside the handler so far: the peer's own work, which a
  // benchmark of the client leaves out.
  std::chrono::nanoseconds handler_time() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace platform::net
