// The bank front end channel (selector 3): JSON transactions in the bank's
// envelope. The bank's transport is not part of this system; its stand-in
// answers every request with an empty text.
#include <optional>

#include "gateway/pay/cash_main.h"
#include "gateway/pay/pay_channels_internal.h"
#include "gateway/pay/pay_time.h"

namespace gateway::pay {
namespace {

using nlohmann::json;
using OrderedJson = nlohmann::ordered_json;

// Used when the environment has no abc_transport: every Send gives an empty answer, which parses
// as nothing, so each transaction ends as a failure.
class SilentTransport final : public AbcTransport {
 public:
  std::string Send(std::string_view, std::string_view) override { return ""; }
};

const char* PayTypeCode(Wallet wallet) {
  // Alipay gives "02" and every other wallet "01"; the code becomes each request's payType and the
  // "type" text of the success message.
  return wallet == Wallet::kAlipay ? "02" : "01";
}

// The object a member holds, whether as an object or as a JSON text.
std::optional<json> Nested(const json& object, const char* name) {
  // A missing member, or one that is neither an object nor a string, gives nothing.
  const auto found = object.find(name);
  if (found == object.end()) return std::nullopt;
  if (found->is_object()) return *found;
  if (found->is_string()) return ParseJsonObject(found->get<std::string>());
  return std::nullopt;
}

class AbcChannel final : public PayChannel {
 public:
  explicit AbcChannel(TfrmCashMain& engine) : engine_(engine) {}

  std::string CodePay(const std::string& code, Wallet wallet) override {
    std::string result;
    AbcCodePay(code, PayTypeCode(wallet), result);
    return result;
  }
  bool Refund(Wallet wallet, const std::string& pay_id) override {
    return AbcRefund(pay_id, PayTypeCode(wallet));
  }

  // The envelope's signature and rq stay empty and its id is the engine's OrderNo. The request is
  // logged with "ABCREQ:" before it is sent. Dumping with the replace handler turns invalid UTF-8
  // into replacement characters instead of throwing.
  void AbcSend(const std::string& request, std::string& answer) {
    const OrderedJson envelope = {
        {"signature", ""},
        {"sendsite", engine_.settings().ABCSENDSITE},
        {"id", engine_.OrderNo},
        {"reqtime", TimeText(engine_.clock(), "%Y%m%d%H%M%S")},
        {"method", "SZNH_SPT"},
        {"rq", ""}};
    engine_.PayLog("ABCREQ:" + request);
    AbcTransport* transport = engine_.environment().abc_transport;
    if (transport == nullptr) transport = &silent_;
    answer = transport->Send(
        envelope.dump(-1, ' ', true, json::error_handler_t::replace), request);
  }

  void AbcGetOrderId(const std::string& type, std::string& order_id) {
    // AmountYuan is parsed as JSON, so totalprice is sent as a number: an Amount of 100 goes out
    // as 1.
    OrderedJson order = {{"totalprice", json::parse(engine_.AmountYuan())},
                         {"pos_pin_code", engine_.settings().ABCSTOREID},
                         {"ip", "0.0.0.0"},
                         {"type", 2},
                         {"channel_type", "M"},
                         {"product_id", engine_.OrderNo}};
    std::string answer;
    AbcSend(Request(type, "0001", order), answer);
    // The reply is unwrapped step by step through privateMsg, data and order, and each step is
    // optional. Only a found orderno sets both the out value and the cached order_id_. An empty
    // answer parses as nothing and leaves order_id empty.
    try {
      std::optional<json> reply = ParseJsonObject(answer);
      if (!reply) return;
      if (auto inner = Nested(*reply, "privateMsg")) reply = std::move(inner);
      if (auto data = Nested(*reply, "data")) reply = std::move(data);
      if (const auto found = Nested(*reply, "order")) {
        if (auto number = MemberText(*found, "orderno")) {
          order_id = std::move(*number);
          order_id_ = order_id;
        }
      }
    } catch (const std::exception& error) {
      engine_.PayLog("获取ID例外" + std::string(error.what()) + " " + answer);
      engine_.ResultMsg = "例外:" + std::string(error.what()) + " " + answer;
    }
  }

