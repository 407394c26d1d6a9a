/*
 * Implements the two command-line actions on the code-payment record: listing charges whose
 * outcome is unknown, and resolving one by hand. ResolveCode validates what the person said, reads
 * the entry, refuses an order another payment holds, asks the platform through a ChargeAsker, and
 * only then writes through CodePayRecord. EngineAsker adapts TfrmCashMain to ChargeAsker by
 * loading the bill's wallet, amount, desk and bill into the engine before each query. A refusal is
 * exit code 1 with a "ZQ: " line on standard error; success is 0 with text on standard output.
 */
#include "gateway/pay/codepay_commands.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "gateway/pay/cash_main.h"
#include "gateway/pay/pay_code.h"
#include "platform/money/money.h"
#include "platform/money/money_text.h"
#include "platform/text/control_bytes.h"
#include "platform/text/trim.h"
#include "platform/text/utf8_chars.h"

namespace gateway::pay {
namespace {

using Verdict = PlatformWord::Verdict;

// A forced resolution's reason, as the log keeps it.
constexpr std::size_t kMaxReasonSize = 200;

// Nothing goes to standard output; the refusal line gets the "ZQ: " prefix and a newline.
CodePayCommandResult Refused(const std::string& line) {
  return {1, "", "ZQ: " + line + "\n"};
}

// The wallet of a code without a bill that names it, by its first digits.
std::string PayTypeOfCode(std::string_view code) {
  // substr keeps a code shorter than two characters whole, so "1" or "" matches no prefix and
  // falls to AliPay; "134..." gives WeiXinPay.
  const std::string_view prefix = code.substr(0, 2);
  for (const char* wechat : {"10", "11", "12", "13", "14", "15"}) {
    if (prefix == wechat) return "WeiXinPay";
  }
  return "AliPay";
}

// "yyyymmddhhmmss" as "yyyy-mm-dd hh:mm:ss"; another text as it is.
std::string ShownTime(const std::string& text) {
  // Only exactly 14 ASCII digits are reshaped: "12345678901234" becomes "1234-56-78 90:12:34";
  // digit ranges are not checked.
  if (text.size() != 14 || !std::all_of(text.begin(), text.end(), [](char c) {
        return c >= '0' && c <= '9';
      })) {
    return text;
  }
  return text.substr(0, 4) + "-" + text.substr(4, 2) + "-" + text.substr(6, 2) +
         " " + text.substr(8, 2) + ":" + text.substr(10, 2) + ":" +
         text.substr(12, 2);
}

// When a charge of unknown outcome was sent: the time its entry gives, else
// the local time its merchant order number begins with (yyyymmddhhmmss and
// the milliseconds, merchant_order_number.h); empty for a number of another
// form.
std::string SentTime(const UnconfirmedCharge& charge) {
  // The entry's own time wins, and is itself reshaped only when it has the 14-digit form.
  if (!charge.sent_at.empty()) return ShownTime(charge.sent_at);
  const std::string& number = charge.number;
  // All of the first 17 characters must be digits (14 of time plus 3 of milliseconds), yet only
  // the first 14 are shown.
  if (number.size() < 17 ||
      !std::all_of(number.begin(), number.begin() + 17,
                   [](char c) { return c >= '0' && c <= '9'; })) {
    return "";
  }
  return ShownTime(number.substr(0, 14));
}

// What the platform said, for the log and the refusal.
std::string WordText(const PlatformWord& word) {
  switch (word.verdict) {
    case Verdict::kPaid:
      // The order id is added in parentheses only when the platform gave one.
      return "已付款" +
             (word.order_id.empty() ? "" : "(单号 " + word.order_id + ")");
    case Verdict::kNotPaid:
      return "未付款或无此交易";
    case Verdict::kPending:
      return "顾客仍在确认支付";
    case Verdict::kCannotSay:
      break;
  }
  // kCannotSay leaves the switch; whether the platform was asked at all chooses between an
  // unreadable answer and a channel that cannot be queried.
  return word.asked ? "无应答或应答无法读取" : "此支付通道无法查询";
}

// Why the platform's word does not let the resolution stand.
std::string Disagreement(const PlatformWord& word, bool paid,
                         std::string_view order_id) {
  // ResolveCode calls this only when the agreement check failed, so with both sides saying paid
  // the one mismatch left is a different order id.
  if (word.verdict == Verdict::kPaid && paid) {
    return "平台显示此笔的支付单号为 " + word.order_id + ", 不是 " +
           std::string(order_id) + ", 未作改动";
  }
  // The person said unpaid but the platform says paid: the text suggests paid with the platform's
  // order id, or the placeholder ORDER_ID when it gave none.
  if (word.verdict == Verdict::kPaid) {
    return "平台显示此笔已付款" +
           (word.order_id.empty() ? "" : "(单号 " + word.order_id + ")") +
           ", 未作改动; 请用 paid " +
           (word.order_id.empty() ? "ORDER_ID" : word.order_id) +
           " 记为已付, 或退款后再记为未付";
  }
  // Reached only for a paid verdict, since kNotPaid agrees with unpaid.
  if (word.verdict == Verdict::kNotPaid) {
    return "平台没有此单号的已付交易, 未作改动; 请核对单号";
  }
  if (word.verdict == Verdict::kPending) {
    return "顾客仍在确认支付, 未作改动; 请稍后再试";
  }
  // A word of kCannotSay gets the only text here that suggests --force; the texts above point to
  // another verdict, the order id or a later retry.
  return "无法向平台确认(" + WordText(word) +
         "), 未作改动; 核对商户后台的交易记录后, 可加 --force 原因 "
         "强制处理";
}

// An order the record knows as `holder`'s.
std::string HeldText(std::string_view order_id, const std::string& holder) {
  // Used both when HolderOf finds a holder and when the write reports kHeldElsewhere; --force
  // overrides neither.
  return "支付单号 " + std::string(order_id) + " 已属于" + holder +
         ", 不是此付款码的支付, 未作改动 (the order is another payment's; "
         "--force does not change it)";
}

// The order is paid, but not as `charge` (or its answer says not whose).
std::string NotThisCharge(const PlatformWord& word,
                          const UnconfirmedCharge& charge) {
  // Reached when the order was asked alone, the channel names charges, the platform says paid and
  // its charge number differs from this one's; an empty number suggests --force, a different one
  // does not.
  if (word.charge_number.empty()) {
    return "平台的应答未说明此单号付的是哪一笔扣款, 无法确认是终端流水号 " +
           charge.number +
           " 的支付, 未作改动; 核对商户后台的交易记录后, 可加 --force 原因 "
           "强制处理";
  }
  return "平台显示此单号付的是另一笔扣款 (终端流水号 " + word.charge_number +
         "), 不是终端流水号 " + charge.number + ", 未作改动";
}

// Each query first rewrites the engine's pay type, amount, desk, bill and unattended flag, so one
// engine serves successive queries and each answer depends on that state being set just before it.
class EngineAsker final : public ChargeAsker {
 public:
  explicit EngineAsker(PayEnvironment environment)
      : engine_(std::move(environment)) {}

