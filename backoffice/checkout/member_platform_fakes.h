// Test-only stand-ins for the member platforms' tests: a clock the test
// sets, a loopback platform answering each path from a script (HTTPS with a
// test authority made by openssl, or plain HTTP), and the decoding of the
// forms and queries it received. The peer answers on its own threads.
#pragma once

#include <algorithm>
#include <chrono>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/core/clock.h"
#include "platform/crypto/openssl_cli_testing.h"
#include "platform/net/http_server_fake.h"

namespace backoffice::checkout::testing {

using platform::net::FakeHttpAnswer;
using platform::net::FakeHttpRequest;
using platform::net::FakeHttpServer;
using Fields = std::vector<std::pair<std::string, std::string>>;

inline std::string Decode(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      out += static_cast<char>(
          std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16));
      i += 2;
    } else {
      out += text[i] == '+' ? ' ' : text[i];
    }
  }
  return out;
}

// The pairs of a form body or a query, decoded, in order.
inline Fields Pairs(std::string_view text) {
  Fields fields;
  while (!text.empty()) {
    const std::size_t amp = std::min(text.find('&'), text.size());
    const std::string_view pair = text.substr(0, amp);
    const std::size_t eq = pair.find('=');
    fields.emplace_back(Decode(pair.substr(0, eq)),
                        Decode(pair.substr(eq + 1)));
    text.remove_prefix(std::min(amp + 1, text.size()));
  }
  return fields;
}

inline std::string FieldOf(const Fields& fields, std::string_view name) {
  for (const auto& [key, value] : fields) {
    if (key == name) return value;
  }
  return "<absent>";
}

class FakeClock final : public platform::core::Clock {
 public:
  std::chrono::system_clock::time_point Now() const override { return now; }
  std::chrono::steady_clock::time_point Steady() const override {
    return steady;
  }
  std::chrono::system_clock::time_point now{std::chrono::seconds(1717200000)};
  std::chrono::steady_clock::time_point steady{};
};

// A platform that answers each path from its queue (the last answer
// repeats).
class ScriptedPeer {
 public:
  explicit ScriptedPeer(std::optional<platform::net::FakeTls> tls = {})
      : server_([this](const FakeHttpRequest& r) { return Answer(r); },
                std::move(tls)) {}
  void Script(const std::string& path, std::vector<FakeHttpAnswer> answers) {
    std::lock_guard<std::mutex> lock(mutex_);
    script_[path] = {answers.begin(), answers.end()};
  }
  std::vector<FakeHttpRequest> Sent(const std::string& path) const {
    std::vector<FakeHttpRequest> sent;
    for (const FakeHttpRequest& r : server_.requests()) {
      if (r.path() == path) sent.push_back(r);
    }
    return sent;
  }
  std::string base_url() const { return server_.base_url(); }

 private:
  FakeHttpAnswer Answer(const FakeHttpRequest& request) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto& queue = script_[request.path()];
    if (queue.empty()) return FakeHttpAnswer{404, "{}"};
    FakeHttpAnswer answer = queue.front();
    if (queue.size() > 1) queue.pop_front();
    return answer;
  }
  std::mutex mutex_;
  std::map<std::string, std::deque<FakeHttpAnswer>> script_;
  FakeHttpServer server_;
};

// The test authority "ca" and the certificate "wsh" it signed for localhost.
inline const platform::crypto::testing::OpensslCli& Pki() {
  static const auto* pki = [] {
    auto* cli = new platform::crypto::testing::OpensslCli;
    cli->MakeCa("ca");
    cli->MakeServerCert("wsh", "ca");
    return cli;
  }();
  return *pki;
}

}  // namespace backoffice::checkout::testing
