// The dc78 aggregator channel (selector 1, and refunds of short pay ids):
// signed requests whose pairs are a list, percent-encoded on the wire and
// signed over their raw values.
#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include "gateway/pay/cash_main.h"
#include "gateway/pay/codepay_record.h"
#include "gateway/pay/pay_channels_internal.h"
#include "gateway/pay/pay_money.h"
#include "gateway/pay/pay_time.h"
#include "platform/crypto/digest.h"
#include "platform/net/http_client.h"
#include "platform/net/net_error.h"
#include "platform/text/ascii_case.h"

namespace gateway::pay {
namespace {

using nlohmann::json;
using Pairs = std::vector<std::pair<std::string, std::string>>;

constexpr int kPollQueries = 19;
constexpr std::chrono::milliseconds kPollPause{3000};
constexpr std::uint32_t kMaxNonce = 2147483646;
// A charge whose outcome is not known.
constexpr char kUnknownText[] = "支付结果未知, 请核对dc78商户后台的交易记录";
// An answer that cannot be read (the answer goes to the log).
constexpr char kUnreadableText[] =
    "dc78应答无法读取, 支付结果未知, 请稍后重试或核对dc78商户后台";

const char* TypeCode(Wallet wallet) {
  return wallet == Wallet::kAlipay ? "ali" : "wx";
}

bool LessIgnoringCase(const std::string& a, const std::string& b) {
  return platform::text::ToLowerAscii(a) < platform::text::ToLowerAscii(b);
}

class Dc78Channel final : public PayChannel {
 public:
  explicit Dc78Channel(TfrmCashMain& engine) : engine_(engine) {}

  std::string CodePay(const std::string& code, Wallet wallet) override {
    return Dc78CodePay(code, TypeCode(wallet));
  }
  std::string PayingText() const override {
    return "支付中... 请在客户支付成功后按“重试”";
  }
  QrOrder CreateQr(Wallet wallet) override {
    QrOrder order;
    Dc78CreateQr(TypeCode(wallet), order.QrUrl, order.PayId);
    return order;
  }
  bool QueryPay(Wallet, const std::string& pay_id) override {
    return Dc78QueryPay(pay_id);
  }
  bool Refund(Wallet, const std::string& pay_id) override {
    return Dc78Refund(pay_id);
  }
  PlatformWord AskCharge(const UnconfirmedCharge& charge,
                         Wallet wallet) override {
    return Ask({{"bzid", charge.number}, {"type", TypeCode(wallet)}}, "bzid",
               charge.number);
  }
  PlatformWord AskOrder(const std::string& pay_id, Wallet wallet) override {
    return Ask({{"payid", pay_id}, {"type", TypeCode(wallet)}}, "payid",
               pay_id);
  }

  // The query string of a request: the pairs and the signature pairs sorted
  // by name, percent-encoded, then msg_sign, the SHA-1 of the raw sorted
  // pairs joined with "&", "," and the key.
  std::string SignedQuery(Pairs pairs) const {
    const auto& clock = engine_.clock();
    pairs.emplace_back(
        "nonce", std::to_string(engine_.environment().random->Next(kMaxNonce)));
    pairs.emplace_back("timestamp", TimeText(clock, "%Y%m%d%H%M%S"));
    pairs.emplace_back("signtype", "sha1");
    pairs.emplace_back("msid", engine_.settings().IWSTOREUID);
    std::stable_sort(pairs.begin(), pairs.end(),
                     [](const auto& a, const auto& b) {
                       return LessIgnoringCase(a.first, b.first);
                     });
    std::string signing;
    for (const auto& [name, value] : pairs) {
      if (!signing.empty()) signing += '&';
      signing += name + "=" + value;
    }
    signing += "," + engine_.settings().IWAPPKEY;
    pairs.emplace_back("msg_sign", platform::crypto::Sha1Hex(signing));
    return platform::net::FormEncode(pairs);
  }

