// Each channel that charges a handheld's code (the Alipay open API, LCSW,
// dc78, the WeChat relay), against its recording loopback platform: every
// charge carries a merchant number of its own, a code's record answers only
// the bill it was charged for and only within its life, a charge whose
// answer was lost is asked for where the platform can be asked, and a
// payment left waiting is closed.
#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>
#include <set>

#include "gateway/pay/cash_main.h"
#include "gateway/pay/codepay_record.h"
#include "gateway/pay/pay_peers_fake.h"
#include "gateway/pay/pay_test_fixture.h"

namespace gateway::pay {
namespace {

using testing::AlipayPeer;
using testing::Dc78Peer;
using testing::FieldOf;
using testing::LcswPeer;
using testing::PeerRequest;
using testing::PeerTransport;
using testing::ScriptedPeer;
using testing::StillClock;
using testing::WxRelayPeer;

std::string LcswAnswer(const std::string& result, const std::string& more) {
  return R"({"return_code":"01","return_msg":"ok","result_code":")" + result +
         "\"" + more + "}";
}

std::string AlipayMember(const std::string& more) {
  return R"({"code":"10000","msg":"Success")" + more + "}";
}

// One channel: its settings, its platform, and how that platform's answers
// and requests look.
struct Road {
  const char* name;
  const char* pay_type;
  const char* code_prefix;  // the wallet's codes
  // Starts the platform and writes the settings that choose it.
  std::function<std::unique_ptr<ScriptedPeer>(testing::PayFixture&)> start;
  // Queues the answer that a charge (or a query) of order `id` was paid.
  std::function<void(ScriptedPeer&, const std::string& id)> paid;
  // Queues the answer to a charge that the guest is confirming order `id`,
  // and the answer to a query of it that the guest still is.
  std::function<void(ScriptedPeer&, const std::string& id)> waiting;
  std::function<void(ScriptedPeer&, const std::string& id)> still_waiting;
  // Queues a refusal of a charge.
  std::function<void(ScriptedPeer&)> refused;
  // The merchant number of a charge request; empty for any other request.
  std::function<std::string(const PeerRequest&)> charge_number;
  // Queues the answer to the cancel of a payment left waiting; empty for a
  // channel without a close step.
  std::function<void(ScriptedPeer&)> cancelled;
  bool asked_for_unknown;  // whether a lost answer can be asked for
  int sends = 1;           // the requests of one call that gets no answer
};

const std::vector<Road>& Roads() {
  static const std::vector<Road> roads = {
      {"alipay", "AliPay", "28",
       [](testing::PayFixture& f) -> std::unique_ptr<ScriptedPeer> {
         auto peer = std::make_unique<AlipayPeer>();
         f.ca_file_ = testing::TestPki::Get().ca_file();
         f.Set("AliPay_Mod", "0");
         f.Set("AliGatewayUrl", peer->gateway_url());
         f.Set("AliAppID", "2016001");
         f.Set("usedefaultrsa", "0");
         f.Set("AliPrivateKey", testing::TestPki::Get().shop_private_key);
         f.Set("AliPublicKey", testing::TestPki::Get().platform_public_key);
         return peer;
       },
       [](ScriptedPeer& peer, const std::string& id) {
         static_cast<AlipayPeer&>(peer).Reply(AlipayMember(
             R"(,"trade_no":")" + id + R"(","trade_status":"TRADE_SUCCESS")"));
       },
       [](ScriptedPeer& peer, const std::string& id) {
         static_cast<AlipayPeer&>(peer).Reply(
             R"({"code":"10003","msg":"ok","trade_no":")" + id + "\"}");
       },
       [](ScriptedPeer& peer, const std::string& id) {
         static_cast<AlipayPeer&>(peer).Reply(AlipayMember(
             R"(,"trade_no":")" + id + R"(","trade_status":"WAIT_BUYER_PAY")"));
       },
       [](ScriptedPeer& peer) {
         static_cast<AlipayPeer&>(peer).Reply(
             R"({"code":"40004","msg":"Business Failed","sub_msg":"码已使用"})");
       },
       [](const PeerRequest& request) -> std::string {
         if (FieldOf(request.fields, "method") != "alipay.trade.pay") return "";
         return nlohmann::json::parse(FieldOf(request.fields, "biz_content"))
             .value("out_trade_no", "");
       },
       [](ScriptedPeer& peer) {
         static_cast<AlipayPeer&>(peer).Reply(
             AlipayMember(R"(,"trade_no":"X1","action":"close")"));
       },
       true},
      {"lcsw", "AliPay", "28",
       [](testing::PayFixture& f) -> std::unique_ptr<ScriptedPeer> {
         auto peer = std::make_unique<LcswPeer>(PeerTransport::kPlain, "tok");
         f.Set("AliPay_Mod", "2");
         f.Set("LcswUrl", peer->lcsw_url());
         f.Set("WSSTOREID", "852100");
         f.Set("WSAPPID", "T001");
         f.Set("WSAPPKEY", "tok");
         return peer;
       },
       [](ScriptedPeer& peer, const std::string& id) {
         peer.Answer(LcswAnswer("01", R"(,"out_trade_no":")" + id + "\""));
       },
       [](ScriptedPeer& peer, const std::string& id) {
         peer.Answer(LcswAnswer("03", R"(,"out_trade_no":")" + id + "\""));
       },
       [](ScriptedPeer& peer, const std::string& id) {
         peer.Answer(LcswAnswer("03", R"(,"out_trade_no":")" + id + "\""));
       },
       [](ScriptedPeer& peer) { peer.Answer(LcswAnswer("02", "")); },
       [](const PeerRequest& request) -> std::string {
         if (request.path != "/lcsw/pay/100/barcodepay") return "";
         return FieldOf(request.fields, "terminal_trace");
       },
       nullptr, true},
      {"dc78", "AliPay", "28",
       [](testing::PayFixture& f) -> std::unique_ptr<ScriptedPeer> {
         auto peer = std::make_unique<Dc78Peer>(PeerTransport::kPlain, "k78");
         f.Set("AliPay_Mod", "1");
         f.Set("Dc78Url", peer->api_url());
         f.Set("IWSTOREUID", "M100");
         f.Set("IWAPPKEY", "k78");
         return peer;
       },
       [](ScriptedPeer& peer, const std::string& id) {
         peer.Answer(R"({"status":1,"payid":")" + id + "\"}");
       },
       [](ScriptedPeer& peer, const std::string& id) {
         peer.Answer(R"({"status":0,"state":"WAIT","payid":")" + id + "\"}");
       },
       [](ScriptedPeer& peer, const std::string& id) {
         peer.Answer(R"({"status":0,"state":"WAIT","payid":")" + id + "\"}");
       },
       [](ScriptedPeer& peer) {
         // No state: a refusal, not a failed charge (which is final).
         peer.Answer(R"({"status":0,"info":"码已使用"})");
       },
       [](const PeerRequest& request) -> std::string {
         if (request.path != "cash_code_pay") return "";
         return FieldOf(request.fields, "bzid");
       },
       [](ScriptedPeer& peer) {
         peer.Answer(R"({"status":1,"info":"已撤销"})");
       },
       true, 2},
      {"relay", "WeiXinPay", "13",
       [](testing::PayFixture& f) -> std::unique_ptr<ScriptedPeer> {
         auto peer = std::make_unique<WxRelayPeer>(PeerTransport::kPlain,
                                                   "abcdefghi", "20260305");
         f.Set("WeiXPay_Mod", "0");
         f.Set("WXRelayUrl", peer->base_url());
         f.Set("WXShopID", "wx100");
         return peer;
       },
       [](ScriptedPeer& peer, const std::string& id) {
         // A charge's answer and an outcome query's: the relay reads one
         // member of each.
         peer.Answer(R"({"Result":"10000","res":"success","GoodID":")" + id +
                     "\"}");
       },
       [](ScriptedPeer& peer, const std::string& id) {
         peer.Answer(R"({"Result":"10003","GoodID":")" + id + "\"}");
       },
       [](ScriptedPeer& peer, const std::string& id) {
         peer.Answer(R"({"Result":"10003","GoodID":")" + id + "\"}");
       },
       [](ScriptedPeer& peer) {
         peer.Answer(R"({"Result":"FAIL","Error":"码已使用"})");
       },
       [](const PeerRequest& request) -> std::string {
         if (request.path != "/ipadpay/wxsmq.do") return "";
         return FieldOf(request.fields, "xiaofid");
       },
       nullptr, false},
  };
  return roads;
}

