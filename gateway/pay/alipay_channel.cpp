// The Alipay open API channel (AliPayMod 0): trade pay with polling, query and
// cancel, each one signed form POST over verified TLS; every answer's
// signature is checked over the exact bytes of its response member.
#include <algorithm>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

#include "gateway/pay/cash_main.h"
#include "gateway/pay/codepay_record.h"
#include "gateway/pay/json_member_span.h"
#include "gateway/pay/pay_channels_internal.h"
#include "gateway/pay/pay_time.h"
#include "platform/crypto/rsa_signature.h"
#include "platform/net/http_client.h"
#include "platform/net/net_error.h"

namespace gateway::pay {
namespace {

using nlohmann::json;
using Params = std::vector<std::pair<std::string, std::string>>;

constexpr int kPollQueries = 19;
constexpr std::chrono::milliseconds kPollPause{3000};
constexpr char kVerifyFailed[] = "验签失败";
// An answer that cannot be read (the answer goes to the log).
constexpr char kUnreadableText[] =
    "支付宝应答无法读取, 支付结果未知, 请稍后重试或核对支付宝商户后台";
// A charge that reached nobody (the cause goes to the log).
constexpr char kNotReachedText[] = "无法连接支付宝, 本次未扣款, 请稍后重试";

// A request that failed before any byte of it left.
class NotSent : public std::runtime_error {
 public:
  explicit NotSent(const std::string& what) : std::runtime_error(what) {}
};

// The signing text of the open API's sign type RSA: parameters by name,
// empty values left out, raw values, joined with "&".
std::string SigningText(Params params) {
  std::sort(params.begin(), params.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  std::string text;
  for (const auto& [name, value] : params) {
    if (value.empty()) continue;
    if (!text.empty()) text += '&';
    text += name + "=" + value;
  }
  return text;
}

class AlipayChannel final : public PayChannel {
 public:
  explicit AlipayChannel(TfrmCashMain& engine)
      : engine_(engine),
        client_(engine.HttpOptionsFor(HttpProfile::kOpenApi)) {}

  std::string CodePay(const std::string& code, Wallet) override {
    return AliTradePay(code);
  }
  bool Refund(Wallet, const std::string& pay_id) override {
    return AliTradeCancel(pay_id);
  }
  bool CloseWaiting(const std::string& code, Wallet,
                    const std::string& trade_no,
                    std::chrono::system_clock::time_point since) override {
    if (!WaitedPastPolling(since)) return false;
    if (const std::string refusal = engine_.AliKeyRefusal(); !refusal.empty()) {
      engine_.ResultMsg = refusal;
      return false;
    }
    const std::string answer = QueryTrade(trade_no);
    if (answer.empty()) return true;
    try {
      Judge(code, trade_no, Asked::kTrade, answer, since);
    } catch (const std::exception& error) {
      Fail(kUnreadableText, answer + error.what());
    }
    return true;
  }

  PlatformWord AskCharge(const UnconfirmedCharge& charge, Wallet) override {
    return Ask(OutTradeNoBiz(charge.number), "out_trade_no", charge.number);
  }
  PlatformWord AskOrder(const std::string& trade_no, Wallet) override {
    return Ask(TradeNoBiz(trade_no), "trade_no", trade_no);
  }

  // One open-API request; the verified text of the answer's response member,
  // or empty ("验签失败" noted when an answer came but did not verify).
  std::string AliApiCall(const std::string& method,
                         const std::string& biz_content) {
    const auto& clock = engine_.clock();
    const auto start = clock.Steady();
    Params params = {{"app_id", engine_.settings().AliAppID},
                     {"method", method},
                     {"format", "JSON"},
                     {"charset", "utf-8"},
                     {"sign_type", "RSA"},
                     {"timestamp", TimeText(clock, "%Y-%m-%d %H:%M:%S")},
                     {"version", "1.0"},
                     {"biz_content", biz_content}};
    std::string private_key;
    try {
      private_key = engine_.AliPrivateKeyText();
    } catch (const std::exception& error) {
      throw NotSent(error.what());
    }
    const auto signature =
        platform::crypto::RsaSha1Sign(private_key, SigningText(params));
    if (!signature) throw NotSent("Ali签名失败:" + signature.reason());
    params.emplace_back("sign", *signature);
    engine_.ResultMsg += " Ali签名:" + std::to_string(ElapsedMs(clock, start)) +
                         "ms,Post:" + std::to_string(ElapsedMs(clock, start)) +
                         "ms";
    const platform::net::HttpResponse response = client_.Post(
        engine_.settings().AliGatewayUrl, platform::net::FormEncode(params),
        "application/x-www-form-urlencoded;charset=utf-8");
    engine_.ResultMsg +=
        ",Ret:" + std::to_string(ElapsedMs(clock, start)) + "ms";
    if (response.status >= 400) {
      engine_.PayLog("ALI_ERROR:HTTP " + std::to_string(response.status) + " " +
                     response.body);
    }
    std::string member = VerifiedMember(method, response.body);
    if (member.empty()) {
      engine_.ResultMsg += std::string(" ") + kVerifyFailed;
      engine_.PayLog(std::string(kVerifyFailed) + " " + method + " - " +
                     response.body);
    }
    return member;
  }

  std::string AliTradePay(const std::string& code) {
    // Without the keys no answer could be trusted: nothing is sent.
    if (const std::string refusal = engine_.AliKeyRefusal(); !refusal.empty()) {
      engine_.ResultMsg = refusal;
      return "";
    }
    const std::optional<std::string> resumable =
        ResumableEntry(engine_, code, PayingText());
    if (!resumable) return "";
    const std::string& entry = *resumable;
    std::string answer;
    std::string trade_no = EntryOrderId(entry);
    Asked asked = Asked::kCharge;
    if (const auto unconfirmed = ReadUnconfirmed(entry)) {
      // A charge whose outcome is not known: the platform says what became
      // of it, found by our own order number.
      asked = Asked::kLookUp;
      answer = LookUpUnconfirmed(code, unconfirmed->number);
    } else if (!trade_no.empty()) {
      asked = Asked::kTrade;
      answer = QueryTrade(trade_no);
    } else {
      answer = Charge(code);
    }
    engine_.PayLog(engine_.ResultMsg + answer);
    if (answer.empty()) return "";
    try {
      return Judge(code, trade_no, asked, std::move(answer),
                   WaitingSince(entry));
    } catch (const std::exception& error) {
      Fail(kUnreadableText, last_answer_ + error.what());
      return "";
    }
  }

  bool AliTradeCancel(const std::string& trade_no) {
    if (const std::string refusal = engine_.AliKeyRefusal(); !refusal.empty()) {
      engine_.ResultMsg = refusal;
      engine_.PayLog(refusal);
      return false;
    }
    const std::string answer =
        AliApiCall("alipay.trade.cancel", TradeNoBiz(trade_no));
    const std::optional<json> reply = ParseJsonObject(answer);
    if (reply && MemberInt(*reply, "code") == 10000) {
      engine_.PayLog(engine_.LogTime() +
                     " 撤销成功, 金额:" + std::to_string(engine_.Amount) +
                     " 支付宝单号:" + trade_no);
      engine_.PrintRefundTicket(PayTicketKind::kRefund, "", trade_no,
                                engine_.AmountYuan());
      return true;
    }
    if (reply) {
      if (const auto sub_msg = MemberText(*reply, "sub_msg")) {
        engine_.PayLog("撤销出现故障, 金额:" + std::to_string(engine_.Amount) +
                       " 支付宝单号:" + trade_no + *sub_msg);
      }
    }
    return false;
  }

 private:
  // What an answer answers: the charge, the query of the code's trade, or
  // the look-up of an unconfirmed charge by our order number.
  enum class Asked { kCharge, kTrade, kLookUp };

  // The verified answer to the query of the trade `trade_no` the code's
  // entry waits for, or empty with ResultMsg saying the outcome is still not
  // known.
  std::string QueryTrade(const std::string& trade_no) {
    std::string answer;
    try {
      answer = AliApiCall("alipay.trade.query", TradeNoBiz(trade_no));
    } catch (const std::exception&) {
      answer.clear();
    }
    if (answer.empty()) {
      engine_.ResultMsg = "支付结果未知, 请稍后重试, 支付宝单号:" + trade_no +
                          " -" + engine_.ResultMsg;
    }
    return answer;
  }

  // Whether the close step of a payment waiting since `since` is due.
  bool WaitedPastPolling(std::chrono::system_clock::time_point since) const {
    return WaitedFor(engine_, since, kPollQueries * kPollPause);
  }

  // The charge of `code`: its verified answer, or empty. The code's entry
  // holds the merchant order number from before the request leaves, so that
  // a try after no trusted answer (or after a restart) looks it up; when the
  // request never left, the entry goes. The number's last three digits are
  // the charge's own count, so that two charges of one preset OrderNo differ.
  std::string Charge(const std::string& code) {
    const std::string& number = engine_.ChargeNumber();
    const std::string out_trade_no =
        engine_.OrderNo + "_" +
        (number.size() >= 3 ? number.substr(number.size() - 3) : "000");
    engine_.codepay().WriteSent(code, out_trade_no,
                                TimeText(engine_.clock(), "%Y%m%d%H%M%S"));
    std::string answer;
    std::string failure;
    try {
      answer = AliApiCall("alipay.trade.pay", PayBiz(code, out_trade_no));
    } catch (const NotSent& error) {
      engine_.codepay().Erase(code);
      engine_.ResultMsg = error.what();
      return "";
    } catch (const platform::net::NetNotReached& error) {
      engine_.codepay().Erase(code);
      engine_.ResultMsg = kNotReachedText;
      engine_.PayLog(std::string(kNotReachedText) + " - " + error.what());
      return "";
    } catch (const std::exception& error) {
      failure = std::string(" ") + error.what();
    }
    if (!answer.empty()) return answer;
    engine_.PayLog("支付宝无可信应答, 商户订单号:" + out_trade_no + " -" +
                   engine_.ResultMsg + failure);
    engine_.ResultMsg =
        (engine_.Unattended ? "支付结果未知, 请稍后重试以向支付宝查询结果"
                            : "支付结果未知, 请核对支付宝商户后台的交易记录") +
        std::string(", 商户订单号:") + out_trade_no;
    return answer;
  }

  // The verified answer of the query of an unconfirmed charge, or empty with
  // ResultMsg saying that the outcome is still not known. A trade that waits
  // for the guest becomes the code's entry, as after a charge answered so.
  std::string LookUpUnconfirmed(const std::string& code,
                                const std::string& out_trade_no) {
    std::string answer;
    std::string failure;
    try {
      answer = AliApiCall("alipay.trade.query", OutTradeNoBiz(out_trade_no));
    } catch (const std::exception& error) {
      failure = std::string(" ") + error.what();
    }
    const std::string unknown =
        "支付结果未知, 请核对支付宝商户后台的交易记录, 商户订单号:" +
        out_trade_no;
    if (answer.empty()) {
      engine_.PayLog(unknown + " -" + engine_.ResultMsg + failure);
      engine_.ResultMsg = unknown;
      return "";
    }
    // A closed trade is final: nothing was taken, and this code is not
    // charged again before the next start. Only an answer that names our
    // number speaks of our charge.
    const std::optional<json> reply = ParseJsonObject(answer);
    const std::string status =
        reply ? MemberText(*reply, "trade_status").value_or("") : "";
    const bool found = reply && MemberText(*reply, "code") == "10000";
    if (found && status == "TRADE_CLOSED" &&
        MemberText(*reply, "out_trade_no") == out_trade_no) {
      engine_.codepay().Write(code, kPaying);
      engine_.ResultMsg =
          "支付失败, 支付宝交易已关闭, 未扣款, 商户订单号:" + out_trade_no +
          "; 请顾客重新出示付款码";
      engine_.PayLog(engine_.ResultMsg + " - " + answer);
      return "";
    }
    // Only a trade paid or waiting for its guest decides the charge
    // otherwise: any other answer (no such trade, a refused query) leaves
    // it for the merchant records.
    if (!found || (status != "TRADE_SUCCESS" && status != "WAIT_BUYER_PAY")) {
      engine_.PayLog(unknown + " - " + answer);
      engine_.ResultMsg = unknown;
      return "";
    }
    if (status == "WAIT_BUYER_PAY") {
      if (const auto trade_no = MemberText(*reply, "trade_no")) {
        engine_.codepay().Write(code,
                                WaitingEntry(*trade_no, engine_.clock().Now()));
      }
    }
    return answer;
  }

  // A failure as the person reads it (`text`); the answer or cause behind it
  // (`detail`) goes to the log only.
  void Fail(const std::string& text, const std::string& detail) {
    engine_.ResultMsg = text;
    engine_.PayLog(text + " - " + detail);
  }

  // The platform's word from the query `biz` (by our order number or by
  // its trade number), whose answer names the trade's `name` as `value`. A
  // trade paid, waiting, closed (when the answer names it) or not known
  // decides; an answer naming another trade, any other answer, or none,
  // cannot say.
  PlatformWord Ask(const std::string& biz, const char* name,
                   const std::string& value) {
    PlatformWord word;
    if (const std::string refusal = engine_.AliKeyRefusal(); !refusal.empty()) {
      word.detail = refusal;
      return word;
    }
    std::string answer;
    try {
      answer = AliApiCall("alipay.trade.query", biz);
    } catch (const std::exception& error) {
      word.detail = error.what();
      return word;
    }
    word.detail = answer.empty() ? "无可信应答" + engine_.ResultMsg : answer;
    const std::optional<json> reply = ParseJsonObject(answer);
    if (!reply) return word;
    const std::optional<std::string> named = MemberText(*reply, name);
    if (named && *named != value) return word;
    const std::string status = MemberText(*reply, "trade_status").value_or("");
    if (MemberText(*reply, "code") == "10000") {
      if (status == "TRADE_SUCCESS" || status == "TRADE_FINISHED") {
        word.verdict = PlatformWord::Verdict::kPaid;
        word.order_id = MemberText(*reply, "trade_no").value_or("");
      } else if (status == "WAIT_BUYER_PAY") {
        word.verdict = PlatformWord::Verdict::kPending;
      } else if (status == "TRADE_CLOSED" && named) {
        word.verdict = PlatformWord::Verdict::kNotPaid;
      }
    } else if (MemberText(*reply, "sub_code") == "ACQ.TRADE_NOT_EXIST") {
      word.verdict = PlatformWord::Verdict::kNotPaid;
    }
    return word;
  }

  // The text of the `method` response member of `body` when the answer's
  // sign verifies over exactly those bytes under the platform key.
  std::string VerifiedMember(const std::string& method,
                             const std::string& body) const {
    const auto members = ReadJsonMemberSpans(body);
    if (!members) return "";
    std::string name = method;
    std::replace(name.begin(), name.end(), '.', '_');
    const auto response = OnlyMember(*members, name + "_response");
    const auto sign_text = OnlyMember(*members, "sign");
    if (!response || !sign_text) return "";
    const json sign = json::parse(*sign_text, nullptr, false);
    if (!sign.is_string() || !ParseJsonObject(*response)) return "";
    if (!platform::crypto::RsaSha1Verify(engine_.AliPublicKeyText(), *response,
                                         sign.get<std::string>())) {
      return "";
    }
    return std::string(*response);
  }

  std::string PayBiz(const std::string& code,
                     const std::string& out_trade_no) const {
    const PaySettings& s = engine_.settings();
    const json amount = json::parse(engine_.AmountYuan());
    nlohmann::ordered_json biz = {
        {"extend_params", {{"sys_service_provider_id", s.AliProviderId}}},
        {"goods_detail", json::array()},
        {"out_trade_no", out_trade_no},
        {"scene", "bar_code"},
        {"auth_code", code},
        {"subject", s.OrderTitle},
        {"seller_id", s.AliShopID},
        {"total_amount", amount},
        {"discountable_amount", amount},
        {"body", s.OrderTitle},
        {"store_id", s.LocalShopid}};
    return biz.dump(-1, ' ', true, json::error_handler_t::replace);
  }

  static std::string TradeNoBiz(const std::string& trade_no) {
    return AsciiJson(json{{"trade_no", trade_no}});
  }
  static std::string OutTradeNoBiz(const std::string& out_trade_no) {
    return AsciiJson(json{{"out_trade_no", out_trade_no}});
  }

  // The answer to what was `asked` of the code's trade `trade_no` (empty:
  // the answer names it), judged; the result of a paid trade, else empty. A
  // charge or a look-up answered as failed leaves kPaying: this code is not
  // charged again before the next start. A trade whose guest has confirmed
  // since `since` for longer than the polling of an attended payment is
  // cancelled, as that polling ends.
  std::string Judge(const std::string& code, std::string trade_no, Asked asked,
                    std::string answer,
                    std::optional<std::chrono::system_clock::time_point> since =
                        std::nullopt) {
    last_answer_ = answer;
    const bool resume = asked != Asked::kCharge;
    const auto failed = [&] {
      if (asked != Asked::kTrade) engine_.codepay().Write(code, kPaying);
      return std::string();
    };
    const std::string amount = std::to_string(engine_.Amount);
    const std::optional<json> reply = ParseJsonObject(answer);
    const std::optional<std::string> result_code =
        reply ? MemberText(*reply, "code") : std::nullopt;
    if (!result_code) {
      Fail(kUnreadableText, answer);
      return "";
    }
    if (trade_no.empty() && resume) {
      trade_no = MemberText(*reply, "trade_no").value_or("");
    }
    if (*result_code == "10000") {
      if (!resume) return Paid(code, *reply);
      const std::string status =
          MemberText(*reply, "trade_status").value_or("");
      if (status == "TRADE_SUCCESS") return Paid(code, *reply);
      if (status != "WAIT_BUYER_PAY") {
        Fail("支付失败, 金额:" + amount + " 支付单号:" + trade_no +
                 (status == "TRADE_CLOSED" ? ", 交易已关闭" : ""),
             answer);
        return failed();
      }
    } else if (*result_code != "10003") {
      engine_.ResultMsg = "支付失败! - 金额:" + engine_.AmountYuan();
      if (const auto sub_msg = MemberText(*reply, "sub_msg")) {
        engine_.ResultMsg += "\r\n" + *sub_msg;
      }
      engine_.PayLog(engine_.ResultMsg + " - " + answer);
      return failed();
    } else if (!resume) {
      // Without a trade number the entry keeps our order number to look up.
      trade_no = MemberText(*reply, "trade_no").value_or("");
      if (!trade_no.empty()) {
        engine_.codepay().Write(code,
                                WaitingEntry(trade_no, engine_.clock().Now()));
      }
    }
    if (asked == Asked::kTrade && since && WaitedPastPolling(*since)) {
      return CloseTrade(code, trade_no, answer);
    }
    if (engine_.Unattended) {
      engine_.ResultMsg = "客户支付中... 请在客户支付成功后重试!";
      return "";
    }
    return Poll(code, trade_no);
  }

  // Waits for the guest, then cancels a trade that was not paid.
  std::string Poll(const std::string& code, const std::string& trade_no) {
    const std::string amount = std::to_string(engine_.Amount);
    for (int query = 0; query < kPollQueries; ++query) {
      engine_.environment().sleeper->Sleep(kPollPause);
      const std::string answer =
          AliApiCall("alipay.trade.query", TradeNoBiz(trade_no));
      if (answer.empty()) continue;
      last_answer_ = answer;
      const std::optional<json> reply = ParseJsonObject(answer);
      const std::optional<std::string> status =
          reply ? MemberText(*reply, "trade_status") : std::nullopt;
      if (status == "TRADE_SUCCESS") return Paid(code, *reply);
      if (status == "WAIT_BUYER_PAY") {
        engine_.PayLog("等待支付, 金额:" + amount + " 支付单号:" + trade_no +
                       " - " + std::to_string(query));
        continue;
      }
      if (status) {
        Fail("支付失败, 金额:" + amount + " 支付单号:" + trade_no, answer);
        break;
      }
      engine_.ResultMsg = "支付异常, 金额:" + amount;
      engine_.PayLog("异常, 金额:" + amount + " 支付单号:" + trade_no + " - " +
                     answer);
    }
    AliApiCall("alipay.trade.cancel", TradeNoBiz(trade_no));
    Fail("支付撤销, 金额:" + amount + " 单号:" + trade_no, last_answer_);
    return "";
  }

  // The close step of a handheld payment whose guest never confirmed: the
  // trade is cancelled; a code whose trade is gone is not charged again
  // before the next start. A cancel without an answer keeps the entry, for
  // the next try.
  std::string CloseTrade(const std::string& code, const std::string& trade_no,
                         const std::string& answer) {
    std::string cancel;
    try {
      cancel = AliApiCall("alipay.trade.cancel", TradeNoBiz(trade_no));
    } catch (const std::exception& error) {
      cancel = error.what();
    }
    const std::optional<json> reply = ParseJsonObject(cancel);
    if (reply && MemberInt(*reply, "code") == 10000) {
      engine_.codepay().Write(code, kPaying);
    }
    Fail("支付撤销, 金额:" + std::to_string(engine_.Amount) +
             " 单号:" + trade_no,
         answer + " " + cancel);
    return "";
  }

  std::string Paid(const std::string& code, const json& reply) {
    const std::string trade_no = MemberText(reply, "trade_no").value_or("");
    // Without a trade number the entry stays what the next try looks up.
    if (!trade_no.empty()) {
      engine_.codepay().WritePaid(code, trade_no, engine_.clock().Now());
    }
    const std::string paid = MemberText(reply, "receipt_amount")
                                 .value_or(MemberText(reply, "total_amount")
                                               .value_or(engine_.AmountYuan()));
    const std::string buyer = MemberText(reply, "buyer_logon_id").value_or("");
    engine_.ResultMsg = "支付成功, 金额:" + std::to_string(engine_.Amount) +
                        " 单号:" + trade_no + " - " + buyer;
    engine_.PrintPayTicket(trade_no, buyer, paid);
    return trade_no + "," + paid + "," + buyer;
  }

  TfrmCashMain& engine_;
  platform::net::HttpClient client_;  // one per instance, kept
  std::string last_answer_;
};

}  // namespace

std::unique_ptr<PayChannel> MakeAlipayChannel(TfrmCashMain& engine) {
  return std::make_unique<AlipayChannel>(engine);
}

}  // namespace gateway::pay
