// The payment engine's own cost per payment, paid at once, against the
// loopback platforms, plain and over TLS, per channel: the engine is made,
// signs, sends, reads and checks the answer and keeps its records. The
// platform's own time (checking, signing, scripting) is taken off; the
// loopback transport and the platform's side of the TLS handshake stay in,
// so the figures are an upper bound. A payment holds the gateway's request
// lock for this long. Goal: under 10 ms plain, 30 ms with TLS. Also the
// first payment after a busy day (dc78, plain), whose record of code
// payments holds kOldPayments payments past keeping, which it drops.
#include <benchmark/benchmark.h>

#include <chrono>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include "gateway/pay/cash_main.h"
#include "gateway/pay/codepay_record.h"
#include "gateway/pay/pay_peers_fake.h"
#include "gateway/pay/pay_test_fixture.h"
#include "platform/files/atomic_file.h"

namespace gateway::pay {
namespace {

using testing::AlipayPeer;
using testing::Dc78Peer;
using testing::LcswPeer;
using testing::PeerTransport;
using testing::ScriptedPeer;
using testing::TestPki;
using testing::WxRelayPeer;

constexpr char kCode[] = "28123456789";
constexpr int kOldPayments = 300;

// One channel's peer, set up in the fixture's settings, and how to script
// one payment's answer.
struct Channel {
  std::unique_ptr<ScriptedPeer> peer;
  std::string pay_type;
  std::function<void()> script;
};

Channel Alipay(testing::PayFixture& fixture, PeerTransport transport) {
  auto peer = std::make_unique<AlipayPeer>(transport);
  fixture.Set("AliGatewayUrl", peer->gateway_url());
  fixture.Set("AliAppID", "2016001");
  fixture.Set("AliShopID", "2088102");
  fixture.Set("OrderTitle", "测试店");
  fixture.Set("usedefaultrsa", "0");
  fixture.Set("AliPrivateKey", TestPki::Get().shop_private_key);
  fixture.Set("AliPublicKey", TestPki::Get().platform_public_key);
  AlipayPeer* alipay = peer.get();
  return {std::move(peer), "AliPay", [alipay] {
            alipay->Reply(
                R"({"code":"10000","msg":"Success","trade_no":"T1",)"
                R"("buyer_logon_id":"b***@x.com","receipt_amount":"0.01"})");
          }};
}

Channel Relay(testing::PayFixture& fixture, PeerTransport transport) {
  auto peer = std::make_unique<WxRelayPeer>(transport, "abcdefghi", "20260305");
  fixture.Set("WXRelayUrl", peer->base_url());
  fixture.Set("WXShopID", "wx100");
  fixture.Set("WXShopKey", "shopkey1");
  fixture.Set("WXAPPID", "app1");
  fixture.Set("OrderTitle", "测试店");
  ScriptedPeer* relay = peer.get();
  return {std::move(peer), "WeiXinPay", [relay] {
            relay->Answer(R"({"Result":"10000","GoodID":"G1","wxbuyer":"o1"})");
          }};
}

Channel Lcsw(testing::PayFixture& fixture, PeerTransport transport) {
  auto peer = std::make_unique<LcswPeer>(transport, "tok123");
  fixture.Set("LcswUrl", peer->lcsw_url());
  fixture.Set("AliPay_Mod", "2");
  fixture.Set("WSSTOREID", "852100");
  fixture.Set("WSAPPID", "T001");
  fixture.Set("WSAPPKEY", "tok123");
  ScriptedPeer* lcsw = peer.get();
  return {std::move(peer), "AliPay", [lcsw] {
            lcsw->Answer(
                R"({"return_code":"01","return_msg":"ok","result_code":"01",)"
                R"("out_trade_no":"L1","total_fee":"1","user_id":"u1"})");
          }};
}

Channel Dc78(testing::PayFixture& fixture, PeerTransport transport) {
  auto peer = std::make_unique<Dc78Peer>(transport, "key78");
  fixture.Set("Dc78Url", peer->api_url());
  fixture.Set("AliPay_Mod", "1");
  fixture.Set("IWSTOREUID", "M100");
  fixture.Set("IWAPPKEY", "key78");
  ScriptedPeer* dc78 = peer.get();
  return {
      std::move(peer), "AliPay", [dc78] {
        dc78->Answer(
            R"({"status":1,"payid":"P1","trid":"TR1","pay_amount":"0.01"})");
      }};
}

using MakeChannel = Channel (*)(testing::PayFixture&, PeerTransport);

void Payment(benchmark::State& state, MakeChannel make, PeerTransport transport,
             int old_payments = 0) {
  testing::PayFixture fixture;
  if (transport == PeerTransport::kTls) {
    fixture.ca_file_ = TestPki::Get().ca_file();
  }
  Channel channel = make(fixture, transport);
  CodePayRecord record(fixture.ini_path());
  record.EraseAll();
  // The settings and, paid the day before, `old_payments` codes.
  std::string settings = platform::files::ReadFile(fixture.ini_path());
  if (old_payments > 0) settings += "[CODEPAY]\r\n";
  for (int i = 0; i < old_payments; ++i) {
    settings += "2899" + std::to_string(100000 + i) + "=paid:P" +
                std::to_string(i) + " 20260304120000|1|A001\r\n";
  }
  for (auto _ : state) {
    // A fresh code each time, outside the measure.
    platform::files::WriteFileAtomically(fixture.ini_path(), settings);
    channel.script();
    const auto peer_before = channel.peer->peer_time();
    const auto start = std::chrono::steady_clock::now();
    auto engine = fixture.Engine(channel.pay_type, 1);
    engine->OrderNo = "B0001";
    std::string res;
    const bool paid = engine->PayByCode(kCode, res);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    if (!paid) {
      state.SkipWithError(("not paid: " + engine->ResultMsg).c_str());
      return;
    }
    const auto own = elapsed - (channel.peer->peer_time() - peer_before);
    state.SetIterationTime(std::chrono::duration<double>(own).count());
  }
}

void Register(const char* name, MakeChannel make) {
  for (const auto& [suffix, transport] :
       {std::pair{"/plain", PeerTransport::kPlain},
        std::pair{"/tls", PeerTransport::kTls}}) {
    benchmark::RegisterBenchmark((std::string(name) + suffix).c_str(),
                                 [make, transport](benchmark::State& state) {
                                   Payment(state, make, transport);
                                 })
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->MinTime(0.5);
  }
}

const bool registered = [] {
  Register("Alipay", Alipay);
  Register("WxRelay", Relay);
  Register("Lcsw", Lcsw);
  Register("Dc78", Dc78);
  benchmark::RegisterBenchmark("Dc78/plain/after_a_busy_day",
                               [](benchmark::State& state) {
                                 Payment(state, Dc78, PeerTransport::kPlain,
                                         kOldPayments);
                               })
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond)
      ->MinTime(0.5);
  return true;
}();

}  // namespace
}  // namespace gateway::pay