class ChargeIdentityTest : public ::testing::Test, public testing::PayFixture {
 protected:
  // A handheld's engine at `clock` for bill `bill` of desk A012, 38.00.
  std::unique_ptr<TfrmCashMain> ForBill(const Road& road,
                                        const std::string& bill,
                                        const platform::core::Clock* clock) {
    PayEnvironment environment = Environment();
    environment.clock = clock;
    auto engine = std::make_unique<TfrmCashMain>(environment);
    engine->PayType = road.pay_type;
    engine->Amount = 3800;
    engine->DeskNo = "A012";
    engine->BillNo = bill;
    engine->Unattended = true;
    return engine;
  }
  std::unique_ptr<TfrmCashMain> ForBill(const Road& road,
                                        const std::string& bill) {
    return ForBill(road, bill, &clock_);
  }
  static std::string Code(const Road& road, const char* rest) {
    return road.code_prefix + std::string(rest);
  }
  // The charges the platform received, each once by its merchant number
  // (dc78 sends a charge without an answer twice).
  static std::set<std::string> ChargeNumbers(const Road& road,
                                             const ScriptedPeer& peer) {
    std::set<std::string> numbers;
    for (const PeerRequest& request : peer.received()) {
      if (std::string number = road.charge_number(request); !number.empty()) {
        numbers.insert(std::move(number));
      }
    }
    return numbers;
  }
  void Forget() {
    platform::files::IniFile(ini_path()).EraseSection("CODEPAY");
  }
};