  PlatformWord AskCharge(std::string_view code,
                         const std::optional<CodePayBill>& bill,
                         const UnconfirmedCharge& charge) override {
    For(code, bill);
    return engine_.AskCharge(charge);
  }
  PlatformWord AskOrder(std::string_view code,
                        const std::optional<CodePayBill>& bill,
                        const std::string& order_id) override {
    For(code, bill);
    return engine_.AskOrder(order_id);
  }
  void Log(std::string_view line) override {
    // Control bytes are blanked because the line carries text from the record and the platform's
    // answer.
    engine_.PayLog(platform::text::BlankControlBytes(line));
  }

 private:
  void For(std::string_view code, const std::optional<CodePayBill>& bill) {
    // With no bill a default-constructed one stands in, so an empty pay type falls back to the
    // code's prefix.
    const CodePayBill shown = bill.value_or(CodePayBill{});
    engine_.PayType =
        shown.pay_type.empty() ? PayTypeOfCode(code) : shown.pay_type;
    engine_.Amount = shown.fen;
    engine_.DeskNo = shown.desk;
    engine_.BillNo = shown.bill;
    engine_.Unattended = true;
  }

  TfrmCashMain engine_;
};

}  // namespace

// bank_library false keeps the engine off the bank payment library; the other environment fields
// keep their defaults.
std::unique_ptr<ChargeAsker> MakeEngineAsker() {
  PayEnvironment environment;
  environment.bank_library = false;
  return std::make_unique<EngineAsker>(std::move(environment));
}

CodePayCommandResult ListUnknownCodes(const std::filesystem::path& ini_file) {
  CodePayCommandResult result;
  try {
    // Entries that ReadUnconfirmed does not take as an unconfirmed charge are skipped, so known
    // outcomes never appear.
    for (const auto& [code, entry] : CodePayRecord(ini_file).ReadAll()) {
      const std::optional<UnconfirmedCharge> charge =
          ReadUnconfirmed(entry.value);
      if (!charge) continue;
      const CodePayBill bill = entry.bill.value_or(CodePayBill{});
      // The amount is left empty when the entry has no bill, while desk and bill then come from
      // the default bill.
      result.out += code + "\t" + charge->number + "\t" +
                    (entry.bill ? platform::money::FormatMoney2(
                                      platform::money::Money::FromFen(bill.fen))
                                : "") +
                    "\t" + bill.desk + "\t" + bill.bill + "\t" +
                    SentTime(*charge) + "\n";
    }
  } catch (const std::exception& error) {
    // An exception anywhere aborts the whole listing, and lines already gathered are dropped.
    return Refused(std::string("付款码记录无法读取 (the record cannot be "
                               "read): ") +
                   error.what());
  }
  // The header goes in only when at least one line was found.
  if (result.out.empty()) {
    result.out = "没有支付结果未知的付款码 (no charge of unknown outcome)\n";
  } else {
    result.out =
        "付款码\t商户订单号\t金额\t台号\t账单\t发送时间\n" + result.out;
  }
  return result;
}

CodePayCommandResult ResolveCode(const std::filesystem::path& ini_file,
                                 const CodeResolution& said, CodePayTime now,
                                 ChargeAsker& asker) {
  const std::string_view code = said.code;
  const std::string_view verdict = said.verdict;
  const std::optional<std::string_view>& order_id = said.order_id;
  // Code, verdict, order id presence, its form and the reason are checked in that order before the
  // record is opened; the first failure is reported.
  if (!IsPayCode(code)) {
    return Refused("付款码无效 (malformed code: 1-64 letters and digits)");
  }
  const bool paid = verdict == "paid";
  if (!paid && verdict != "unpaid") {
    return Refused(
        "结果应为 paid 或 unpaid (the verdict is paid ORDER_ID or "
        "unpaid): " +
        std::string(verdict));
  }
  // One comparison rejects both paid without an order id and unpaid with one.
  if (paid != order_id.has_value()) {
    return Refused(paid ? "paid 需要平台的支付单号 (paid needs the platform's "
                          "order id)"
                        : "unpaid 不带单号 (unpaid takes no order id)");
  }
  if (paid && !IsOrderId(*order_id)) {
    return Refused(
        "支付单号无效 (malformed order id: 1-64 letters, digits, "
        "_ and -)");
  }
  std::string reason;
  if (said.forced_reason) {
    // Control bytes are blanked before trimming, so a reason of only spaces or controls counts as
    // empty; the 200-byte limit applies to the trimmed text.
    reason = std::string(platform::text::TrimSpaceControlsAndDel(
        platform::text::BlankControlBytes(*said.forced_reason)));
    if (platform::text::HoldsNothingToRead(reason) ||
        reason.size() > kMaxReasonSize) {
      return Refused("--force 需要原因 (the reason: 1-200 bytes)");
    }
  }
  const std::string shown(code);
  BilledEntry entry;
  try {
    // This snapshot of the entry is handed to the write later, and any write result other than
    // kResolved or kHeldElsewhere is reported as the gateway having changed the entry meanwhile.
    entry = CodePayRecord(ini_file).ReadEntry(code);
  } catch (const std::exception& error) {
    return Refused(std::string("付款码记录无法读取, 未作改动 (the record "
                               "cannot be read, nothing changed): ") +
                   error.what());
  }
  // An empty value means the record has no entry for the code.
  if (entry.value.empty()) {
    return Refused("没有此付款码的记录 (no entry for the code): " + shown);
  }
  const std::optional<UnconfirmedCharge> charge = ReadUnconfirmed(entry.value);
  if (!charge) {
    return Refused(
        "此付款码的支付结果不是未知, 未作改动 (the outcome of "
        "the code is known, nothing changed): " +
        shown);
  }

  // The code appears only masked, with the merchant order number and the verdict.
  const std::string resolving =
      "[CODEPAY] 手工处理 付款码:" + MaskedPayCode(code) +
      " 商户订单号:" + charge->number + " " +
      (paid ? "记为已付 单号:" + std::string(*order_id)
            : std::string("记为未付"));
  // A payment the gateway knows as another's is never this charge's, forced
  // or not: nothing is asked.
  if (paid) {
    std::optional<std::string> holder;
    try {
      holder = CodePayRecord(ini_file).HolderOf(*order_id, code);
    } catch (const std::exception& error) {
      return Refused(std::string("付款码记录无法读取, 未作改动 (the record "
                                 "cannot be read, nothing changed): ") +
                     error.what());
    }
    // Logged and refused before any platform is asked, and forced_reason is not consulted.
    if (holder) {
      asker.Log(resolving + "; 被拒, 单号已属于" + *holder + ", 未作改动");
      return Refused(HeldText(*order_id, *holder) + ": " + shown);
    }
  }

  // The platform's word, before anything changes.
  PlatformWord word = asker.AskCharge(code, entry.bill, *charge);
  bool by_order = false;
  if (paid && !word.asked) {
    word = asker.AskOrder(code, entry.bill, std::string(*order_id));
    by_order = true;
  }
  // Asked by the order alone, the platform must say the order paid this
  // charge where its answers can say whose it is.
  const bool whose_known = !by_order || !word.names_charges ||
                           word.verdict != Verdict::kPaid ||
                           word.charge_number == charge->number;
  // For paid, a platform kPaid whose order id matches or is absent, with whose_known; for unpaid
  // only kNotPaid, so kPending or kCannotSay refuse unless forced.
  const bool agrees =
      paid ? word.verdict == Verdict::kPaid &&
                 (word.order_id.empty() || word.order_id == *order_id) &&
                 whose_known
           : word.verdict == Verdict::kNotPaid;
  const std::string head = resolving + "; 平台: " + WordText(word);
  // When forced, execution falls through and the write happens whatever the platform said.
  if (!agrees && !said.forced_reason) {
    asker.Log(head + "; 被拒, 未作改动 - " + word.detail);
    // A charge mismatch gets NotThisCharge; every other disagreement gets Disagreement.
    return Refused((whose_known
                        ? Disagreement(word, paid, order_id.value_or(""))
                        : NotThisCharge(word, *charge)) +
                   ": " + shown);
  }

  // kNoEntry is only an initial value; the call overwrites it, or the exception returns first.
  Resolution resolution = Resolution::kNoEntry;
  try {
    // For paid the order id is written; for unpaid nullopt, so the entry goes and the code may be
    // charged again.
    resolution = CodePayRecord(ini_file).ResolveUnconfirmed(
        code,
        paid ? std::optional<std::string>(std::string(*order_id))
             : std::nullopt,
        now, entry);
  } catch (const std::exception& error) {
    return Refused(std::string("付款码记录无法写入, 未作改动 (the record "
                               "could not be written, nothing changed): ") +
                   error.what());
  }
  // The order can become held between HolderOf and the write; the holder is not known here, so a
  // generic one is named.
  if (resolution == Resolution::kHeldElsewhere) {
    return Refused(HeldText(*order_id, "另一付款码的记录或结账") + ": " +
                   shown);
  }
  // Every other result, kNoEntry included, is reported as a change the gateway made meanwhile.
  if (resolution != Resolution::kResolved) {
    return Refused(
        "此付款码的记录已被网关改动, 未作改动, 请用 --codes 重新查看 "
        "(the gateway changed the entry meanwhile): " +
        shown);
  }
  // Logged only after a successful write, noting agreement or the forced reason.
  asker.Log(head + (agrees ? "; 已处理" : "; 强制处理, 原因: " + reason) +
            " - " + word.detail);
  return {0,
          paid ? "已记为已付: " + shown + " 单号 " + std::string(*order_id) +
                     " (recorded as paid)\n"
               : "已记为未付, 可重新扣款: " + shown +
                     " (recorded as not paid: the code may be charged)\n",
          ""};
}

}  // namespace gateway::pay
