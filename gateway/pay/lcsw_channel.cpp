// The LCSW aggregator channel (selector 2): signed JSON requests for code
// payments with polling, QR pre-orders, queries and refunds.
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
using Params = std::vector<std::pair<std::string, std::string>>;

constexpr int kPollQueries = 13;
// A charge whose outcome is not known.
constexpr char kUnknownText[] = "支付结果未知, 请核对扫呗商户后台的交易记录";
constexpr std::chrono::milliseconds kPollPause{5000};
// A charge that reached nobody (the cause goes to the log).
constexpr char kNotReachedText[] = "无法连接扫呗, 本次未扣款, 请稍后重试";
constexpr char kNoTokenText[] =
    "未设置扫呗令牌(zqkvr.ini [KESTRIM] WSAPPKEY), 请求未发送";

Params With(Params head, const Params& tail) {
  head.insert(head.end(), tail.begin(), tail.end());
  return head;
}

const char* PayTypeCode(Wallet wallet) {
  return wallet == Wallet::kAlipay ? "020" : "010";
}

class LcswChannel final : public PayChannel {
 public:
  explicit LcswChannel(TfrmCashMain& engine) : engine_(engine) {}

  std::string CodePay(const std::string& code, Wallet wallet) override {
    return LcswBarcodePay(code, PayTypeCode(wallet));
  }
  QrOrder CreateQr(Wallet wallet) override {
    QrOrder order;
    LcswPrepay(PayTypeCode(wallet), order.QrUrl, order.PayId);
    return order;
  }
  bool QueryPay(Wallet wallet, const std::string& pay_id) override {
    return LcswQueryPay(PayTypeCode(wallet), pay_id);
  }
  bool Refund(Wallet wallet, const std::string& pay_id) override {
    return LcswRefund(pay_id, PayTypeCode(wallet));
  }
  PlatformWord AskCharge(const UnconfirmedCharge& charge,
                         Wallet wallet) override {
    // An earlier build's entry holds the trace alone: no query finds it.
    if (charge.sent_at.empty()) {
      PlatformWord word;
      word.asked = false;
      word.detail = "记录无发送时间, 扫呗无法按终端流水号查询";
      return word;
    }
    return Ask([&] { return QueryCharge(PayTypeCode(wallet), charge); },
               "pay_trace", charge.number);
  }
  PlatformWord AskOrder(const std::string& order_id, Wallet wallet) override {
    PlatformWord word =
        Ask([&] { return Query(PayTypeCode(wallet), order_id); },
            "out_trade_no", order_id);
    // The answer names the charge the order paid by the trace it was sent
    // with, so whose payment it is can be told.
    word.names_charges = true;
    if (const std::optional<json> reply = ParseJsonObject(word.detail)) {
      word.charge_number = MemberText(*reply, "pay_trace").value_or("");
    }
    return word;
  }

  // The request body: the parameters in order, then key_sign, the upper-case
  // MD5 of "name=value&...&access_token=" + the token over the raw values.
  std::string SignedBody(const Params& params) const {
    std::string signing;
    nlohmann::ordered_json body = nlohmann::ordered_json::object();
    for (const auto& [name, value] : params) {
      if (!signing.empty()) signing += '&';
      signing += name + "=" + value;
      body[name] = value;
    }
    signing += "&access_token=" + engine_.edtWosAppKey;
    body["key_sign"] =
        platform::text::ToUpperAscii(platform::crypto::Md5Hex(signing));
    return body.dump(-1, ' ', false, json::error_handler_t::replace);
  }

  std::string LcswCall(const std::string& path, const Params& params) {
    platform::net::HttpClient client(
        engine_.HttpOptionsFor(HttpProfile::kLcsw));
    return client
        .Post(engine_.settings().LcswUrl + path, SignedBody(params),
              "application/json;charset=utf-8")
        .body;
  }