  // One signed request; the answer, or empty (why_ then says why, and
  // reached_ whether a request may have got to the platform). Never throws
  // for the network: a failed or empty answer is asked for once more.
  std::string Dc78Call(const std::string& method, const Pairs& params,
                       const Pairs& body) {
    const std::string address =
        engine_.settings().Dc78Url + method + "?" + SignedQuery(params);
    const std::string form = platform::net::FormEncode(body);
    std::string answer;
    why_.clear();
    reached_ = false;
    for (int attempt = 0; attempt < 2 && answer.empty(); ++attempt) {
      try {
        platform::net::HttpClient client(
            engine_.HttpOptionsFor(HttpProfile::kDc78));
        const platform::net::HttpResponse response = client.Post(
            address, form, "application/x-www-form-urlencoded;charset=utf-8");
        reached_ = true;
        answer = response.body;
        why_ = "无应答(HTTP " + std::to_string(response.status) + ")";
      } catch (const std::exception& error) {
        reached_ = reached_ ||
                   dynamic_cast<const platform::net::NetNotReached*>(&error) ==
                       nullptr;
        why_ = error.what();
        engine_.PayLog(std::string(error.what()) + "\r\n" + address);
      }
    }
    return answer;
  }

  std::string Dc78CodePay(const std::string& code, const std::string& type) {
    const std::optional<std::string> entry =
        ResumableEntry(engine_, code, PayingText());
    if (!entry) return "";
    std::string pay_id = EntryOrderId(*entry);
    if (const auto unconfirmed = ReadUnconfirmed(*entry)) {
      return LookUpUnconfirmed(code, type, unconfirmed->number);
    }
    if (!pay_id.empty()) {
      const std::string answer = Query(pay_id, type);
      if (answer.empty()) {
        engine_.ResultMsg = "支付结果未知, 请稍后重试, dc78支付单号:" + pay_id;
        engine_.PayLog(engine_.ResultMsg + " - " + why_);
        return "";
      }
      return Judge(code, type, answer, pay_id, true, WaitingSince(*entry));
    }
    // Before it leaves: a restart meanwhile must not forget the charge.
    engine_.codepay().WriteSent(code, engine_.OrderNo,
                                TimeText(engine_.clock(), "%Y%m%d%H%M%S"));
    const std::string yuan = engine_.AmountYuan();
    std::string detail;
    BuildGoodsDetail(engine_.OrderNo, detail);
    const std::string answer = Dc78Call("cash_code_pay",
                                        {{"bzid", engine_.OrderNo},
                                         {"table", Table()},
                                         {"type", type},
                                         {"amt", yuan},
                                         {"no_discount_amt", NoDiscountYuan()},
                                         {"auth_code", code}},
                                        {{"bill", "[" + detail + "]"}});
    if (answer.empty() && !reached_) {
      engine_.codepay().Erase(code);  // nothing left: the code may go again
      engine_.ResultMsg = "无法连接dc78, 本次未扣款, 请稍后重试";
      engine_.PayLog(engine_.ResultMsg + " - " + why_);
      return "";
    }
    // A charge answered with nothing to read may have been taken.
    if (answer.empty()) return Unconfirmed(engine_.OrderNo, why_);
    return Judge(code, type, answer, pay_id, false, std::nullopt);
  }

  bool CloseWaiting(const std::string& code, Wallet wallet,
                    const std::string& pay_id,
                    std::chrono::system_clock::time_point since) override {
    if (!WaitedPastPolling(since)) return false;
    const std::string answer = Query(pay_id, TypeCode(wallet));
    if (answer.empty()) {
      engine_.ResultMsg =
          "支付结果未知, 请稍后重试, dc78支付单号:" + pay_id + " - " + why_;
      return true;
    }
    Judge(code, TypeCode(wallet), answer, pay_id, true, since);
    return true;
  }

  bool Dc78QueryPay(const std::string& pay_id) {
    const auto start = engine_.clock().Steady();
    const std::string answer =
        Dc78Call("cash_pay_query", {{"payid", pay_id}}, {});
    engine_.ResultMsg +=
        " 耗时:" + std::to_string(ElapsedMs(engine_.clock(), start)) +
        "ms , 查询:" + pay_id;
    bool paid = false;
    const std::optional<json> reply = ParseJsonObject(answer);
    if (reply && MemberInt(*reply, "status") == 1) {
      engine_.PayOrderId = MemberText(*reply, "payid").value_or("");
      engine_.ResultMsg += " 完成";
      paid = true;
    }
    engine_.PayLog(engine_.LogTime() + engine_.ResultMsg);
    return paid;
  }