TEST_F(ChargeIdentityTest, EveryChargeCarriesAMerchantNumberOfItsOwn) {
  // A second before the fixture's time: a clock set back, or the next start
  // of a gateway whose clock went back.
  const StillClock earlier(2026, 3, 5, 14, 7, 8, 123);
  for (const Road& road : Roads()) {
    SCOPED_TRACE(road.name);
    auto peer = road.start(*this);
    std::string res;
    // Two handhelds, two codes, one frozen millisecond; then the earlier
    // clock.
    const struct {
      const char* code;
      const platform::core::Clock* clock;
    } charges[] = {{"1000000001", &clock_},
                   {"1000000002", &clock_},
                   {"1000000003", &earlier}};
    for (const auto& charge : charges) {
      road.paid(*peer, std::string("X") + charge.code);
      auto engine = ForBill(road, "B1", charge.clock);
      EXPECT_TRUE(engine->PayByCode(Code(road, charge.code), res)) << res;
    }
    ASSERT_EQ(peer->count(), 3u);
    const std::set<std::string> numbers = ChargeNumbers(road, *peer);
    EXPECT_EQ(numbers.size(), 3u);
    for (const std::string& number : numbers) {
      // The time to the millisecond stays the number's beginning.
      EXPECT_TRUE(number.starts_with("2026030514070")) << number;
      EXPECT_LE(number.size(), 32u) << number;  // LCSW's trace, the longest
    }
    EXPECT_TRUE(peer->problems().empty()) << peer->problems().front();
    Forget();
  }
}

TEST_F(ChargeIdentityTest, APaidCodeAnswersOnlyTheBillItWasChargedFor) {
  for (const Road& road : Roads()) {
    SCOPED_TRACE(road.name);
    auto peer = road.start(*this);
    const std::string code = Code(road, "1000000001");
    std::string res;
    road.paid(*peer, "X1");
    ASSERT_TRUE(ForBill(road, "B1")->PayByCode(code, res)) << res;
    ASSERT_EQ(peer->count(), 1u);

    // The next guests' bill of the desk, for the same amount: refused, and
    // nothing sent.
    auto next_guests = ForBill(road, "B2");
    EXPECT_FALSE(next_guests->PayByCode(code, res));
    EXPECT_TRUE(res.starts_with("此付款码已用于[A012 账单B1] 38的支付, 未发送"))
        << res;
    EXPECT_EQ(next_guests->PayOrderId, "");
    EXPECT_EQ(peer->count(), 1u);

    // The bill it paid, whose handheld never got the answer: reported paid,
    // without a second charge.
    road.paid(*peer, "X1");
    auto again = ForBill(road, "B1");
    EXPECT_TRUE(again->PayByCode(code, res)) << res;
    EXPECT_EQ(again->PayOrderId, "X1");
    EXPECT_EQ(ChargeNumbers(road, *peer).size(), 1u);
    Forget();
  }
}

TEST_F(ChargeIdentityTest, APaidEntryPastItsLifeIsNotReportedPaid) {
  for (const Road& road : Roads()) {
    SCOPED_TRACE(road.name);
    auto peer = road.start(*this);
    const std::string code = Code(road, "1000000001");
    // Paid 12 hours and a second ago, and nothing written since.
    CodePayRecord record(ini_path());
    record.ChargeFor({"A012", 3800, "B1", road.pay_type});
    record.Write(code, "paid:X1 20260305020708");
    road.refused(*peer);
    auto engine = ForBill(road, "B1");
    std::string res;
    EXPECT_FALSE(engine->PayByCode(code, res));
    EXPECT_EQ(engine->PayOrderId, "");
    // A charge of its own went, which the platform judged; X1 was not asked.
    EXPECT_EQ(ChargeNumbers(road, *peer).size(), 1u);
    EXPECT_NE(CodePayEntry(code).substr(0, 8), "paid:X1 ");
    Forget();
  }
}

