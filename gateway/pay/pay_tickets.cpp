/*
 * Builds the GBK lines of payment and refund tickets and prints them. PayTicketLines formats the
 * time once and picks one of three layouts by kind. Each layout writes through a TicketLayout,
 * which converts every line to GBK and adds the feed-and-cut line when closed. TicketPrinter makes
 * a new Ttxtreport from the settings file on each Issue and routes it to the default printer. It
 * then returns either the report's text or the result of printing it.
 */
#include "gateway/pay/pay_tickets.h"

#include <string_view>
#include <utility>

#include "gateway/pay/pay_money.h"
#include "gateway/pay/pay_time.h"
#include "gateway/print/txt_report.h"
#include "platform/text/cp936.h"

namespace gateway::pay {
namespace {

using platform::text::GbkText;

// GS "V" "B" 1 after a line break: feed and cut.
constexpr std::string_view kCutLine{"\r\n\x1d\x56\x42\x01", 6};
// The spooler, on the printer an empty name stands for.
constexpr int kSpoolerOutput = 1;

// 交易类型 of the pay types that have one; empty for the others.
std::string_view PayTypeName(const std::string& pay_type) {
  // The comparison is exact and case-sensitive, so any other spelling yields the empty view and
  // the caller leaves out the 交易类型 line.
  if (pay_type == "AliPay") return "支付宝条码";
  if (pay_type == "WeiXinPay") return "微信支付";
  return {};
}

// Collects the lines of one ticket under one indent. Close is callable only on an rvalue and moves
// the lines out, so a layout yields its lines once.
class TicketLayout {
 public:
  explicit TicketLayout(std::string_view indent) : indent_(indent) {}
  void Line(std::string_view text) {
    lines_.push_back(platform::text::ToGbk(text));
  }
  void Empty() { lines_.emplace_back(); }
  // The indent, `label`, the colon with its blanks, then `value`. Only
  // 商户名称 takes the full-width colon.
  void Field(std::string_view label, std::string_view value) {
    // 商户名称 gets the full-width colon with two blanks; every other label gets a half-width colon
    // with three blanks.
    const std::string_view colon = label == "商户名称" ? " ：  " : " :   ";
    Line(std::string(indent_) + std::string(label) + std::string(colon) +
         std::string(value));
  }
  std::vector<GbkText> Close() && {
    // The cut line is taken as raw bytes rather than through ToGbk, so its control bytes pass
    // unchanged.
    lines_.push_back(GbkText::FromBytes(kCutLine));
    return std::move(lines_);
  }

 private:
  // A view: the indent passed in must outlive the layout, which the string literals of the callers
  // do.
  std::string_view indent_;
  std::vector<GbkText> lines_;
};

std::vector<GbkText> FullPayLines(const PayTicketFacts& f,
                                  const std::string& time) {
  TicketLayout t("   ");
  t.Line(std::string(18, ' ') + "付 款 单");
  t.Empty();
  t.Empty();
  t.Field("商户名称", f.OrderTitle);
  t.Empty();
  t.Field("买家账号", f.buyer);
  t.Empty();
  t.Field("商户单号", f.order_id);
  t.Empty();
  // Only the field depends on the type; the Empty below still runs, so an unknown pay type leaves
  // two empty lines in a row.
  if (const std::string_view type = PayTypeName(f.PayType); !type.empty()) {
    t.Field("交易类型", type);
  }
  t.Empty();
  // The requested amount in fen shown in yuan: 1000 gives "10".
  t.Field("订单金额", FenToYuanText(f.Amount));
  t.Empty();
  t.Field("付款金额", f.amount_text);
  t.Empty();
  // Order amount less the paid text: 1000 fen and "9.5" give "0.5".
  t.Field("优惠金额", DiscountYuanText(f.Amount, f.amount_text));
  t.Empty();
  t.Field("时    间", time);
  return std::move(t).Close();
}

std::vector<GbkText> ShortLines(const PayTicketFacts& f,
                                const std::string& time) {
  // Serves both short kinds; a refund changes only the title and the amount label.
  const bool refund = f.kind == PayTicketKind::kShortRefund;
  TicketLayout t("");
  t.Line(std::string(12, ' ') + (refund ? "退 款 单" : "付 款 单"));
  t.Empty();
  t.Field("商户名称", f.OrderTitle);
  t.Field("买家账号", f.buyer);
  t.Field("商户单号", f.order_id);
  if (const std::string_view type = PayTypeName(f.PayType); !type.empty()) {
    t.Field("交易类型", type);
  }
  t.Field(refund ? "退款金额" : "付款金额", f.amount_text);
  t.Empty();
  t.Field("时    间", time);
  return std::move(t).Close();
}

// The refund ticket; dc78's has more air between its lines.
std::vector<GbkText> RefundLines(const PayTicketFacts& f,
                                 const std::string& time) {
  // dc78 adds one empty line after the title and after each field except the time.
  const bool dc78 = f.kind == PayTicketKind::kDc78Refund;
  TicketLayout t("     ");
  t.Line(std::string(17, ' ') + "退 款 单");
  t.Empty();
  if (dc78) t.Empty();
  // Pointers into `f`, which lives for the whole call, so the loop reads the facts without copying
  // them.
  const std::pair<std::string_view, const std::string*> fields[] = {
      {"商户名称", &f.OrderTitle},
      {"买家账号", &f.buyer},
      {"单    号", &f.order_id},
      {"退款金额", &f.amount_text}};
  for (const auto& [label, value] : fields) {
    t.Field(label, *value);
    if (dc78) t.Empty();
  }
  t.Field("时    间", time);
  return std::move(t).Close();
}

}  // namespace

std::vector<GbkText> PayTicketLines(const PayTicketFacts& facts) {
  const std::string time = TimeText(facts.time, "%Y-%m-%d %H:%M:%S");
  switch (facts.kind) {
    case PayTicketKind::kFullPay:
      return FullPayLines(facts, time);
    case PayTicketKind::kShortPay:
    case PayTicketKind::kShortRefund:
      return ShortLines(facts, time);
    // Both refund kinds leave the switch and reach RefundLines below, as does any value outside
    // the listed kinds.
    case PayTicketKind::kRefund:
    case PayTicketKind::kDc78Refund:
      break;
  }
  return RefundLines(facts, time);
}

TicketPrinter::TicketPrinter(std::filesystem::path ini_file,
                             platform::prompt::Prompts& prompts)
    : ini_file_(std::move(ini_file)), prompts_(prompts) {}

std::string TicketPrinter::Issue(const PayTicketFacts& facts,
                                 bool return_text) {
  gateway::print::Ttxtreport report(ini_file_, prompts_);
  // The spooler mode with an empty printer name sends the job to the default printer, whatever
  // printer the ticket settings name.
  report.OutputMode = kSpoolerOutput;
  report.PrinterName.clear();
  report.Lines = PayTicketLines(facts);
  // With `return_text` nothing is printed; otherwise the result of Print(false) is returned.
  return return_text ? report.GetPrintText() : report.Print(false);
}

}  // namespace gateway::pay