  void Dc78CreateQr(const std::string& type, std::string& qr_url,
                    std::string& pay_id) {
    const auto start = engine_.clock().Steady();
    const std::string yuan = engine_.AmountYuan();
    const std::string answer = Dc78Call("cash_qr_wxpay",
                                        {{"bzid", engine_.OrderNo},
                                         {"table", Table()},
                                         {"type", type},
                                         {"amt", yuan}},
                                        {});
    engine_.ResultMsg +=
        " 耗时:" + std::to_string(ElapsedMs(engine_.clock(), start)) +
        "ms  金额:" + yuan;
    if (answer.empty()) {
      engine_.ResultMsg = "二维码获取失败！";
      engine_.PayLog(engine_.LogTime() + engine_.ResultMsg);
      return;
    }
    const std::optional<json> reply = ParseJsonObject(answer);
    if (!reply || !reply->contains("status")) return;
    if (MemberInt(*reply, "status") == 1) {
      pay_id = MemberText(*reply, "payid").value_or("");
      qr_url = MemberText(*reply, "code_url").value_or("");
      engine_.ResultMsg += ",  支付号:" + pay_id + "  二维码:" + qr_url;
    } else {
      engine_.ResultMsg += "," + MemberText(*reply, "info").value_or("");
    }
    engine_.PayLog(engine_.LogTime() + engine_.ResultMsg);
  }

  bool Dc78Refund(const std::string& pay_id) {
    const std::string answer = Dc78Call("cash_refund", {{"payid", pay_id}}, {});
    if (answer.empty()) return false;
    const std::string head =
        "退款失败, 金额:" + std::to_string(engine_.Amount) +
        " 支付单号:" + pay_id;
    const std::optional<json> reply = ParseJsonObject(answer);
    if (reply && reply->contains("status")) {
      if (MemberInt(*reply, "status") == 1) {
        engine_.PayLog("退款成功, 金额:" + std::to_string(engine_.Amount) +
                       " 支付单号:" + pay_id);
        // Only the codes this pay id settled; others may still be resumed.
        engine_.codepay().EraseHolding(pay_id);
        engine_.PrintRefundTicket(PayTicketKind::kDc78Refund, "", pay_id,
                                  engine_.AmountYuan());
        return true;
      }
      engine_.PayLog(head + MemberText(*reply, "info").value_or(""));
    } else {
      engine_.PayLog(head);
      engine_.PayLog(answer);
    }
    engine_.ShowMessage(answer);
    return false;
  }

  // The goods detail of an order: none is kept, so the goods amount is the
  // whole amount.
  void BuildGoodsDetail(const std::string&, std::string& detail) {
    detail.clear();
    goods_fen_ = engine_.Amount;
  }

 private:
  std::string Table() const {
    return engine_.DeskNo.empty() ? "0000" : engine_.DeskNo;
  }
  std::string NoDiscountYuan() const {
    return FenToYuanText(engine_.Amount - goods_fen_);
  }

  static std::string State(const json& reply) {
    return MemberText(reply, "state").value_or("");
  }
  // The platform's own words for the person (an invalid code ...), after a
  // blank; never the answer itself.
  static std::string Info(const json& reply) {
    const std::string info = MemberText(reply, "info").value_or("");
    return info.empty() ? "" : " " + info;
  }

  std::string Query(const std::string& pay_id, const std::string& type) {
    return Dc78Call("cash_pay_query", {{"payid", pay_id}, {"type", type}}, {});
  }

  // A charge `number` that left with no answer to read (`why`): the code
  // keeps its entry, so that no try of it is charged again.
  std::string Unconfirmed(const std::string& number, const std::string& why) {
    engine_.ResultMsg = std::string(kUnknownText) + ", 商户订单号:" + number;
    engine_.PayLog(engine_.LogTime() + " " + engine_.ResultMsg + " - " + why);
    return "";
  }

  // A failure as the person reads it (`text`); the answer or cause behind it
  // (`detail`) goes to the log only.
  void Fail(const std::string& text, const std::string& detail) {
    engine_.ResultMsg = text;
    engine_.PayLog(engine_.LogTime() + " " + text + " - " + detail);
  }

