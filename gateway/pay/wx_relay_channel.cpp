// The WeChat Pay relay channel (WeiXPayMod 0): the relay server charges the
// merchant's account; the channel polls the outcome of the goods order while
// the guest confirms, and refunds through the relay.
#include <optional>

#include "gateway/pay/cash_main.h"
#include "gateway/pay/codepay_record.h"
#include "gateway/pay/pay_channels_internal.h"
#include "gateway/pay/pay_time.h"
#include "platform/crypto/digest.h"
#include "platform/net/http_client.h"
#include "platform/net/net_error.h"
#include "platform/text/ascii_case.h"

namespace gateway::pay {
namespace {

using nlohmann::json;

constexpr int kOutcomeQueries = 30;
constexpr std::chrono::milliseconds kFirstPause{3000};
constexpr std::chrono::milliseconds kWaitPause{2000};
constexpr char kWaitText[] = "等待客人完成支付...";
// 0.1 day, the validity of the goods order.
constexpr std::chrono::minutes kGoodsValidity{144};
// A charge whose outcome is not known.
constexpr char kUnknownText[] =
    "支付结果未知, 请核对微信支付商户后台的交易记录";

class WxRelayChannel final : public PayChannel {
 public:
  explicit WxRelayChannel(TfrmCashMain& engine) : engine_(engine) {}

  std::string CodePay(const std::string& code, Wallet) override {
    return WxRelayPay(code);
  }
  bool Refund(Wallet, const std::string& pay_id) override {
    return WxRelayRefund(pay_id);
  }
  // The relay is asked by its goods order only (AskCharge: no such query).
  PlatformWord AskOrder(const std::string& good_id, Wallet) override {
    PlatformWord word;
    std::string answer;
    try {
      answer = Outcome(good_id);
    } catch (const platform::net::NetError& error) {
      word.detail = error.what();
      return word;
    }
    word.detail = answer;
    const std::optional<json> reply = ParseJsonObject(answer);
    const std::optional<std::string> res =
        reply ? MemberText(*reply, "res") : std::nullopt;
    if (!res) return word;
    if (*res == "success") {
      word.verdict = PlatformWord::Verdict::kPaid;
      word.order_id = good_id;
    } else if (*res == "waitpay") {
      word.verdict = PlatformWord::Verdict::kPending;
    } else {
      word.verdict = PlatformWord::Verdict::kNotPaid;
    }
    return word;
  }

  // The charge of `code`, resumable as the other channels' are: the code's
  // entry holds the merchant order number while the charge is out and when
  // its outcome is not known, then the goods order, whose outcome a next try
  // asks for instead of charging again.
  std::string WxRelayPay(const std::string& code) {
    const PaySettings& s = engine_.settings();
    const std::string amount = std::to_string(engine_.Amount);
    // The relay is asked by its goods order only.
    const std::optional<std::string> entry = ChargeableEntry(
        engine_, code, PayingText(), kUnknownText, ", 商户订单号:");
    if (!entry) return "";
    if (const std::string good_id = EntryOrderId(*entry); !good_id.empty()) {
      return AwaitOutcome(code, good_id, entry->starts_with(kPaid));
    }
    engine_.codepay().WriteSent(code, engine_.OrderNo,
                                TimeText(engine_.clock(), "%Y%m%d%H%M%S"));
    std::string answer;
    try {
      answer = Post("/ipadpay/wxsmq.do", {{"pushid", ""},
                                          {"shopid", s.WXShopID},
                                          {"shopkey", s.WXShopKey},
                                          {"storeid", s.LocalShopid},
                                          {"authcode", code},
                                          {"appid", s.WXAPPID},
                                          {"deskname", engine_.DeskNo},
                                          {"xiaofid", engine_.OrderNo},
                                          {"goodinfo", GoodsInfo()}});
    } catch (const platform::net::NetNotReached& error) {
      engine_.codepay().Erase(code);  // nothing left: the code may go again
      engine_.ResultMsg = "无法连接微信支付中继, 本次未扣款, 请稍后重试";
      engine_.PayLog(engine_.LogTime() + " " + engine_.ResultMsg + " - " +
                     error.what());
      return "";
    } catch (const platform::net::NetError& error) {
      return Unconfirmed(error.what());
    }
    const std::optional<json> reply = ParseJsonObject(answer);
    const std::optional<std::string> result =
        reply ? MemberText(*reply, "Result") : std::nullopt;
    // An answer with nothing to read may come after the relay charged.
    if (!result) return Unconfirmed(answer);
    const std::string good_id = MemberText(*reply, "GoodID").value_or("");
    if (*result == "10000") {
      const std::string buyer = MemberText(*reply, "wxbuyer").value_or("");
      engine_.PayLog(engine_.LogTime() + " 支付完成，金额:" + amount +
                     " 微信支付单号:" + good_id);
      if (!good_id.empty()) {
        engine_.codepay().WritePaid(code, good_id, engine_.clock().Now());
      }
      engine_.PrintPayTicket(good_id, buyer, engine_.AmountYuan());
      return good_id;
    }
    if (*result == "10003") {
      if (good_id.empty()) return Unconfirmed(answer);
      engine_.codepay().Write(code,
                              WaitingEntry(good_id, engine_.clock().Now()));
      return AwaitOutcome(code, good_id, false);
    }
    engine_.codepay().Erase(code);  // refused: nothing was taken
    // The relay's own words for the waiter (an expired code ...), never the
    // answer itself.
    const std::string said =
        reply ? MemberText(*reply, "Error").value_or("") : "";
    engine_.ResultMsg =
        " 微信支付失败，金额:" + amount + (said.empty() ? "" : " " + said);
    engine_.PayLog(engine_.LogTime() + engine_.ResultMsg + " " + answer);
    return "";
  }

