#include "gateway/protocol/pay_commands.h"

#include <exception>
#include <functional>
#include <iostream>
#include <limits>
#include <optional>
#include <string>
#include <utility>

#include "gateway/data/app_dir.h"
#include "gateway/data/xml_nodes.h"
#include "gateway/pay/cash_main.h"
#include "gateway/pay/cloud_pay.h"
#include "gateway/pay/codepay_record.h"
#include "gateway/pay/pay_code.h"
#include "gateway/pay/pay_json.h"
#include "gateway/pay/pay_settings.h"
#include "gateway/pay/pay_tickets.h"
#include "gateway/protocol/device_terminal.h"
#include "gateway/protocol/gate_numbers.h"
#include "gateway/protocol/mime_base64.h"
#include "gateway/protocol/settle_limit.h"
#include "platform/money/money.h"
#include "platform/prompt/headless_prompts.h"

namespace gateway::protocol {
namespace {

using gateway::data::AddXmlChild;
using gateway::data::GetXmlChildText;
using gateway::data::GetXmlChildValue;
using gateway::pay::TfrmCashMain;

PayEnvironmentMaker& EnvironmentMaker() {
  static PayEnvironmentMaker maker;
  return maker;
}

// Tickets go to the default printer or, for a handheld, back as text; the
// ticket printer never shows a box.
gateway::pay::PayEnvironment DefaultEnvironment() {
  static platform::prompt::HeadlessPrompts prompts(
      [](std::string_view line) { std::cerr << line << '\n'; });
  static gateway::pay::TicketPrinter tickets(gateway::data::IniFilePath(),
                                             prompts);
  gateway::pay::PayEnvironment environment;
  environment.tickets = &tickets;
  return environment;
}

// An engine for one command: unattended, as every handheld payment is.
// Without `bank_library` it leaves the bank payment library alone.
std::unique_ptr<TfrmCashMain> MakeEngine(const std::string& desk,
                                         bool bank_library = true) {
  const PayEnvironmentMaker& maker = EnvironmentMaker();
  gateway::pay::PayEnvironment environment =
      maker ? maker() : DefaultEnvironment();
  environment.bank_library = bank_library;
  auto engine = std::make_unique<TfrmCashMain>(std::move(environment));
  engine->DeskNo = desk;
  engine->Unattended = true;
  return engine;
}

// The longest bill reference a code's record keeps (bytes).
constexpr std::size_t kMaxBillReference = 40;

// A handheld's yuan text in fen, read as every command reads an amount; one
// that is no amount charges nothing, which the engine refuses.
std::int32_t FenOf(const std::string& yuan) {
  const std::optional<platform::money::Money> amount =
      ParseHandheldAmount(yuan);
  if (!amount ||
      amount->units() / 100 > std::numeric_limits<std::int32_t>::max() ||
      amount->units() / 100 < std::numeric_limits<std::int32_t>::min()) {
    return 0;
  }
  return static_cast<std::int32_t>(amount->units() / 100);
}

// A charge of `fen` for a bill that no handheld can settle: the guest pays
// at the counter, where the bill is settled, and nothing is charged here.
std::optional<std::string> ChargeCounterRefusal(std::int32_t fen) {
  return CounterOnlyRefusal("支付金额", platform::money::Money::FromFen(fen));
}

// The wallet of a scanned code by its first two digits; `paymode` becomes the
// reply's pay mode.
std::string PayTypeOfCode(const std::string& code, std::string& paymode) {
  const std::string prefix = code.substr(0, 2);
  if (prefix == "10" || prefix == "12" || prefix == "13" || prefix == "14" ||
      prefix == "15") {
    paymode = "wx";
    return "WeiXinPay";
  }
  if (prefix == "28") {
    paymode = "ali";
    return "AliPay";
  }
  return paymode == "wx" || paymode == "WeiXin" ? "WeiXinPay" : "AliPay";
}

void AddQrElements(pugi::xml_node reply_data, std::string_view qr_type,
                   const std::string& pay_id, const std::string& qr_url) {
  const bool ali = qr_type == "ALIQR";
  if (!ali && qr_type != "WXQR") return;
  AddXmlChild(reply_data, ali ? "AliGoodID" : "WXGoodID", pay_id);
  AddXmlChild(reply_data, ali ? "AliURL" : "WXURL", "");
  AddXmlChild(reply_data, ali ? "AliCode" : "WXCode", qr_url);
}

// Runs the engine's operation `wait` outside the request lock, so that other
// handhelds are served while this payment waits for its platform; an engine
// that drives the bank payment library (one per process) keeps the lock.
void RunPayment(TPDAClient& engine, const PdaRequest& request,
                const TfrmCashMain& cash, const std::function<void()>& wait)
    QV_REQUIRES(engine.request_lock()) {
  if (cash.HoldsBankLibrary()) {
    wait();
    return;
  }
  engine.RunOutsideRequestLock(request, wait);
}

}  // namespace

void SetPayEnvironmentMaker(PayEnvironmentMaker maker) {
  EnvironmentMaker() = std::move(maker);
}

std::vector<std::string> CloseLeftWaitingPayments(
    const std::function<bool()>& stopping) {
  std::vector<std::string> lines;
  try {
    const gateway::pay::CodePayRecord record(gateway::data::IniFilePath());
    for (const auto& [code, entry] : record.ReadAll()) {
      if (stopping()) break;
      if (!gateway::pay::WaitingSince(entry.value)) continue;
      try {
        // Outside the request lock: never the bank library, which the
        // handhelds' payments may be driving.
        auto cash = MakeEngine("", /*bank_library=*/false);
        if (cash->CloseLeftWaiting(code)) {
          lines.push_back(
              "扫码支付等待超时 CODE:" + gateway::pay::MaskedPayCode(code) +
              " " + cash->ResultMsg);
        }
      } catch (const std::exception& error) {
        lines.push_back("扫码支付等待超时 CODE:" +
                        gateway::pay::MaskedPayCode(code) + " " + error.what());
      }
    }
  } catch (const std::exception& error) {
    lines.push_back(std::string("扫码支付等待超时: ") + error.what());
  }
  return lines;
}

pugi::xml_node AnswerCodePay(TPDAClient& engine, PdaRequest& request,
                             pugi::xml_node request_data,
                             pugi::xml_node reply_data)
    QV_REQUIRES(engine.request_lock()) {
  const std::string desk = GetXmlChildText(request_data, 2);
  std::string paymode = GetXmlChildValue(request_data, "paymode");
  const std::string amount = GetXmlChildValue(request_data, "amount");
  const std::string code = GetXmlChildValue(request_data, "code");
  request.FSummary = "扫码支付, [" + desk + "] TP:" + paymode +
                     " CODE:" + gateway::pay::MaskedPayCode(code);
  const std::int32_t fen = FenOf(amount);
  if (const auto refusal = ChargeCounterRefusal(fen)) {
    return request.AddErrorReply(reply_data, request.FSummary + *refusal);
  }
  // The bill as the handheld names it; without one the desk stands for it.
  const std::string bill = GetXmlChildValue(request_data, "bill");
  if (bill.size() > kMaxBillReference) {
    return request.AddErrorReply(reply_data, request.FSummary + " 账单号过长");
  }
  auto cash = MakeEngine(desk);
  cash->Amount = fen;
  cash->BillNo = bill;
  cash->PayType = PayTypeOfCode(code, paymode);
  if (cash->AliPayMod == 2 || cash->WeiXPayMod == 2) {
    if (const auto terminal = FindDeviceTerminal(request.FDevName)) {
      cash->edtWosAppid = terminal->id;
      cash->edtWosAppKey = terminal->key;
      request.FSummary += " " + terminal->id;
    }
  }
  std::string result;
  bool paid = false;
  RunPayment(engine, request, *cash, [&] {
    try {
      paid = cash->PayByCode(code, result);
    } catch (const std::exception& error) {
      // The cause (a network text naming the platform's address) is for
      // the payment log; the waiter reads what to do.
      cash->PayLog(std::string("扫码支付出错: ") + error.what());
      cash->ResultMsg = "支付出错, 支付结果未知, 请稍后重试";
    }
  });
  if (!paid) {
    // A blank after the masked code, whose length varies with the code's.
    return request.AddErrorReply(reply_data,
                                 request.FSummary + " " + cash->ResultMsg);
  }
  request.FSummary +=
      " 支付成功, 金额:" + cash->PaidAmount + " 单号:" + cash->PayOrderId;
  AddXmlChild(reply_data, "status", "1");
  AddXmlChild(reply_data, "paymode", paymode);
  AddXmlChild(reply_data, "buyer", cash->BuyerId);
  AddXmlChild(reply_data, "oid", cash->PayOrderId);
  AddXmlChild(reply_data, "msg", request.FSummary);
  AddXmlChild(reply_data, "print", EncodeBase64(cash->TicketText));
  return reply_data;
}

pugi::xml_node AnswerPrePay(TPDAClient& engine, PdaRequest& request,
                            pugi::xml_node request_data,
                            pugi::xml_node reply_data)
    QV_REQUIRES(engine.request_lock()) {
  const std::string desk = GetXmlChildText(request_data, 2);
  const std::string addamt = GetXmlChildValue(request_data, "addamt");
  const std::string qr_type = GetXmlChildValue(request_data, "qrtype");
  auto cash = MakeEngine(desk);
  request.FSummary = "请求二维码, " + cash->settings().IWSTOREUID + ", 台号：" +
                     desk + ", 金额：" + addamt;
  cash->Amount = FenOf(addamt);
  if (const auto refusal = ChargeCounterRefusal(cash->Amount)) {
    return request.AddErrorReply(reply_data, "错误:" + *refusal);
  }
  std::string pay_id;
  std::string qr_url;
  if (qr_type.empty()) {
    // Both wallets; a failed one answers with the error, and a later
    // success adds its elements after it.
    const std::pair<const char*, const char*> wallets[] = {
        {"ALIQR", ",支付宝:"}, {"WXQR", ",微信:"}};
    for (const auto& [type, label] : wallets) {
      bool made = false;
      RunPayment(engine, request, *cash, [&, type = type] {
        made = cash->CreateQrPay(type, pay_id, qr_url);
      });
      if (made) {
        AddQrElements(reply_data, type, pay_id, qr_url);
        request.FSummary += label + qr_url;
      } else {
        request.AddErrorReply(reply_data, "错误:" + cash->ResultMsg);
      }
    }
    return reply_data;
  }
  bool made = false;
  RunPayment(engine, request, *cash,
             [&] { made = cash->CreateQrPay(qr_type, pay_id, qr_url); });
  if (!made) {
    return request.AddErrorReply(reply_data, "错误:" + cash->ResultMsg);
  }
  AddQrElements(reply_data, qr_type, pay_id, qr_url);
  AddXmlChild(reply_data, "rbt", "");
  AddXmlChild(reply_data, "payamt", addamt);
  request.FSummary += ", 等待客人支付:" + qr_type + "  金额:" + addamt;
  return reply_data;
}

pugi::xml_node AnswerCheckPay(TPDAClient& engine, PdaRequest& request,
                              pugi::xml_node request_data,
                              pugi::xml_node reply_data)
    QV_REQUIRES(engine.request_lock()) {
  const std::string desk = GetXmlChildText(request_data, 2);
  auto cash = MakeEngine(desk);
  request.FSummary =
      "等客人付款, " + cash->settings().IWSTOREUID + ", 台号：" + desk;
  std::string status = "0";
  std::string pay_mode;
  std::string order_id;
  // A paid WeChat order wins over a paid Alipay order.
  const struct {
    const char* element;
    const char* pay_type;
    const char* label;
    const char* mode;
  } orders[] = {{"aligoodid", "AliPay", "->已完成->支付宝", "AliPay"},
                {"wxgoodid", "WeiXinPay", "->已完成->微信支付", "WeiXin"}};
  for (const auto& order : orders) {
    const std::string pay_id = GetXmlChildValue(request_data, order.element);
    if (pay_id.empty()) continue;
    cash->PayType = order.pay_type;
    bool paid = false;
    RunPayment(engine, request, *cash, [&] { paid = cash->QueryPay(pay_id); });
    if (!paid) continue;
    order_id = cash->PayOrderId;
    request.FSummary += order.label + order_id;
    status = "1";
    pay_mode = order.mode;
  }
  AddXmlChild(reply_data, "status", status);
  AddXmlChild(reply_data, "PayMode", pay_mode);
  AddXmlChild(reply_data, "buyer", "");
  AddXmlChild(reply_data, "oid", order_id);
  return reply_data;
}

pugi::xml_node AnswerClosePay(TPDAClient& /*engine*/, PdaRequest& request,
                              pugi::xml_node request_data,
                              pugi::xml_node reply_data) {
  const std::string desk = GetXmlChildText(request_data, 2);
  std::string pay_id = GetXmlChildValue(request_data, "aligoodid");
  if (pay_id.empty()) pay_id = GetXmlChildValue(request_data, "wxgoodid");
  const std::string qr_type = GetXmlChildValue(request_data, "qrtype");
  const char* kind = qr_type == "ALIQR"  ? "3 "
                     : qr_type == "WXQR" ? "2 "
                                         : "0 ";
  const gateway::pay::PaySettings settings =
      gateway::pay::ReadPaySettings(gateway::data::IniFilePath());
  request.FSummary = "取消支付" + settings.IWSTOREUID + "," + desk;
  const std::optional<std::string> params =
      gateway::pay::CloudPayParams({{"payid", pay_id}});
  if (!params) {
    return request.AddErrorReply(reply_data,
                                 request.FSummary + " 支付单号不正确");
  }
  const std::string answer =
      gateway::pay::CallCloudPay(settings, "cash_cancel_pay", *params);
  std::string status;
  if (!answer.empty()) {
    const auto reply = gateway::pay::ParseJsonObject(answer);
    if (!reply) {
      request.FSummary += " json解析故障-" + answer;
    } else if (reply->contains("status")) {
      if (gateway::pay::MemberInt(*reply, "status") == 1) {
        status = "1";
        request.FSummary +=
            gateway::pay::MemberText(*reply, "info").value_or("");
      } else {
        status = "0";
      }
    }
  }
  AddXmlChild(reply_data, "status", status);
  AddXmlChild(reply_data, "PayMode", kind);
  AddXmlChild(reply_data, "buyer", " ");
  AddXmlChild(reply_data, "oid", " ");
  AddXmlChild(reply_data, "msg", "1");
  return reply_data;
}

}  // namespace gateway::protocol