  // The platform's word from "cash_pay_query" by `pairs`, whose answer must
  // name `name` as `value` when it names it: paid (status 1), failed
  // ("ERROR", only when the answer names it: a refused query names none),
  // waiting; any other answer, or none, cannot say.
  PlatformWord Ask(const Pairs& pairs, const char* name,
                   const std::string& value) {
    PlatformWord word;
    const std::string answer = Dc78Call("cash_pay_query", pairs, {});
    word.detail = answer.empty() ? why_ : answer;
    const std::optional<json> reply = ParseJsonObject(answer);
    if (!reply || !reply->contains("status")) return word;
    if (const auto named = MemberText(*reply, name); named && *named != value) {
      return word;
    }
    const std::string state = State(*reply);
    if (MemberInt(*reply, "status") == 1) {
      word.verdict = PlatformWord::Verdict::kPaid;
      word.order_id = MemberText(*reply, "payid").value_or("");
    } else if (state == "ERROR" && MemberText(*reply, name) == value) {
      word.verdict = PlatformWord::Verdict::kNotPaid;
    } else if (state == "WAIT" || state == "RETRY") {
      word.verdict = PlatformWord::Verdict::kPending;
    }
    return word;
  }

  // Whether the close step of a payment waiting since `since` is due.
  bool WaitedPastPolling(std::chrono::system_clock::time_point since) const {
    return WaitedFor(engine_, since, kPollQueries * kPollPause);
  }

  // A charge whose outcome is not known, asked for by our merchant order
  // number `number` (the platform's bzid), as the checkout asks for a bill's
  // trade. Only a payment made, waiting for its guest or failed decides it:
  // an answer that cannot be read, names another charge or refuses the
  // query leaves it unknown, and so does a failure that does not name our
  // number (a refused query names none).
  std::string LookUpUnconfirmed(const std::string& code,
                                const std::string& type,
                                const std::string& number) {
    const std::string answer =
        Dc78Call("cash_pay_query", {{"bzid", number}, {"type", type}}, {});
    if (answer.empty()) return Unconfirmed(number, why_);
    const std::optional<json> reply = ParseJsonObject(answer);
    if (!reply || !reply->contains("status")) {
      return Unconfirmed(number, answer);
    }
    if (const auto named = MemberText(*reply, "bzid");
        named && *named != number) {
      return Unconfirmed(number, answer);
    }
    const std::string state = State(*reply);
    // A failed charge is final: nothing was taken, and this code is not
    // charged again before the next start.
    if (MemberInt(*reply, "status") != 1 && state == "ERROR" &&
        MemberText(*reply, "bzid") == number) {
      engine_.codepay().Write(code, kPaying);
      engine_.ResultMsg =
          " 支付失败, dc78交易未成功, 未扣款, 商户订单号:" + number +
          "; 请顾客重新出示付款码";
      engine_.PayLog(engine_.LogTime() + engine_.ResultMsg + " - " + answer);
      return "";
    }
    if (MemberInt(*reply, "status") != 1 && state != "WAIT" &&
        state != "RETRY") {
      return Unconfirmed(number, answer);
    }
    return Judge(code, type, answer, "", true, std::nullopt);
  }

  // Judges an answer to the charge (`resume` false), or to the query of the
  // code's payment `pay_id` (empty: of our number); the result of a paid
  // answer, else empty. A payment whose guest has confirmed since `since`
  // for longer than an attended payment polls is cancelled, as that polling
  // ends.
  std::string Judge(
      const std::string& code, const std::string& type, std::string answer,
      std::string pay_id, bool resume,
      std::optional<std::chrono::system_clock::time_point> since) {
    try {
      std::optional<json> reply = ParseJsonObject(answer);
      const std::string amount = std::to_string(engine_.Amount);
      if (!reply || !reply->contains("status")) {
        if (!resume) return Unconfirmed(engine_.OrderNo, answer);
        Fail(kUnreadableText, answer);
      } else if (MemberInt(*reply, "status") == 1) {
        return Paid(code, *reply, answer, pay_id);
      } else if (const std::string state = State(*reply);
                 state == "WAIT" || state == "RETRY") {
        const bool waited = !pay_id.empty();
        if (pay_id.empty()) pay_id = MemberText(*reply, "payid").value_or("");
        if (pay_id.empty()) {
          if (!resume) return Unconfirmed(engine_.OrderNo, answer);
          Fail(kUnreadableText, answer);
          return "";
        }
        if (since && WaitedPastPolling(*since)) {
          return CloseStep(code, pay_id);
        }
        // The wait keeps the time it began.
        if (!waited || !since) {
          engine_.codepay().Write(
              code,
              WaitingEntry(pay_id, since.value_or(engine_.clock().Now())));
        }
        if (engine_.Unattended) {
          engine_.ResultMsg = "客户支付中... 请在客户支付成功后重试!";
          return "";
        }
        return Poll(code, pay_id, type, answer);
      } else {
        Fail(" 支付失败, 金额:" + amount + " 单号:" + pay_id + Info(*reply),
             answer);
        // Failed: the code keeps the pay id it was given, else it is free.
        engine_.codepay().Write(code, pay_id);
      }
    } catch (const std::exception& error) {
      Fail(kUnreadableText, answer + error.what());
    }
    return "";
  }

