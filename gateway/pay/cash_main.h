// TfrmCashMain: the scan-to-pay engine without its window. It charges a
// guest's wallet payment code, creates and queries QR pay orders and refunds
// them through the channel that the two selectors choose, keeps the
// resumable [CODEPAY] record and writes "Trovpay.log". A caller creates one
// per operation, sets the input fields, calls one operation, reads the output
// fields and frees it; every operation blocks its thread for its whole
// length. One thread per instance; instances share only the settings file
// (under its lock) and the log.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "gateway/pay/codepay_record.h"
#include "gateway/pay/pay_channel.h"
#include "gateway/pay/pay_environment.h"
#include "gateway/pay/pay_settings.h"
#include "gateway/pay/pay_tickets.h"

namespace platform::net {
class CookieStore;
struct HttpOptions;
}  // namespace platform::net

namespace gateway::pay {

// The fields a caller sets and reads.
struct PayFields {
  // Inputs.
  std::string PayType;      // "AliPay", "WeiXinPay", "WOS", "IWX" (refunds)
  std::int32_t Amount = 0;  // fen; YuanTextToFen converts a yuan text
  std::string DeskNo;       // empty when the operation has none
  // The bill a charge is for, as the handheld names it; empty: the desk
  // stands for it. A code's record answers only a try for its bill.
  std::string BillNo;
  // The merchant order number; PayByCode and CreateQrPay fill an empty one
  // with a number no other charge of the folder has had.
  std::string OrderNo;
  bool Unattended = false;  // true for every handheld command

  // Outputs.
  std::string ResultMsg;   // message and diagnostics; always set on failure
  std::string PayOrderId;  // the channel's order id (the handheld's "oid")
  std::string BuyerId;     // the buyer's account, may be empty
  std::string PaidAmount;  // yuan as the channel reported it
  std::string TicketText;  // the rendered ticket (Unattended, LocalPrint)

  // Channel selectors, from AliPay_Mod and WeiXPay_Mod at creation: 0 the
  // wallet's direct channel, 1 dc78, 2 LCSW, 3 the bank front end.
  std::uint8_t AliPayMod = 0;
  std::uint8_t WeiXPayMod = 0;

  // LCSW merchant, terminal and token, from WSSTOREID, WSAPPID and WSAPPKEY at
  // creation; a caller may replace the terminal and token (one per handheld).
  std::string edtWosStoreID;
  std::string edtWosAppid;
  std::string edtWosAppKey;
};

// The HTTP client profiles of the payment peers.
enum class HttpProfile { kOpenApi, kDc78, kLcsw, kWxRelay };

class TfrmCashMain : public PayFields {
 public:
  // FormCreate: reads the settings of AppDir + IniFileName (absolute; the
  // working directory is never changed), chooses the Alipay keys, and loads
  // and starts the bank payment library when its file is in AppDir. Throws
  // platform::core::IoError when the settings file cannot be read.
  explicit TfrmCashMain(PayEnvironment environment = {});
  // FormDestroy: stops and unloads the bank payment library.
  ~TfrmCashMain();
  TfrmCashMain(const TfrmCashMain&) = delete;
  TfrmCashMain& operator=(const TfrmCashMain&) = delete;

  // Charges Amount to the guest's code `PayCode` through the channel of
  // PayType. True: `Res` is the wallet's prefix ("A", "W", "S") and the
  // channel's result. False: `Res` equals ResultMsg. A code that is not 1 to
  // 64 letters and digits gets "请输入正确的支付码！" and reaches no channel;
  // so does a code that another thread is charging now, with the channel's
  // payment-in-progress text, and every charge when the code's record cannot
  // be read or written (the cause goes to the log).
  // Throws platform::net::NetError where a channel lets a network failure out
  // (LCSW polling).
  bool PayByCode(const std::string& PayCode, std::string& Res);
  // The close step of a handheld payment of `PayCode` left waiting for its
  // guest: when the code's entry still waits, for longer than its channel
  // polls an attended payment, the channel asks once more and cancels the
  // payment that is still not made (Alipay, dc78; the others have no close
  // step). The fields are set from the entry; nothing is ever charged. True
  // when a request went (ResultMsg then says what became of it).
  bool CloseLeftWaiting(const std::string& PayCode);
  // For a person clearing a charge by hand: the platform's word, through the
  // channel of PayType, on the charge whose outcome is not known (`charge`,
  // as its code's entry names it), or on the platform's order `order_id`.
  // Nothing is charged and no entry written; a channel without the query
  // (the bank's, an unknown PayType) gives kCannotSay with `asked` false.
  PlatformWord AskCharge(const UnconfirmedCharge& charge);
  PlatformWord AskOrder(const std::string& order_id);
  // Creates a QR pay order of Amount ("ALIQR" or "WXQR" sets PayType, another
  // `QrType` keeps it). True when both outputs are set.
  bool CreateQrPay(const std::string& QrType, std::string& PayId,
                   std::string& QrUrl);
  // True when the channel reports `PayId` paid; PayOrderId then holds the
  // channel's order id.
  bool QueryPay(const std::string& PayId);
  // Refunds or cancels `PayId` through the channel of PayType.
  bool RefundPay(const std::string& PayId);

