// PayChannel: one route of money behind the engine's dispatch tables (the
// Alipay open API, the WeChat relay, LCSW, dc78, the bank front end, the bank
// library). A channel reads its inputs from the engine and reports through the
// engine's output fields: a failure is an empty result and a text in
// ResultMsg. Used on the engine's thread.
#pragma once

#include <chrono>
#include <string>

#include "gateway/pay/codepay_record.h"

namespace gateway::pay {

// The wallet of an operation; each channel has its own code for it.
enum class Wallet { kAlipay, kWeChat };

// A QR pay order: the channel's pay id and the address the QR code carries.
struct QrOrder {
  std::string PayId;
  std::string QrUrl;
};

// What a platform says of a charge asked for by a person clearing it by
// hand; never a charge.
struct PlatformWord {
  enum class Verdict {
    kPaid,       // paid, as order_id
    kNotPaid,    // closed, failed, or not known there: nothing was taken
    kPending,    // the guest is still confirming
    kCannotSay,  // no answer, none to read, or no such query
  };
  Verdict verdict = Verdict::kCannotSay;
  // False when the channel has no query of this kind (nothing was sent).
  bool asked = true;
  std::string order_id;  // the platform's order id of a paid charge
  std::string detail;    // the answer or the failure, for the log only
  // Whether the platform's answers to an order's look-up name the charge it
  // paid (LCSW: `pay_trace`, our merchant number), and the one this answer
  // names (empty when it names none).
  bool names_charges = false;
  std::string charge_number;
};

class PayChannel {
 public:
  virtual ~PayChannel() = default;
  // Charges the engine's Amount to the checked payment `code`. Returns the
  // channel's result: its order id (the Alipay direct channel: trade number,
  // amount and buyer joined by commas), empty on failure.
  virtual std::string CodePay(const std::string& code, Wallet wallet) = 0;
  // The answer to a code that is being charged already: nothing is sent.
  virtual std::string PayingText() const;
  // Creates a QR pay order of Amount; empty fields when it fails or the
  // channel has none.
  virtual QrOrder CreateQr(Wallet wallet);
  // True when the order `pay_id` is paid (PayOrderId and friends are set).
  virtual bool QueryPay(Wallet wallet, const std::string& pay_id);
  // Refunds or cancels `pay_id`; true when the channel confirms it.
  virtual bool Refund(Wallet wallet, const std::string& pay_id) = 0;
  // The close step of `code`'s handheld payment `order_id`, whose guest has
  // been confirming since `since`: once that is longer than the channel's
  // attended polling, asks for the payment once more and cancels it when it
  // is still not made. False when nothing was sent (too early, or the
  // channel has no close step: the default).
  virtual bool CloseWaiting(const std::string& code, Wallet wallet,
                            const std::string& order_id,
                            std::chrono::system_clock::time_point since);
  // The platform's word on a charge whose outcome is not known, found by
  // what its code's entry names (our merchant order number, the time it was
  // sent). Writes no entry. Default: no such query.
  virtual PlatformWord AskCharge(const UnconfirmedCharge& charge,
                                 Wallet wallet);
  // The platform's word on its order `order_id` (kNotPaid also for an id it
  // does not know). Writes no entry. Default: no such query.
  virtual PlatformWord AskOrder(const std::string& order_id, Wallet wallet);
};

}  // namespace gateway::pay