  std::string LcswBarcodePay(const std::string& code, const std::string& type) {
    if (Refused()) return "";
    const std::optional<std::string> entry =
        ResumableEntry(engine_, code, PayingText());
    if (!entry) return "";
    std::string order_id = EntryOrderId(*entry);
    const std::optional<UnconfirmedCharge> unconfirmed =
        ReadUnconfirmed(*entry);
    // The platform finds a charge by its trace and time; an earlier build's
    // entry holds the trace alone, which only the merchant records tell.
    if (unconfirmed && unconfirmed->sent_at.empty()) {
      engine_.ResultMsg =
          std::string(kUnknownText) + ", 终端流水号:" + unconfirmed->number;
      return "";
    }
    const bool resume = !order_id.empty() || unconfirmed;
    std::string answer;
    std::string trace;
    std::string sent_at;
    std::string why = "无应答";
    if (resume) {
      try {
        answer = unconfirmed ? QueryCharge(type, *unconfirmed)
                             : Query(type, order_id);
      } catch (const std::exception& error) {
        answer.clear();
        why = error.what();
      }
    } else {
      const Params charge = With(
          Head(type, "010", "%M%S"),
          {{"auth_no", code}, {"total_fee", std::to_string(engine_.Amount)}});
      trace = ValueOf(charge, "terminal_trace");
      sent_at = ValueOf(charge, "terminal_time");
      // Before it leaves: a restart meanwhile must not forget the charge.
      engine_.codepay().WriteSent(code, trace, sent_at);
      try {
        answer = LcswCall("/pay/100/barcodepay", charge);
      } catch (const platform::net::NetNotReached& error) {
        engine_.codepay().Erase(code);  // nothing left: the code may go again
        engine_.ResultMsg = kNotReachedText;
        engine_.PayLog(std::string(kNotReachedText) + " - " + error.what());
        return "";
      } catch (const std::exception& error) {
        return Unconfirmed(code, trace, sent_at, error.what());
      }
    }
    if (answer.empty() && unconfirmed) {
      return Unconfirmed(code, unconfirmed->number, unconfirmed->sent_at, why);
    }
    if (answer.empty() && resume) {
      engine_.ResultMsg = "支付结果未知, 请稍后重试, 扫呗单号:" + order_id;
      engine_.PayLog(engine_.ResultMsg + " - " + why);
      return "";
    }
    // A charge answered with nothing to read may have been taken all the same.
    if (answer.empty()) return Unconfirmed(code, trace, sent_at, why);
    const std::string amount = std::to_string(engine_.Amount);
    std::optional<json> reply = ParseJsonObject(answer);
    std::optional<std::string> result =
        reply ? MemberText(*reply, "result_code") : std::nullopt;
    // A charge whose outcome is not known is decided by a payment made,
    // waiting for its guest, or ended unpaid, named by its trace (final:
    // nothing was taken, and this code is not charged again before the next
    // start); any other answer to its query (a refused one, no such charge,
    // an end that names no trace of ours) leaves it so.
    if (unconfirmed && reply && result == "02" && EndedUnpaid(*reply) &&
        MemberText(*reply, "pay_trace") == unconfirmed->number) {
      engine_.codepay().Write(code, kPaying);
      engine_.ResultMsg = " 支付失败, 扫呗交易未成功, 未扣款, 终端流水号:" +
                          unconfirmed->number + "; 请顾客重新出示付款码";
      engine_.PayLog(engine_.LogTime() + engine_.ResultMsg + " - " + answer);
      return "";
    }
    if (unconfirmed && (!result || (*result != "01" && *result != "03"))) {
      return Unconfirmed(code, unconfirmed->number, unconfirmed->sent_at,
                         answer);
    }
    if (!result) {
      if (!resume) return Unconfirmed(code, trace, sent_at, answer);
      engine_.ResultMsg = " 支付失败, 扫呗应答无法读取";
      engine_.PayLog(engine_.LogTime() + engine_.ResultMsg + " - " + answer);
      return "";
    }
    if (*result == "01") return Paid(code, *reply, answer);
    if (*result != "03") {
      engine_.ResultMsg = " 支付失败, 金额:" + amount + " 单号:" + order_id +
                          " - " + MemberText(*reply, "return_msg").value_or("");
      engine_.PayLog(engine_.LogTime() + engine_.ResultMsg);
      // A failed charge: this code is not charged again before the next start.
      if (order_id.empty()) engine_.codepay().Write(code, kPaying);
      return "";
    }
    if (order_id.empty()) {
      // Without the platform's order id the entry keeps the trace.
      order_id = MemberText(*reply, "out_trade_no").value_or("");
      if (!order_id.empty()) {
        engine_.codepay().Write(code,
                                WaitingEntry(order_id, engine_.clock().Now()));
      }
    }
    if (engine_.Unattended) {
      engine_.ResultMsg = "客户支付中... 请在客户支付成功后重试!";
      return "";
    }
    bool first_not_paid = false;
    for (int query = 0; query < kPollQueries; ++query) {
      engine_.environment().sleeper->Sleep(kPollPause);
      answer = Query(type, order_id);  // network failures leave the operation
      reply = ParseJsonObject(answer);
      result = reply ? MemberText(*reply, "result_code") : std::nullopt;
      if (!result) continue;
      if (*result == "01") return Paid(code, *reply, answer);
      if (*result == "02") {
        engine_.ResultMsg = " 未支付, 金额:" + amount + " 单号:" + order_id;
        engine_.PayLog(engine_.LogTime() + engine_.ResultMsg + " - " + answer);
        first_not_paid = query == 0;
        break;
      }
      engine_.PayLog(engine_.LogTime() + " 等待, 金额:" + amount +
                     " 单号:" + order_id + " - " + answer);
    }
    if (!first_not_paid) {
      engine_.ResultMsg = "超时, 金额:" + amount + " 支付单号:" + order_id;
      engine_.PayLog(engine_.LogTime() + engine_.ResultMsg + " - " + answer);
    }
    return "";
  }

