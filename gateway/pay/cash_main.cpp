/*
 * Runs the engine's payment operations. Each public call maps PayType and the AliPayMod/WeiXPayMod
 * selectors through one of three route tables to a channel kind and a wallet, then hands the work
 * to that channel. Channels are made on first use and kept per kind for the engine's life, either
 * by the environment's factory or by the built-in makers. Paying by code draws a merchant order
 * number, takes a per-code claim and notes the bill before the channel is asked, so a concurrent
 * try of the same code gets the channel's paying text instead. Outcomes reach the caller through
 * ResultMsg, the pay log and, when attended, prompts.
 */
#include "gateway/pay/cash_main.h"

#include <iostream>
#include <mutex>
#include <optional>
#include <utility>

#include "gateway/data/app_dir.h"
#include "gateway/data/month_log.h"
#include "gateway/pay/cash_bar_exports.h"
#include "gateway/pay/default_key_pair.h"
#include "gateway/pay/merchant_order_number.h"
#include "gateway/pay/pay_channels_internal.h"
#include "gateway/pay/pay_code.h"
#include "gateway/pay/pay_money.h"
#include "gateway/pay/pay_time.h"
#include "platform/core/error.h"
#include "platform/crypto/rsa_signature.h"
#include "platform/files/app_dir.h"
#include "platform/lib/shared_library.h"
#include "platform/net/http_client.h"
#include "platform/prompt/prompts.h"