  void AbcCodePay(const std::string& code, const std::string& type,
                  std::string& result) {
    result.clear();
    std::string order_id = order_id_;
    // The cached number is reused, so only the first payment of an instance sends transaction
    // 0001.
    if (order_id.empty()) AbcGetOrderId(type, order_id);
    const std::string amount = std::to_string(engine_.Amount);
    if (order_id.empty()) {
      engine_.ResultMsg = "订单失败, 金额:" + amount + " ";
      return;
    }
    // payinfo is an array holding one object; the test reads it as payinfo[0].
    const OrderedJson pay = {{"payinfo",
                              {{{"type", "2"},
                                {"total", engine_.AmountYuan()},
                                {"auth_code", code}}}},
                             {"pos_pin_code", engine_.settings().ABCSTOREID},
                             {"order_id", order_id}};
    std::string answer;
    AbcSend(Request(type, "0002", pay), answer);
    try {
      std::optional<json> reply = ParseJsonObject(answer);
      if (reply) {
        if (auto inner = Nested(*reply, "privateMsg")) reply = std::move(inner);
        if (MemberInt(*reply, "errcode") == 0) {
          // The result is the order number, not a number from the answer.
          result = order_id;
          if (auto data = Nested(*reply, "data")) reply = std::move(data);
          const std::optional<json> order = Nested(*reply, "order");
          const std::string buyer =
              order ? MemberText(*order, "buyer_longon_id").value_or("") : "";
          // The paid amount falls back to AmountYuan when the answer names no totalprice.
          const std::string paid = order ? MemberText(*order, "totalprice")
                                               .value_or(engine_.AmountYuan())
                                         : engine_.AmountYuan();
          engine_.ResultMsg =
              buyer + "支付成功, 金额:" + paid + " type:" + type;
          engine_.PrintPayRefundTicket(order_id, buyer, false, paid);
        } else if (auto message = MemberText(*reply, "errmsg")) {
          engine_.ResultMsg = *message;
        }
      }
      // On every failure the failure text replaces any errmsg set above. A 0003 query for the
      // order is then sent, and its answer is appended in ASCII JSON when it parses, or as raw
      // text when it does not.
      if (result.empty()) {
        engine_.ResultMsg = "支付失败, 金额:" + amount + " " + answer;
        std::string query;
        AbcSend(Request(type, "0003",
                        OrderedJson{{"pin_code", engine_.settings().ABCSTOREID},
                                    {"order_id", order_id}}),
                query);
        std::optional<json> found = ParseJsonObject(query);
        if (found) {
          if (auto inner = Nested(*found, "privateMsg"))
            found = std::move(inner);
        }
        engine_.ResultMsg += "\r\n订单查询, 金额:" + amount + " " +
                             (found ? AsciiJson(*found) : query);
      }
    } catch (const std::exception& error) {
      engine_.ResultMsg = "例外" + std::string(error.what()) + " " + answer;
    }
  }

  bool AbcRefund(const std::string& pay_id, const std::string& type) {
    std::string answer;
    AbcSend(Request(type, "0006",
                    OrderedJson{{"orderno", pay_id},
                                {"pos_pin_code", engine_.settings().ABCSTOREID},
                                {"user_phone", ""},
                                {"remark", ""}}),
            answer);
    // Unlike a payment, a refund reads RetCode from the outer reply and needs "0000" there, plus
    // errcode 0 inside privateMsg.
    const std::optional<json> reply = ParseJsonObject(answer);
    const std::optional<std::string> ret =
        reply ? MemberText(*reply, "RetCode") : std::nullopt;
    if (ret == "0000") {
      const std::optional<json> inner = Nested(*reply, "privateMsg");
      if (inner && MemberInt(*inner, "errcode") == 0) {
        engine_.PayLog(MemberText(*inner, "errmsg").value_or("") + ", 金额:" +
                       std::to_string(engine_.Amount) + " 单号:" + pay_id);
        engine_.PrintPayRefundTicket(pay_id, "", true, engine_.AmountYuan());
        return true;
      }
      if (inner) {
        if (auto message = MemberText(*inner, "errmsg")) {
          engine_.ResultMsg = *message;
        }
      }
    } else {
      // Any other RetCode, or no reply at all, puts the raw answer in ResultMsg; an empty answer
      // leaves it empty.
      engine_.ResultMsg = answer;
    }
    engine_.PayLog("退款失败：" + pay_id + " RET:" + answer);
    return false;
  }

 private:
  // The request document of one transaction: {"reqString": its JSON text}.
  std::string Request(const std::string& type, const char* code,
                      const OrderedJson& private_message) const {
    // The store id serves as both TermId and MerchantId.
    const std::string store = engine_.settings().ABCSTOREID;
    const OrderedJson transaction = {
        {"payType", type},
        {"TrCode", code},
        {"TermId", store},
        {"MerchantId", store},
        {"privateMsg",
         private_message.dump(-1, ' ', true, json::error_handler_t::replace)}};
    // Double encoded: privateMsg is a JSON text inside the transaction, and the transaction is a
    // JSON text inside reqString.
    return AsciiJson(
        json{{"reqString", transaction.dump(-1, ' ', true,
                                            json::error_handler_t::replace)}});
  }

  TfrmCashMain& engine_;
  SilentTransport silent_;
  std::string order_id_;  // asked for once per instance
};

}  // namespace

// Each channel made here has its own cached order number.
std::unique_ptr<PayChannel> MakeBankFrontChannel(TfrmCashMain& engine) {
  return std::make_unique<AbcChannel>(engine);
}

}  // namespace gateway::pay