  bool LcswQueryPay(const std::string& type, const std::string& pay_id) {
    if (Refused()) return false;
    const std::string answer = Query(type, pay_id);
    const std::optional<json> reply = ParseJsonObject(answer);
    const std::optional<std::string> result =
        reply ? MemberText(*reply, "result_code") : std::nullopt;
    if (!result) return false;
    const std::string amount = std::to_string(engine_.Amount);
    if (*result == "01") {
      engine_.PayOrderId = MemberText(*reply, "out_trade_no").value_or("");
      engine_.PaidAmount = PaidYuan(*reply);
      engine_.BuyerId = MemberText(*reply, "user_id").value_or("");
      engine_.PayLog(engine_.LogTime() + " 支付成功, 金额:" + amount +
                     " 单号:" + engine_.PayOrderId + " - " + engine_.BuyerId);
      return true;
    }
    if (*result == "02") {
      engine_.ResultMsg = " 未支付, 金额:" + amount +
                          " 单号:" + engine_.PayOrderId + " - " + answer;
      engine_.PayLog(engine_.LogTime() + engine_.ResultMsg);
      return false;
    }
    engine_.PayLog(engine_.LogTime() + " 等待, 金额:" + amount +
                   " 单号:" + engine_.PayOrderId + " - " + answer);
    return false;
  }

  void LcswPrepay(const std::string& type, std::string& qr_url,
                  std::string& pay_id) {
    if (Refused()) return;
    const std::string answer =
        LcswCall("/pay/100/prepay",
                 With(Head(type, "011", "%m%M%S"),
                      {{"total_fee", std::to_string(engine_.Amount)}}));
    const std::optional<json> reply = ParseJsonObject(answer);
    const std::optional<std::string> result =
        reply ? MemberText(*reply, "result_code") : std::nullopt;
    if (!result) return;
    const std::string amount = std::to_string(engine_.Amount);
    if (*result == "01") {
      pay_id = MemberText(*reply, "out_trade_no").value_or("");
      qr_url = MemberText(*reply, "qr_code").value_or("");
      engine_.PayLog(engine_.LogTime() + " 获取QR成功, 金额:" + amount +
                     " 单号:" + pay_id + " - " + qr_url);
      return;
    }
    // The waiter reads the platform's own words at most; the answer goes to
    // the log.
    const std::string said = MemberText(*reply, "return_msg").value_or("");
    engine_.ResultMsg = " 获取失败, 金额:" + amount +
                        " 单号:" + (said.empty() ? "" : " " + said);
    engine_.PayLog(engine_.LogTime() + engine_.ResultMsg + " - " + answer);
  }

  bool LcswRefund(const std::string& pay_id, const std::string& type) {
    if (pay_id == "MOBILE") return true;
    if (Refused()) return false;
    const std::string answer = LcswCall(
        "/pay/100/refund", With(Head(type, "030", "%d%H%M%S"),
                                {{"refund_fee", std::to_string(engine_.Amount)},
                                 {"out_trade_no", pay_id}}));
    if (answer.empty()) return false;
    const std::optional<json> reply = ParseJsonObject(answer);
    const std::optional<std::string> result =
        reply ? MemberText(*reply, "result_code") : std::nullopt;
    if (!result) {
      engine_.ResultMsg = "退款失败, " + answer;
      engine_.PayLog(engine_.LogTime() + engine_.ResultMsg);
      return false;
    }
    if (*result == "01") {
      engine_.PrintPayRefundTicket(pay_id, "", true, engine_.AmountYuan());
      return true;
    }
    const std::string error = MemberText(*reply, "errorCode").value_or("");
    if (error == "WAIT" || error == "RETRY") return false;
    engine_.ResultMsg = " 退款失败, 金额:" + std::to_string(engine_.Amount) +
                        " 单号:" + pay_id + " - " + answer;
    engine_.PayLog(engine_.LogTime() + engine_.ResultMsg);
    return false;
  }

 private:
  // Without the access token no request could be signed: nothing is sent,
  // and ResultMsg names the setting.
  bool Refused() {
    if (!engine_.edtWosAppKey.empty()) return false;
    engine_.ResultMsg = kNoTokenText;
    engine_.PayLog(engine_.ResultMsg);
    return true;
  }