  bool WxRelayRefund(const std::string& pay_id) {
    const PaySettings& s = engine_.settings();
    const std::string yuan = engine_.AmountYuan();
    const std::string sign = platform::crypto::Md5Hex(
        s.WXSignWord + TimeText(engine_.clock(), "%Y%m%d") + yuan);
    const std::string answer =
        Post("/ipadpay/wxsrefundmq.do", {{"shopid", s.WXShopID},
                                         {"appid", s.WXAPPID},
                                         {"refundmoney", yuan},
                                         {"goodid", pay_id},
                                         {"sign", sign}});
    const std::optional<json> reply = ParseJsonObject(answer);
    if (!reply) return false;
    const std::string amount = std::to_string(engine_.Amount);
    if (MemberText(*reply, "Result") == "REFUND_SUCCESS") {
      engine_.PayLog(engine_.LogTime() + " 退款成功, 金额:" + amount +
                     " 微信支付单号:" + pay_id);
      const std::string buyer = MemberText(*reply, "wxbuyer").value_or("");
      engine_.PrintRefundTicket(PayTicketKind::kRefund, buyer, pay_id, yuan);
      return true;
    }
    if (const auto error = MemberText(*reply, "Error")) {
      engine_.PayLog(engine_.LogTime() + " 退款失败, 金额:" + amount +
                     " 微信支付单号:" + pay_id + *error);
      engine_.ShowMessage(*error);
    }
    return false;
  }

 private:
  // The goods description, written by the JSON library so that any title
  // stays one value.
  std::string GoodsInfo() const {
    const auto& clock = engine_.clock();
    const std::string title = engine_.settings().OrderTitle;
    const std::string yuan = engine_.AmountYuan();
    const auto format = [](std::chrono::system_clock::time_point when) {
      return TimeText(when, "%Y-%m-%d %H:%M:%S");
    };
    const auto now = clock.Now();
    nlohmann::ordered_json goods = {
        {"id", engine_.settings().WXShopID},
        {"name", title},
        {"price", yuan},
        {"expiry_date", format(now) + "|" + format(now + kGoodsValidity)},
        {"desc", title + " 消费:" + yuan + "元"}};
    return goods.dump(-1, ' ', false, json::error_handler_t::replace);
  }

  platform::net::HttpOptions Options() {
    const std::string& base = engine_.settings().WXRelayUrl;
    if (platform::text::StartsWithIgnoringAsciiCase(base, "http://")) {
      engine_.PayLog("警告: 微信支付中继未加密(http), 请改用https: " + base);
    }
    return engine_.HttpOptionsFor(HttpProfile::kWxRelay);
  }

  std::string Post(const std::string& path,
                   const platform::net::FormFields& fields) {
    platform::net::HttpClient client(Options());
    return client
        .Post(engine_.settings().WXRelayUrl + path,
              platform::net::FormEncode(fields),
              "application/x-www-form-urlencoded;charset=utf-8")
        .body;
  }