  // Appends the date and time, a blank and `Text` to AppDir + "Log\" + yyyyMM
  // + "Trovpay.log" when `Write`. A log that cannot be written loses the line,
  // never the operation.
  void PayLog(std::string_view Text, bool Write = true);

  // What the channels and the dialog use.
  PaySettings& settings() { return settings_; }
  const PaySettings& settings() const { return settings_; }
  const PayEnvironment& environment() const { return environment_; }
  const platform::core::Clock& clock() const { return *environment_.clock; }
  CodePayRecord& codepay() { return codepay_; }
  // The merchant order number drawn for this charge (OrderNo unless the
  // caller set one); empty before PayByCode or CreateQrPay.
  const std::string& ChargeNumber() const { return charge_number_; }
  // The developer private key that signs Alipay requests: AliPrivateKey, or
  // the installation's default pair (made on this first need when the folder
  // has none) when usedefaultrsa is on or AliPrivateKey is empty. Throws
  // DefaultKeyError (default_key_pair.h) when the default pair cannot be had.
  const std::string& AliPrivateKeyText();
  // The platform public key that verifies Alipay answers, chosen at
  // creation: AliPublicKey, or AliDefaultPlatformKey when it is empty; and
  // the name of the setting it came from.
  const std::string& AliPublicKeyText() const { return ali_public_key_; }
  const char* AliPublicKeySetting() const {
    return settings_.AliPublicKey.empty() ? "AliDefaultPlatformKey"
                                          : "AliPublicKey";
  }
  // Why no Alipay request may leave: the platform public key that checks the
  // answers is not set or does not read, or the signing key cannot be had.
  // The text names the setting; empty when both keys are usable (the default
  // pair may be made on this call).
  std::string AliKeyRefusal();
  // Whether this engine loaded the bank payment library, whose calls go to
  // one library per process and so may not overlap another engine's.
  bool HoldsBankLibrary() const { return holds_bank_library_; }
  // The client options of `profile`: time-outs from the settings, headers,
  // trust, and this instance's cookie store for the relay.
  platform::net::HttpOptions HttpOptionsFor(HttpProfile profile);

  // A message for the person at the counter: shown in a box when attended
  // with prompts; otherwise (unattended, or no prompts) added to ResultMsg
  // and written to the payment log. An empty text is then dropped.
  void ShowMessage(std::string_view text, std::string_view caption = "提示");
  // Amount in yuan without trailing zeros.
  std::string AmountYuan() const;
  // The date and time as log lines and tickets carry them.
  std::string LogTime() const;

  // The ticket step of a confirmed payment: sets PayOrderId, BuyerId and
  // PaidAmount, clears TicketText; with LocalPrint on prints the ticket, or
  // when Unattended keeps its text in TicketText. A printer failure is logged
  // and the payment stays confirmed.
  void PrintPayTicket(const std::string& OrderId, const std::string& Buyer,
                      const std::string& PaidText);
  void PrintPayRefundTicket(const std::string& OrderId,
                            const std::string& Buyer, bool IsRefund,
                            const std::string& AmountText);
  // A refund ticket (kRefund or kDc78Refund), printed when LocalPrint is on;
  // sets no field.
  void PrintRefundTicket(PayTicketKind kind, const std::string& Buyer,
                         const std::string& OrderId,
                         const std::string& AmountText);

 private:
  PayChannel& Channel(ChannelKind kind);
  // Draws the charge's merchant order number; OrderNo gets it when empty.
  // Throws as NextMerchantOrderNumber.
  void DrawChargeNumber();
  // Issues one ticket, logging a failure; returns its text or empty.
  std::string IssueTicket(PayTicketKind kind, const std::string& order_id,
                          const std::string& buyer,
                          const std::string& amount_text, bool return_text);

  PayEnvironment environment_;
  std::filesystem::path ini_file_;
  PaySettings settings_;
  CodePayRecord codepay_;
  std::string charge_number_;
  std::optional<std::string> ali_private_key_;  // resolved on first use
  std::string ali_public_key_;
  bool holds_bank_library_ = false;
  std::unique_ptr<platform::net::CookieStore> cookies_;
  // Last, so that channels go first.
  std::map<ChannelKind, std::unique_ptr<PayChannel>> channels_;
};

}  // namespace gateway::pay