TEST_F(ChargeIdentityTest, ALostAnswerIsAskedForWhereThePlatformCanBeAsked) {
  platform::net::FakeHttpAnswer dropped;
  dropped.hang_up = true;
  for (const Road& road : Roads()) {
    SCOPED_TRACE(road.name);
    auto peer = road.start(*this);
    const std::string code = Code(road, "1000000001");
    for (int send = 0; send < road.sends; ++send) peer->Answer(dropped);
    std::string res;
    EXPECT_FALSE(ForBill(road, "B1")->PayByCode(code, res));
    EXPECT_TRUE(res.starts_with("支付结果未知")) << res;
    const std::size_t sent = peer->count();
    ASSERT_EQ(ChargeNumbers(road, *peer).size(), 1u);
    const std::string number = *ChargeNumbers(road, *peer).begin();

    if (road.asked_for_unknown) {
      // An answer that says nothing was paid (no such charge, a refused
      // query) does not decide it: the merchant records do.
      road.refused(*peer);
      EXPECT_FALSE(ForBill(road, "B1")->PayByCode(code, res));
      EXPECT_TRUE(res.starts_with("支付结果未知")) << res;
      EXPECT_NE(res.find(number), std::string::npos) << res;
      EXPECT_TRUE(CodePayEntry(code).starts_with("sent:"));
    }
    const std::size_t asked = peer->count();
    road.paid(*peer, "X1");
    auto again = ForBill(road, "B1");
    const bool paid = again->PayByCode(code, res);
    EXPECT_EQ(ChargeNumbers(road, *peer).size(), 1u);  // never charged again
    if (road.asked_for_unknown) {
      EXPECT_TRUE(paid) << res;
      EXPECT_EQ(again->PayOrderId, "X1");
      EXPECT_EQ(peer->count(), asked + 1);
      EXPECT_TRUE(CodePayEntry(code).starts_with("paid:X1 "));
    } else {
      // Only the merchant records tell: the cashier is named the number.
      EXPECT_FALSE(paid);
      EXPECT_NE(res.find(number), std::string::npos) << res;
      EXPECT_EQ(peer->count(), sent);
    }
    EXPECT_TRUE(peer->problems().empty()) << peer->problems().front();
    Forget();
  }
}

TEST_F(ChargeIdentityTest, APaymentLeftWaitingIsClosedAsPollingWouldEnd) {
  // 57 seconds on: as long as an attended payment polls its guest.
  const StillClock polled(2026, 3, 5, 14, 8, 6, 123);
  for (const Road& road : Roads()) {
    SCOPED_TRACE(road.name);
    auto peer = road.start(*this);
    const std::string code = Code(road, "1000000001");
    std::string res;
    road.waiting(*peer, "X1");
    EXPECT_FALSE(ForBill(road, "B1")->PayByCode(code, res));
    const std::size_t sent = peer->count();
    const std::string entry = CodePayEntry(code);

    // Too early: nothing is sent.
    EXPECT_FALSE(ForBill(road, "")->CloseLeftWaiting(code));
    EXPECT_EQ(peer->count(), sent);

    if (road.cancelled) {
      road.still_waiting(*peer, "X1");
      road.cancelled(*peer);
    }
    auto closing = ForBill(road, "", &polled);
    EXPECT_EQ(closing->CloseLeftWaiting(code), bool(road.cancelled));
    if (road.cancelled) {
      // Asked once more, then cancelled; the code is not charged again.
      ASSERT_EQ(peer->count(), sent + 2);
      EXPECT_EQ(closing->Amount, 3800);  // the entry's charge
      EXPECT_EQ(closing->BillNo, "B1");
      EXPECT_EQ(CodePayEntry(code), "paying");
      EXPECT_EQ(ChargeNumbers(road, *peer).size(), 1u);
      // A try of the code after that: nothing sent.
      EXPECT_FALSE(ForBill(road, "B1", &polled)->PayByCode(code, res));
      EXPECT_EQ(peer->count(), sent + 2);

      // The handheld's own try of a code left waiting as long closes it.
      const std::string other = Code(road, "1000000002");
      road.waiting(*peer, "X2");
      EXPECT_FALSE(ForBill(road, "B1")->PayByCode(other, res));
      road.still_waiting(*peer, "X2");
      road.cancelled(*peer);
      EXPECT_FALSE(ForBill(road, "B1", &polled)->PayByCode(other, res));
      EXPECT_NE(res.find("撤销, 金额:3800"), std::string::npos) << res;
      EXPECT_EQ(CodePayEntry(other), "paying");
      EXPECT_EQ(peer->count(), sent + 5);
    } else {
      EXPECT_EQ(peer->count(), sent);
      EXPECT_EQ(CodePayEntry(code), entry);
    }
    Forget();
  }
}

}  // namespace
}  // namespace gateway::pay