  // A charge that left with no answer to read (`why`): the code keeps the
  // merchant order number, so that no try of it is charged again.
  std::string Unconfirmed(const std::string& why) {
    engine_.ResultMsg =
        std::string(kUnknownText) + ", 商户订单号:" + engine_.OrderNo;
    engine_.PayLog(engine_.LogTime() + " " + engine_.ResultMsg + " - " + why);
    return "";
  }

  // The relay's answer on the outcome of the goods order `good_id`.
  std::string Outcome(const std::string& good_id) {
    platform::net::HttpClient client(Options());
    return client
        .Get(engine_.settings().WXRelayUrl +
             "/ipadpay/wxpayfinish.do?goodid=" +
             platform::net::PercentEncode(good_id))
        .body;
  }

  // Polls the outcome of the goods order `good_id` of `code`; its id once
  // paid. While the outcome is not known the code's entry stays the goods
  // order; a failed order frees the code, unless it was recorded paid
  // (`recorded_paid`: by an answer, or by a person's word), which no later
  // answer undoes here.
  std::string AwaitOutcome(const std::string& code, const std::string& good_id,
                           bool recorded_paid) {
    const std::string amount = std::to_string(engine_.Amount);
    std::unique_ptr<TfrmWait> wait;
    if (!engine_.Unattended) {
      wait = engine_.environment().wait ? engine_.environment().wait()
                                        : std::make_unique<HeadlessWait>();
      wait->ShowWaiting(kWaitText);
    }
    engine_.environment().sleeper->Sleep(kFirstPause);
    engine_.PayLog(engine_.LogTime() + " 等待支付，金额:" + amount +
                   " 微信支付单号:" + good_id);
    engine_.ResultMsg = " 等待客人完成支付...";
    std::string last_res;
    int query = 1;
    for (; query <= kOutcomeQueries; ++query) {
      std::string answer;
      try {
        answer = Outcome(good_id);
      } catch (const platform::net::NetError& error) {
        // The guest may have paid: say so; the next try asks again.
        engine_.ResultMsg = "支付结果未知, 请稍后重试, 微信支付单号:" + good_id;
        engine_.PayLog(engine_.LogTime() + " " + engine_.ResultMsg + " - " +
                       error.what());
        return "";
      }
      const std::optional<json> reply = ParseJsonObject(answer);
      const std::optional<std::string> res =
          reply ? MemberText(*reply, "res") : std::nullopt;
      if (!res) continue;
      last_res = *res;
      if (*res == "success") {
        const std::string buyer = MemberText(*reply, "wxbuyer").value_or("");
        engine_.ResultMsg = " 支付完成，金额:" + amount;
        engine_.PayLog(engine_.LogTime() + engine_.ResultMsg +
                       " 微信支付单号:" + good_id +
                       " 时间:" + std::to_string(query));
        engine_.codepay().WritePaid(code, good_id, engine_.clock().Now());
        engine_.PrintPayTicket(good_id, buyer, engine_.AmountYuan());
        return good_id;
      }
      if (*res != "waitpay" && recorded_paid) {
        engine_.ResultMsg = "此付款码已记为已付(微信支付单号:" + good_id +
                            "), 中继未确认, 未重新扣款; "
                            "请核对微信支付商户后台的交易记录";
        engine_.PayLog(engine_.LogTime() + " " + engine_.ResultMsg + " - " +
                       answer);
        return "";
      }
      if (*res != "waitpay") {
        engine_.ResultMsg = " 支付失败, 微信支付未成功, 未扣款";
        engine_.PayLog(engine_.LogTime() + engine_.ResultMsg + " - " + answer);
        engine_.codepay().Erase(code);  // the goods order failed
        break;
      }
      engine_.environment().sleeper->Sleep(kWaitPause);
      if (wait) wait->SetWaitText(kWaitText + std::to_string(query));
    }
    engine_.PayLog(engine_.LogTime() + engine_.ResultMsg + " 支付单号:" +
                   good_id + " i:" + std::to_string(query) + " ," + last_res);
    return "";
  }

  TfrmCashMain& engine_;
};

}  // namespace

std::unique_ptr<PayChannel> MakeWxRelayChannel(TfrmCashMain& engine) {
  return std::make_unique<WxRelayChannel>(engine);
}

}  // namespace gateway::pay