  // The close step of a handheld payment whose guest never confirmed, as
  // the polling of an attended one ends: the payment is cancelled; a code
  // whose payment is gone is not charged again before the next start. A
  // cancel without an answer keeps the entry, for the next try.
  std::string CloseStep(const std::string& code, const std::string& pay_id) {
    const std::string cancel =
        Dc78Call("cash_cancel_pay", {{"payid", pay_id}}, {});
    const std::optional<json> reply = ParseJsonObject(cancel);
    if (reply && MemberInt(*reply, "status") == 1) {
      engine_.codepay().Write(code, kPaying);
    }
    Fail("超时撤销, 金额:" + std::to_string(engine_.Amount) +
             " 支付单号:" + pay_id,
         cancel);
    return "";
  }

  std::string Poll(const std::string& code, std::string& pay_id,
                   const std::string& type, std::string& answer) {
    const std::string amount = std::to_string(engine_.Amount);
    for (int query = 0; query < kPollQueries; ++query) {
      engine_.environment().sleeper->Sleep(kPollPause);
      answer = Query(pay_id, type);
      const std::optional<json> reply = ParseJsonObject(answer);
      if (!reply || !reply->contains("status")) continue;
      if (MemberInt(*reply, "status") == 1) {
        return Paid(code, *reply, answer, pay_id);
      }
      if (State(*reply) == "ERROR") {
        Fail(" 支付失败, 金额:" + amount + " 支付单号:" + pay_id + Info(*reply),
             answer);
        return "";
      }
      engine_.PayLog("等待支付, 金额:" + amount + " 支付单号:" + pay_id +
                     " - " + answer);
    }
    const std::string cancel =
        Dc78Call("cash_cancel_pay", {{"payid", pay_id}}, {});
    Fail("超时撤销, 金额:" + amount + " 支付单号:" + pay_id, cancel);
    return "";
  }

  // The result of a paid answer; `pay_id` becomes the answer's, and the
  // code's entry (one without a pay id keeps the entry it had).
  std::string Paid(const std::string& code, const json& reply,
                   const std::string& answer, std::string& pay_id) {
    pay_id = MemberText(reply, "payid").value_or("");
    if (!pay_id.empty()) {
      engine_.codepay().WritePaid(code, pay_id, engine_.clock().Now());
    }
    const std::string trade = MemberText(reply, "trid").value_or("");
    const std::optional<std::string> pay_amount =
        MemberText(reply, "pay_amount");
    const std::string paid =
        pay_amount ? ShortYuanText(*pay_amount) : engine_.AmountYuan();
    const std::string buyer = MemberText(reply, "buyer_id").value_or("");
    engine_.ResultMsg = "支付成功, 金额:" + std::to_string(engine_.Amount) +
                        " 单号:" + trade + " - " + answer;
    engine_.PrintPayTicket(pay_id, buyer, paid);
    return pay_id;
  }

  TfrmCashMain& engine_;
  std::int32_t goods_fen_ = 0;
  std::string why_;       // why the last call brought no answer
  bool reached_ = false;  // whether a request of the last call left
};

}  // namespace

std::unique_ptr<PayChannel> MakeDc78Channel(TfrmCashMain& engine) {
  return std::make_unique<Dc78Channel>(engine);
}

}  // namespace gateway::pay