namespace gateway::pay {
namespace {

// A charge of nothing, or of less, is never sent on.
constexpr char kBadAmountText[] = "请输入正确的支付金额！";
// The code's record cannot be read or written: no charge may go without it.
constexpr char kNoRecordText[] =
    "付款码记录(zqkvr.ini)无法读写, 本次未扣款, 请联系管理员";

// One channel and wallet picked by a dispatch table.
struct Route {
  ChannelKind kind;
  Wallet wallet;
};

// PayByCode's table, first match wins; the wallet's result prefix beside it.
std::optional<std::pair<Route, const char*>> CodePayRoute(
    const std::string& pay_type, std::uint8_t ali_mod, std::uint8_t wx_mod) {
  // WOS ignores both selectors and always uses the bank library with the Alipay wallet, so a paid
  // result starts with "S".
  if (pay_type == "WOS") {
    return std::pair{Route{ChannelKind::kBankLibrary, Wallet::kAlipay}, "S"};
  }
  if (pay_type == "AliPay") {
    // Modes 0 to 3 are known. Any other value leaves no route, so PayByCode reports that no
    // channel is set.
    switch (ali_mod) {
      case 1:
        return std::pair{Route{ChannelKind::kDc78, Wallet::kAlipay}, "A"};
      case 2:
        return std::pair{Route{ChannelKind::kLcsw, Wallet::kAlipay}, "A"};
      case 0:
        return std::pair{Route{ChannelKind::kAlipay, Wallet::kAlipay}, "A"};
      case 3:
        return std::pair{Route{ChannelKind::kBankFront, Wallet::kAlipay}, "A"};
      default:
        return std::nullopt;
    }
  }
  if (pay_type == "WeiXinPay") {
    switch (wx_mod) {
      case 1:
        return std::pair{Route{ChannelKind::kDc78, Wallet::kWeChat}, "W"};
      case 2:
        return std::pair{Route{ChannelKind::kLcsw, Wallet::kWeChat}, "W"};
      case 3:
        return std::pair{Route{ChannelKind::kBankFront, Wallet::kWeChat}, "W"};
      case 0:
        // WeChat's mode 0 goes to the relay channel, whereas Alipay's mode 0 goes to the Alipay
        // channel.
        return std::pair{Route{ChannelKind::kWxRelay, Wallet::kWeChat}, "W"};
      default:
        return std::nullopt;
    }
  }
  return std::nullopt;
}

// The aggregators (dc78, LCSW) that create and query QR orders.
std::optional<Route> AggregatorRoute(const std::string& pay_type,
                                     std::uint8_t ali_mod,
                                     std::uint8_t wx_mod) {
  // Only AliPay and WeiXinPay, in modes 1 or 2, can create or query QR orders. Modes 0 and 3 give
  // no route here.
  const bool ali = pay_type == "AliPay";
  if (!ali && pay_type != "WeiXinPay") return std::nullopt;
  const Wallet wallet = ali ? Wallet::kAlipay : Wallet::kWeChat;
  switch (ali ? ali_mod : wx_mod) {
    case 1:
      return Route{ChannelKind::kDc78, wallet};
    case 2:
      return Route{ChannelKind::kLcsw, wallet};
    default:
      return std::nullopt;
  }
}

// RefundPay's table, first match wins.
std::optional<Route> RefundRoute(const std::string& pay_type,
                                 std::uint8_t ali_mod, std::uint8_t wx_mod,
                                 const std::string& pay_id) {
  if (pay_type == "WOS")
    return Route{ChannelKind::kBankLibrary, Wallet::kAlipay};
  // IWX appears only in the refund table, and it always refunds through dc78 on the WeChat wallet.
  if (pay_type == "IWX") return Route{ChannelKind::kDc78, Wallet::kWeChat};
  const bool ali = pay_type == "AliPay";
  if (!ali && pay_type != "WeiXinPay") return std::nullopt;
  const Wallet wallet = ali ? Wallet::kAlipay : Wallet::kWeChat;
  const std::uint8_t mod = ali ? ali_mod : wx_mod;
  // dc78's pay ids are short: they go there whatever the selector.
  if (mod == 1 || pay_id.size() <= 12) return Route{ChannelKind::kDc78, wallet};
  switch (mod) {
    case 2:
      return Route{ChannelKind::kLcsw, wallet};
    case 0:
      return Route{ali ? ChannelKind::kAlipay : ChannelKind::kWxRelay, wallet};
    case 3:
      return Route{ChannelKind::kBankFront, wallet};
    default:
      return std::nullopt;
  }
}

// The function-local static is created once and shared by every engine, so log lines from
// different engines are appended one at a time.
std::mutex& PayLogLock() {
  static std::mutex lock;
  return lock;
}

}  // namespace

std::string PayChannel::PayingText() const {
  return "支付中... 请在客户支付成功后重试!";
}

// An empty order makes CreateQrPay return false for channels without QR support.
QrOrder PayChannel::CreateQr(Wallet) { return {}; }

bool PayChannel::CloseWaiting(const std::string&, Wallet, const std::string&,
                              std::chrono::system_clock::time_point) {
  return false;
}

// Attended, the record is not consulted and the empty string means "charge anew". Unattended, the
// code's current entry is read as of now. A nullopt result means the code must not be charged, and
// ResultMsg then says why.
std::optional<std::string> ResumableEntry(TfrmCashMain& engine,
                                          const std::string& code,
                                          const std::string& paying_text) {
  if (!engine.Unattended) return "";
  BilledEntry entry =
      engine.codepay().ReadCurrentEntry(code, engine.clock().Now());
  if (entry.value == kPaying) {
    engine.ResultMsg = paying_text;
    return std::nullopt;
  }
  if (engine.codepay().ForAnotherBill(entry)) {
    // The entry's bill names the desk, the bill number and the amount in fen that the code was
    // already used for.
    const CodePayBill& paid_for = *entry.bill;
    engine.ResultMsg =
        "此付款码已用于[" + paid_for.desk +
        (paid_for.bill.empty() ? "" : " 账单" + paid_for.bill) + "] " +
        FenToYuanText(paid_for.fen) +
        "的支付, 未发送; 原账单请按原金额重试, 其他账单请顾客出示新的付款码";
    return std::nullopt;
  }
  return std::move(entry.value);
}

// Adds a third refusal to ResumableEntry's: an entry that still holds an unconfirmed charge,
// reported with that charge's number.
std::optional<std::string> ChargeableEntry(TfrmCashMain& engine,
                                           const std::string& code,
                                           const std::string& paying_text,
                                           std::string_view unknown_text,
                                           std::string_view number_label) {
  std::optional<std::string> entry = ResumableEntry(engine, code, paying_text);
  if (!entry) return std::nullopt;
  if (const auto unconfirmed = ReadUnconfirmed(*entry)) {
    engine.ResultMsg = std::string(unknown_text) + std::string(number_label) +
                       unconfirmed->number;
    return std::nullopt;
  }
  return entry;
}

bool PayChannel::QueryPay(Wallet, const std::string&) { return false; }

namespace {

PlatformWord NoSuchQuery() {
  PlatformWord word;
  // asked=false tells callers that no platform was queried, so detail explains why rather than
  // carrying an answer.
  word.asked = false;
  word.detail = "此支付通道无法查询";
  return word;
}

}  // namespace

PlatformWord PayChannel::AskCharge(const UnconfirmedCharge&, Wallet) {
  return NoSuchQuery();
}

PlatformWord PayChannel::AskOrder(const std::string&, Wallet) {
  return NoSuchQuery();
}

// Example: since 10:00:00 with a polling of 5000 ms gives true from 10:00:05 on, inclusive.
bool WaitedFor(const TfrmCashMain& engine,
               std::chrono::system_clock::time_point since,
               std::chrono::milliseconds polling) {
  return since + polling <= engine.clock().Now();
}

TfrmCashMain::TfrmCashMain(PayEnvironment environment)
    : environment_(std::move(environment)),
      ini_file_(gateway::data::IniFilePath()),
      settings_(ReadPaySettings(ini_file_)),
      codepay_(ini_file_),
      cookies_(std::make_unique<platform::net::CookieStore>()) {
  // What a charge's answer says stays with it when the record cannot be
  // written; the log says why.
  codepay_.OnWriteFailure([this](const std::exception& error) {
    PayLog(std::string("[CODEPAY] ") + error.what());
  });
  AliPayMod = settings_.AliPay_Mod;
  WeiXPayMod = settings_.WeiXPay_Mod;
  edtWosStoreID = settings_.WSSTOREID;
  edtWosAppid = settings_.WSAPPID;
  edtWosAppKey = settings_.WSAPPKEY;
  // An empty AliPublicKey falls back to the default platform key. AliKeyRefusal refuses when both
  // are empty.
  ali_public_key_ = settings_.AliPublicKey.empty()
                        ? settings_.AliDefaultPlatformKey
                        : settings_.AliPublicKey;
  // The bank library lives as long as the engine.
  if (!environment_.channels && environment_.bank_library) {
    Channel(ChannelKind::kBankLibrary);
    // True when the file was found, even if loading it failed afterwards.
    holds_bank_library_ = platform::lib::FindLibraryFile(
                              platform::files::AppDir(), cash_bar::kLibraryFile)
                              .ok();
  }
}

const std::string& TfrmCashMain::AliPrivateKeyText() {
  // Computed once per engine. Later changes to the settings are not seen by this engine.
  if (!ali_private_key_) {
    if (settings_.usedefaultrsa || settings_.AliPrivateKey.empty()) {
      // An empty default key is produced by DefaultRsaKey, stored in the settings, and any renewal
      // or creation note is logged.
      if (settings_.AliDefaultRsaKey.empty()) {
        std::string renewed;
        std::string made;
        settings_.AliDefaultRsaKey = DefaultRsaKey(ini_file_, &renewed, &made);
        if (!renewed.empty()) PayLog(renewed);
        if (!made.empty()) PayLog(made);
      }
      ali_private_key_ = settings_.AliDefaultRsaKey;
    } else {
      ali_private_key_ = settings_.AliPrivateKey;
    }
  }
  return *ali_private_key_;
}

TfrmCashMain::~TfrmCashMain() = default;

PayChannel& TfrmCashMain::Channel(ChannelKind kind) {
  // operator[] inserts an empty slot on the first ask, so each kind is built at most once and
  // reused after that.
  std::unique_ptr<PayChannel>& channel = channels_[kind];
  if (channel) return *channel;
  if (environment_.channels) {
    channel = environment_.channels(kind, *this);
  } else {
    switch (kind) {
      case ChannelKind::kAlipay:
        channel = MakeAlipayChannel(*this);
        break;
      case ChannelKind::kWxRelay:
        channel = MakeWxRelayChannel(*this);
        break;
      case ChannelKind::kLcsw:
        channel = MakeLcswChannel(*this);
        break;
      case ChannelKind::kDc78:
        channel = MakeDc78Channel(*this);
        break;
      case ChannelKind::kBankFront:
        channel = MakeBankFrontChannel(*this);
        break;
      case ChannelKind::kBankLibrary:
        channel = MakeCashBarChannel(*this);
        break;
    }
  }
  return *channel;
}

std::string TfrmCashMain::AliKeyRefusal() {
  constexpr char kNotSent[] = ", 请求未发送";
  // An empty result means both keys can be used. The checks run in a fixed order: the public key
  // is present, the public key can be read, the private key is not the shared default when entered
  // as the shop's own, and the private key can be read.
  if (ali_public_key_.empty()) {
    return std::string(
               "未设置支付宝公钥(zqkvr.ini [KESTRIM] AliPublicKey, "
               "或默认的 AliDefaultPlatformKey), 无法验证支付宝的应答") +
           kNotSent;
  }
  if (!platform::crypto::IsRsaPublicKey(ali_public_key_)) {
    return std::string("支付宝公钥无法读取(zqkvr.ini [KESTRIM] ") +
           AliPublicKeySetting() + "), 无法验证支付宝的应答" + kNotSent;
  }
  const bool own = !settings_.usedefaultrsa && !settings_.AliPrivateKey.empty();
  // The pair earlier builds shared is public, also when typed in as the
  // shop's own.
  if (own && IsSharedDefaultKey(settings_.AliPrivateKey)) {
    return std::string(kSharedOwnKeyText) + kNotSent;
  }
  // AliPrivateKeyText may produce the default key here, and any exception it throws becomes the
  // refusal text.
  try {
    if (!platform::crypto::RsaPublicKeyOf(AliPrivateKeyText())) {
      return std::string("支付宝签名私钥无法读取(zqkvr.ini [KESTRIM] ") +
             (own ? "AliPrivateKey" : "AliDefaultRsaKey") + ")" + kNotSent;
    }
  } catch (const std::exception& error) {
    return error.what() + std::string(kNotSent);
  }
  return "";
}

bool TfrmCashMain::PayByCode(const std::string& PayCode, std::string& Res) {
  ResultMsg.clear();
  Res.clear();
  // An invalid code returns without the time suffix, and nothing is drawn, claimed or sent.
  if (!IsPayCode(PayCode)) {
    ResultMsg = kBadPayCodeText;
    PayLog(ResultMsg);
    Res = ResultMsg;
    return false;
  }
  const auto start = clock().Steady();
  std::string result;
  const auto route = CodePayRoute(PayType, AliPayMod, WeiXPayMod);
  if (!route) {
    ResultMsg = "没有设置支付通道，请检查调用！" + PayCode.substr(0, 8);
  } else if (Amount <= 0) {
    ResultMsg = kBadAmountText;
  } else {
    const auto& [where, prefix] = *route;
    try {
      // Drawing comes before the claim and the channel, so a record that cannot be read or written
      // stops the charge before anything is sent.
      DrawChargeNumber();
      PayChannel& channel = Channel(where.kind);
      // One charge of a code at a time, whichever handheld sends it; what it
      // records names this bill.
      const CodePayClaim claim(ini_file_, PayCode);
      // The bill is noted before the channel is asked, so whatever the answer records refers to
      // this desk, amount and bill.
      codepay_.ChargeFor({DeskNo, Amount, BillNo, PayType});
      if (claim.claimed()) {
        // An empty channel reply leaves only the one-letter prefix. Example: "S" has size 1 and
        // fails the size check below, while "S12345" succeeds.
        result = prefix + channel.CodePay(PayCode, where.wallet);
      } else {
        ResultMsg = channel.PayingText();
      }
    } catch (const platform::core::IoError& error) {
      // Only the record's reading and the note before the charge throw so:
      // nothing left. The file and the cause are for the server's log.
      PayLog(error.what());
      ResultMsg = kNoRecordText;
      result.clear();
    }
  }
  // Every outcome, including success, gets the elapsed milliseconds and goes to the pay log.
  ResultMsg += " ," + std::to_string(ElapsedMs(clock(), start)) + "ms";
  PayLog(ResultMsg);
  if (result.size() < 2) {
    Res = ResultMsg;
    return false;
  }
  Res = result;
  return true;
}

void TfrmCashMain::DrawChargeNumber() {
  charge_number_ = NextMerchantOrderNumber(ini_file_, clock());
  // An OrderNo already set by the caller is kept. Only an empty one takes the drawn number.
  if (OrderNo.empty()) OrderNo = charge_number_;
}

bool TfrmCashMain::CloseLeftWaiting(const std::string& PayCode) {
  ResultMsg.clear();
  if (!IsPayCode(PayCode)) return false;
  const CodePayClaim claim(ini_file_, PayCode);
  // Each step after the claim returns false without a message: no waiting time or bill in the
  // entry, or no route for the recorded pay type.
  if (!claim.claimed()) return false;  // a try of the code is under way
  const BilledEntry entry = codepay_.ReadEntry(PayCode);
  const std::optional<CodePayTime> since = WaitingSince(entry.value);
  if (!since || !entry.bill) return false;
  // The engine's order fields are restored from the recorded bill, and Unattended is forced so
  // that messages land in ResultMsg.
  PayType = entry.bill->pay_type;
  Amount = entry.bill->fen;
  DeskNo = entry.bill->desk;
  BillNo = entry.bill->bill;
  Unattended = true;
  codepay_.ChargeFor(*entry.bill);
  const auto route = CodePayRoute(PayType, AliPayMod, WeiXPayMod);
  if (!route) return false;
  const bool sent = Channel(route->first.kind)
                        .CloseWaiting(PayCode, route->first.wallet,
                                      EntryOrderId(entry.value), *since);
  if (sent) PayLog(ResultMsg);
  return sent;
}

PlatformWord TfrmCashMain::AskCharge(const UnconfirmedCharge& charge) {
  const auto route = CodePayRoute(PayType, AliPayMod, WeiXPayMod);
  // The bank's routes have no query, and its library is not loaded for one.
  if (!route || route->first.kind == ChannelKind::kBankLibrary ||
      route->first.kind == ChannelKind::kBankFront) {
    return NoSuchQuery();
  }
  return Channel(route->first.kind).AskCharge(charge, route->first.wallet);
}

// Uses the same exclusion as AskCharge: the bank routes answer with the no-query word without
// building a channel.
PlatformWord TfrmCashMain::AskOrder(const std::string& order_id) {
  const auto route = CodePayRoute(PayType, AliPayMod, WeiXPayMod);
  if (!route || route->first.kind == ChannelKind::kBankLibrary ||
      route->first.kind == ChannelKind::kBankFront) {
    return NoSuchQuery();
  }
  return Channel(route->first.kind).AskOrder(order_id, route->first.wallet);
}

bool TfrmCashMain::CreateQrPay(const std::string& QrType, std::string& PayId,
                               std::string& QrUrl) {
  ResultMsg.clear();
  PayId.clear();
  QrUrl.clear();
  // Any other QrType keeps the current PayType.
  if (QrType == "ALIQR") PayType = "AliPay";
  if (QrType == "WXQR") PayType = "WeiXinPay";
  const auto route = AggregatorRoute(PayType, AliPayMod, WeiXPayMod);
  if (!route) {
    ResultMsg = "不支持的支付设置，请检查！";
    return false;
  }
  // The route is checked before the amount, so an unsupported setting is reported even for a zero
  // amount.
  if (Amount <= 0) {
    ResultMsg = kBadAmountText;
    return false;
  }
  try {
    DrawChargeNumber();
  } catch (const platform::core::IoError& error) {
    PayLog(error.what());
    ResultMsg = kNoRecordText;
    return false;
  }
  QrOrder order = Channel(route->kind).CreateQr(route->wallet);
  PayId = std::move(order.PayId);
  QrUrl = std::move(order.QrUrl);
  // A channel that returns only one of the id and the URL still counts as a failure, although both
  // are passed back.
  return !PayId.empty() && !QrUrl.empty();
}

bool TfrmCashMain::QueryPay(const std::string& PayId) {
  const auto route = AggregatorRoute(PayType, AliPayMod, WeiXPayMod);
  if (!route) {
    ResultMsg = "不支持的支付设置！";
    return false;
  }
  return Channel(route->kind).QueryPay(route->wallet, PayId);
}

bool TfrmCashMain::RefundPay(const std::string& PayId) {
  // An empty id fails without any message.
  if (PayId.empty()) return false;
  const auto route = RefundRoute(PayType, AliPayMod, WeiXPayMod, PayId);
  if (!route) {
    ShowMessage("不支持" + PayType + "此支付类型撤销或退款，请检查！");
    return false;
  }
  return Channel(route->kind).Refund(route->wallet, PayId);
}

void TfrmCashMain::PayLog(std::string_view Text, bool Write) {
  if (!Write) return;
  // The line is built outside the lock. Only the append itself is serialised.
  const std::string line = LogTime() + " " + std::string(Text);
  std::lock_guard<std::mutex> lock(PayLogLock());
  try {
    gateway::data::AppendLogFile("Trovpay.log", line, clock());
  } catch (const std::exception& error) {
    // The operation's own outcome stands; only the line is lost.
    std::cerr << "Trovpay.log: " << error.what() << '\n';
  }
}

platform::net::HttpOptions TfrmCashMain::HttpOptionsFor(HttpProfile profile) {
  platform::net::HttpOptions options;
  // The Alipay timeouts are the default and stay in force for kOpenApi.
  PeerTimeouts timeouts = settings_.AliTimeouts;
  switch (profile) {
    case HttpProfile::kOpenApi:
      options.headers = {
          "Accept: text/xml,text/javascript,text/html,text/plain",
          "User-Agent: aop-sdk-java"};
      break;
    case HttpProfile::kDc78:
      timeouts = settings_.Dc78Timeouts;
      options.headers = {"Accept-Language: utf-8"};
      break;
    case HttpProfile::kLcsw:
      timeouts = settings_.LcswTimeouts;
      break;
    case HttpProfile::kWxRelay:
      timeouts = settings_.WXTimeouts;
      // Only WX relay requests carry cookies, and they share one store for this engine's life.
      options.cookie_store = cookies_.get();
      break;
  }
  // libcurl bounds the whole request; the answer may take its read time
  // after the connection took its own.
  options.connect_timeout = timeouts.connect;
  // Example: a 5 s connect and a 20 s read give a 25 s bound on the whole request.
  options.total_timeout = timeouts.connect + timeouts.read;
  options.ca_file = environment_.ca_file;
  return options;
}

void TfrmCashMain::ShowMessage(std::string_view text,
                               std::string_view caption) {
  // Attended with prompts, the box is shown even for empty text, and ResultMsg and the log are not
  // touched.
  if (!Unattended && environment_.prompts != nullptr) {
    environment_.prompts->ShowInfo(text, caption);
    return;
  }
  if (text.empty()) return;
  // Several messages in one operation are joined with spaces.
  if (!ResultMsg.empty()) ResultMsg += ' ';
  ResultMsg += text;
  PayLog(text);
}

std::string TfrmCashMain::AmountYuan() const { return FenToYuanText(Amount); }

std::string TfrmCashMain::LogTime() const { return DateTimeText(clock()); }

std::string TfrmCashMain::IssueTicket(PayTicketKind kind,
                                      const std::string& order_id,
                                      const std::string& buyer,
                                      const std::string& amount_text,
                                      bool return_text) {
  // Without local printing or a ticket printer, nothing is printed and the returned text is empty.
  if (!settings_.LocalPrint || environment_.tickets == nullptr) return "";
  PayTicketFacts facts;
  facts.kind = kind;
  facts.PayType = PayType;
  facts.OrderTitle = settings_.OrderTitle;
  facts.order_id = order_id;
  facts.buyer = buyer;
  facts.Amount = Amount;
  facts.amount_text = amount_text;
  facts.time = clock().Now();
  try {
    return environment_.tickets->Issue(facts, return_text);
  } catch (const std::exception& error) {
    // A printing failure is only logged. The payment or refund that asked for the ticket stands.
    PayLog("小票打印失败, 单号:" + order_id + " - " + error.what());
    return "";
  }
}

void TfrmCashMain::PrintPayTicket(const std::string& OrderId,
                                  const std::string& Buyer,
                                  const std::string& PaidText) {
  PayOrderId = OrderId;
  BuyerId = Buyer;
  PaidAmount = PaidText;
  TicketText.clear();
  const std::string text = IssueTicket(PayTicketKind::kFullPay, OrderId, Buyer,
                                       PaidText, Unattended);
  // Only unattended calls ask for the text back, and TicketText stays empty when attended.
  if (Unattended) TicketText = text;
}

void TfrmCashMain::PrintPayRefundTicket(const std::string& OrderId,
                                        const std::string& Buyer, bool IsRefund,
                                        const std::string& AmountText) {
  PayOrderId = OrderId;
  BuyerId = Buyer;
  PaidAmount = AmountText;
  TicketText.clear();
  const std::string text = IssueTicket(
      IsRefund ? PayTicketKind::kShortRefund : PayTicketKind::kShortPay,
      OrderId, Buyer, AmountText, Unattended);
  if (Unattended) TicketText = text;
}

void TfrmCashMain::PrintRefundTicket(PayTicketKind kind,
                                     const std::string& Buyer,
                                     const std::string& OrderId,
                                     const std::string& AmountText) {
  // Only prints. This path sets no order fields and keeps no ticket text.
  IssueTicket(kind, OrderId, Buyer, AmountText, false);
}

}  // namespace gateway::pay