  // A charge that left with no answer to read (`why`): the code keeps its
  // trace and time, so that no try of the code is charged again nor told to
  // wait, and the next one asks the platform for it.
  std::string Unconfirmed(const std::string& code, const std::string& trace,
                          const std::string& sent_at, const std::string& why) {
    engine_.codepay().Write(code, UnconfirmedEntry(trace, sent_at));
    engine_.ResultMsg = std::string(kUnknownText) + ", 终端流水号:" + trace;
    engine_.PayLog(engine_.LogTime() + " " + engine_.ResultMsg + " - " + why);
    return "";
  }

  static std::string ValueOf(const Params& params, std::string_view name) {
    for (const auto& [key, value] : params) {
      if (key == name) return value;
    }
    return "";
  }

  // The query of a charge whose answer never came, by the trace and time it
  // was sent with (the platform has no order id of ours to give).
  std::string QueryCharge(const std::string& type,
                          const UnconfirmedCharge& charge) {
    return LcswCall("/pay/100/query", With(Head(type, "020", "%m%M%S"),
                                           {{"pay_trace", charge.number},
                                            {"pay_time", charge.sent_at}}));
  }

  // The platform's word from the query `query` makes, whose answer names
  // the trade's `name` as `value`: paid ("01"), not paid ("02", only when
  // the answer names it), waiting ("03"); an answer naming another trade,
  // any other answer, or none, cannot say.
  template <typename Query>
  PlatformWord Ask(const Query& query, const char* name,
                   const std::string& value) {
    PlatformWord word;
    if (engine_.edtWosAppKey.empty()) {
      word.detail = kNoTokenText;
      return word;
    }
    std::string answer;
    try {
      answer = query();
    } catch (const std::exception& error) {
      word.detail = error.what();
      return word;
    }
    word.detail = answer.empty() ? "无应答" : answer;
    const std::optional<json> reply = ParseJsonObject(answer);
    const std::string result =
        reply ? MemberText(*reply, "result_code").value_or("") : "";
    const std::optional<std::string> named =
        reply ? MemberText(*reply, name) : std::nullopt;
    if (named && *named != value) return word;
    if (result == "01") {
      word.verdict = PlatformWord::Verdict::kPaid;
      word.order_id = MemberText(*reply, "out_trade_no").value_or("");
    } else if (result == "02" && named && EndedUnpaid(*reply)) {
      word.verdict = PlatformWord::Verdict::kNotPaid;
    } else if (result == "03") {
      word.verdict = PlatformWord::Verdict::kPending;
    }
    return word;
  }

  // Whether a query's answer names the trade's final state without payment:
  // closed, revoked or failed. A "02" alone may be a refused query.
  static bool EndedUnpaid(const json& reply) {
    const std::string state = MemberText(reply, "trade_state").value_or("");
    return state == "CLOSED" || state == "REVOKED" || state == "PAYERROR";
  }

  // The seven parameters every request opens with.
  Params Head(const std::string& type, const char* service_id,
              const char* trace_format) const {
    const auto& clock = engine_.clock();
    return {{"pay_ver", "100"},
            {"pay_type", type},
            {"service_id", service_id},
            {"merchant_no", engine_.edtWosStoreID},
            {"terminal_id", engine_.edtWosAppid},
            {"terminal_trace", engine_.OrderNo + TimeText(clock, trace_format)},
            {"terminal_time", TimeText(clock, "%Y%m%d%H%M%S")}};
  }

  std::string Query(const std::string& type, const std::string& order_id) {
    return LcswCall("/pay/100/query", With(Head(type, "020", "%m%M%S"),
                                           {{"out_trade_no", order_id}}));
  }

  // The paid amount in yuan: the platform counts total_fee in fen, as it is
  // sent; without it the requested amount.
  std::string PaidYuan(const json& reply) const {
    const std::optional<long long> fen = MemberInt(reply, "total_fee");
    return fen ? FenToYuanText(*fen) : engine_.AmountYuan();
  }

  std::string Paid(const std::string& code, const json& reply,
                   const std::string& answer) {
    const std::string order_id = MemberText(reply, "out_trade_no").value_or("");
    const std::string buyer = MemberText(reply, "user_id").value_or("");
    // Without an order id the entry stays as it was.
    if (!order_id.empty()) {
      engine_.codepay().WritePaid(code, order_id, engine_.clock().Now());
    }
    engine_.PayLog(engine_.LogTime() +
                   " 支付成功, 金额:" + std::to_string(engine_.Amount) +
                   " 单号:" + order_id + " - " + answer);
    engine_.PrintPayRefundTicket(order_id, buyer, false, PaidYuan(reply));
    return order_id;
  }

  TfrmCashMain& engine_;
};

}  // namespace

std::unique_ptr<PayChannel> MakeLcswChannel(TfrmCashMain& engine) {
  return std::make_unique<LcswChannel>(engine);
}

}  // namespace gateway::pay
