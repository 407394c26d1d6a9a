// The tickets of confirmed payments and refunds as the engine hands them on:
// the facts of one ticket, the interface of the ticket printer that lays
// them out and prints them (or returns their text for the handheld), and the
// printer on the gateway's mark-up ticket engine. Ticket lines are GBK. The
// engine calls the printer on its own thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/text/gbk_text.h"

namespace platform::prompt {
class Prompts;
}

namespace gateway::pay {

enum class PayTicketKind {
  kFullPay,      // PrintPayTicket: Alipay direct, relay, dc78
  kShortPay,     // PrintPayRefundTicket for a payment: LCSW, bank front end
  kShortRefund,  // PrintPayRefundTicket for a refund: LCSW, bank front end
  kRefund,       // Alipay cancel, relay refund
  kDc78Refund,   // dc78 refund
};

struct PayTicketFacts {
  PayTicketKind kind = PayTicketKind::kFullPay;
  std::string PayType;      // "AliPay", "WeiXinPay", ... (交易类型)
  std::string OrderTitle;   // 商户名称
  std::string order_id;     // 商户单号 / 单号
  std::string buyer;        // 买家账号
  std::int32_t Amount = 0;  // the requested amount in fen (订单金额)
  // The paid or refunded amount in yuan as the channel gave it (付款金额,
  // 退款金额); the discount is DiscountYuanText(Amount, amount_text).
  std::string amount_text;
  std::chrono::system_clock::time_point time;  // the engine's clock
};

class PayTickets {
 public:
  virtual ~PayTickets() = default;
  // Lays the ticket out; prints it, or returns its text (with the printer's
  // feed and cut) without printing when `return_text`. Throws when printing
  // fails; the engine logs that and the payment stays confirmed.
  virtual std::string Issue(const PayTicketFacts& facts, bool return_text) = 0;
};

// The lines of the ticket of `facts`, its closing feed-and-cut line (CR LF,
// GS "V" "B" 1) last. The time is written "2026-03-05 14:07:09" (local).
std::vector<platform::text::GbkText> PayTicketLines(
    const PayTicketFacts& facts);

// The tickets on Ttxtreport: one raw job to the default printer (the
// [Printers] "*" route, else this computer's default queue), or the text of
// Ttxtreport.GetPrintText when `return_text`. Throws
// gateway::print::TicketPrintError when the job fails and
// platform::core::IoError when the settings file cannot be read. Any thread;
// `prompts` (never used by these outputs) must outlive the printer.
class TicketPrinter final : public PayTickets {
 public:
  TicketPrinter(std::filesystem::path ini_file,
                platform::prompt::Prompts& prompts);
  std::string Issue(const PayTicketFacts& facts, bool return_text) override;

 private:
  std::filesystem::path ini_file_;
  platform::prompt::Prompts& prompts_;
};

}  // namespace gateway::pay
