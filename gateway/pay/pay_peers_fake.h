// Loopback stand-ins of the payment platforms (tests and benchmarks only),
// built from the requests and answers the channels exchange: each one checks
// the shape and signature of what it receives, records it, and answers from
// a script. Also the test keys and certificates, made once per program by the
// openssl program. The peers answer on their own threads; read them from the
// test's.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/crypto/openssl_cli_testing.h"
#include "platform/net/http_server_fake.h"

namespace gateway::pay::testing {

using Fields = std::vector<std::pair<std::string, std::string>>;

// The keys and certificates of the payment tests.
class TestPki {
 public:
  static const TestPki& Get();

  std::filesystem::path ca_file() const;     // the test authority, to trust
  platform::net::FakeTls peer_tls() const;   // signed by the authority
  platform::net::FakeTls rogue_tls() const;  // signed by nobody we trust
  // The shop's developer key pair and the platform's key pair (Base64 DER).
  std::string shop_private_key, shop_public_key;
  std::string platform_private_key, platform_public_key;
  // `openssl dgst -sha1 -sign` with the shop's key.
  std::string OpensslSignAsShop(std::string_view text) const;

 private:
  TestPki();
  platform::crypto::testing::OpensslCli openssl_;
};

// The pairs of a form body or query, percent-decoding undone, in order.
Fields FormDecode(std::string_view text);
// The value of `name` in `fields`, "" when absent.
std::string FieldOf(const Fields& fields, std::string_view name);

// What a peer received.
struct PeerRequest {
  std::string method;  // HTTP method
  std::string path;    // "/ipadpay/wxsmq.do", "cash_code_pay", ...
  Fields fields;       // form, query or JSON members, decoded, in order
  std::string query;   // the raw query, after '?'
  std::string body;    // the raw body
  std::string cookie;  // the Cookie header
  bool signature_ok = false;
};

enum class PeerTransport { kPlain, kTls, kRogueTls };

class ScriptedPeer {
 public:
  virtual ~ScriptedPeer();
  ScriptedPeer(const ScriptedPeer&) = delete;
  ScriptedPeer& operator=(const ScriptedPeer&) = delete;

  // Queues the body of the next answer (answers go out in order; an empty
  // script answers the peer's own "nothing scripted" failure).
  void Answer(std::string body);
  void Answer(platform::net::FakeHttpAnswer answer);
  // Queues an answer that goes out only once Release() is called: a
  // platform slow to answer while the test looks elsewhere. Stopping the
  // peer releases it too.
  void AnswerWhenReleased(std::string body);
  void Release();
  // Whether a request is waiting for its held answer now.
  bool holding() const;

  std::string base_url() const;
  std::vector<PeerRequest> received() const;
  std::size_t count() const;
  // Every deviation from the request shapes seen so far; empty when all
  // requests were as the platform expects.
  std::vector<std::string> problems() const;
  // The peer's own time (checking, signing, scripting).
  std::chrono::nanoseconds peer_time() const;

 protected:
  explicit ScriptedPeer(PeerTransport transport);
  // Starts listening; called at the end of the derived constructor.
  void Start();
  // Stops before the derived part goes.
  void Stop();

  // Reads and checks one request; deviations go to `problems`.
  virtual PeerRequest Read(const platform::net::FakeHttpRequest& request,
                           std::vector<std::string>& problems) = 0;
  // The answer to a request whose signature did not check.
  virtual platform::net::FakeHttpAnswer Refusal(const PeerRequest& request) = 0;
  // The answer to an accepted request; by default the next scripted one.
  virtual platform::net::FakeHttpAnswer Respond(const PeerRequest& request);
  // The next scripted answer; nullopt when the script is done.
  std::optional<platform::net::FakeHttpAnswer> Next();

  mutable std::mutex mutex_;

 private:
  platform::net::FakeHttpAnswer Handle(
      const platform::net::FakeHttpRequest& request);

  struct Scripted {
    platform::net::FakeHttpAnswer answer;
    bool held = false;
  };

  PeerTransport transport_;
  std::deque<Scripted> script_;
  std::condition_variable released_changed_;
  bool released_ = false;
  bool holding_ = false;
  std::vector<PeerRequest> received_;
  std::vector<std::string> problems_;
  std::unique_ptr<platform::net::FakeHttpServer> server_;
};

// The Alipay open API at "/gateway.do": verifies our RSA-SHA1 signature with
// the shop's public key, answers "<method>_response" members signed with the
// platform's key.
class AlipayPeer final : public ScriptedPeer {
 public:
  enum class Sign { kGood, kBad, kMissing };
  explicit AlipayPeer(PeerTransport transport = PeerTransport::kTls);
  ~AlipayPeer() override;
  // Queues a response member (JSON text, sent byte for byte as given).
  void Reply(std::string member, Sign sign = Sign::kGood);
  std::string gateway_url() const { return base_url() + "/gateway.do"; }
  // The signing text the platform computes for a received request.
  static std::string SigningText(const Fields& fields);

 private:
  PeerRequest Read(const platform::net::FakeHttpRequest& request,
                   std::vector<std::string>& problems) override;
  platform::net::FakeHttpAnswer Refusal(const PeerRequest& request) override;
  platform::net::FakeHttpAnswer Respond(const PeerRequest& request) override;
  platform::net::FakeHttpAnswer Body(const PeerRequest& request,
                                     const std::string& member, Sign sign);

  std::deque<std::pair<std::string, Sign>> replies_;
};

// The WeChat relay: "/ipadpay/wxsmq.do", "/ipadpay/wxpayfinish.do",
// "/ipadpay/wxsrefundmq.do". Sets a session cookie on its first answer and
// checks the refund's MD5 over its signing word, `date` and the amount.
class WxRelayPeer final : public ScriptedPeer {
 public:
  WxRelayPeer(PeerTransport transport, std::string sign_word, std::string date);
  ~WxRelayPeer() override;

 private:
  PeerRequest Read(const platform::net::FakeHttpRequest& request,
                   std::vector<std::string>& problems) override;
  platform::net::FakeHttpAnswer Refusal(const PeerRequest& request) override;
  platform::net::FakeHttpAnswer Respond(const PeerRequest& request) override;

  std::string sign_word_;
  std::string date_;
  bool cookie_set_ = false;
};

// LCSW under "/lcsw/pay/100/...": checks the members and their order (a
// query names the order by out_trade_no, or a charge by pay_trace and
// pay_time), and recomputes key_sign with the access token.
class LcswPeer final : public ScriptedPeer {
 public:
  LcswPeer(PeerTransport transport, std::string access_token);
  ~LcswPeer() override;
  std::string lcsw_url() const { return base_url() + "/lcsw"; }

 private:
  PeerRequest Read(const platform::net::FakeHttpRequest& request,
                   std::vector<std::string>& problems) override;
  platform::net::FakeHttpAnswer Refusal(const PeerRequest& request) override;

  std::string access_token_;
};

// dc78 under "/Api/<method>": re-sorts the decoded pairs, re-signs them with
// the key and checks msg_sign, the last pair.
class Dc78Peer final : public ScriptedPeer {
 public:
  Dc78Peer(PeerTransport transport, std::string key);
  ~Dc78Peer() override;
  std::string api_url() const { return base_url() + "/Api/"; }

 private:
  PeerRequest Read(const platform::net::FakeHttpRequest& request,
                   std::vector<std::string>& problems) override;
  platform::net::FakeHttpAnswer Refusal(const PeerRequest& request) override;

  std::string key_;
};

}  // namespace gateway::pay::testing
