/*
 * Settles scan-pay trades whose outcome the counter never learned by asking the dc78 platform with
 * cash_pay_query. AskPlatform reduces an answer to one PlatformWord or a reason text.
 * ReleaseScanTradeByHand and ScanTradeListing act on that word through the scan_trades store: they
 * keep a late payment, close the trade, or release it. StoreLateScanWord does the same for an
 * answer a page already received. The state they share is the trade and release rows behind those
 * store calls.
 */
#include "backoffice/common/online/scan_release.h"

#include <nlohmann/json.hpp>
#include <optional>

#include "backoffice/common/data/privilege.h"
#include "backoffice/common/data/scan_trades.h"
#include "backoffice/common/host/error_text.h"
#include "backoffice/common/online/dc78_request.h"
#include "platform/core/error.h"
#include "platform/money/money_text.h"
#include "platform/text/ascii_case.h"
#include "platform/text/trim.h"
#include "platform/text/utf8_chars.h"

namespace backoffice::common {

namespace {

// kNone means no usable word: the answer was missing, unreadable or about another trade, and
// Asked.why says which.
enum class PlatformWord { kNone, kPaid, kEnded, kWaiting };

struct Asked {
  PlatformWord word = PlatformWord::kNone;
  std::string payid;
  std::string trid;
  std::string why;  // without an answer: what the person reads
  // The whole answer, kept for PaidWordText when a payment is recorded.
  nlohmann::json answer;
};

std::string AnswerText(const nlohmann::json& answer, const char* name) {
  // An absent name gives "", a string its text, and any other value its JSON text, so a numeric
  // trid 77 reads "77" and a null reads "null".
  if (!answer.contains(name)) return "";
  const nlohmann::json& value = answer[name];
  return value.is_string() ? value.get<std::string>() : value.dump();
}

// cash_pay_query for `trade`, by its own merchant number and the platform's
// payid when known. Never throws: a missing answer is kNone.
Asked AskPlatform(platform::db::Connection& conn,
                  const std::filesystem::path& app_dir,
                  const ScanTrade& trade) {
  Asked asked;
  try {
    const std::optional<Dc78Account> account = ReadDc78Account(conn);
    if (!account) {
      asked.why = "未设置线上ID和key";
      return asked;
    }
    const Dc78Settings settings = ReadDc78Settings(app_dir);
    NameValueList params;
    // payid is sent only once known; bzid is always sent, so the platform can match by the
    // merchant number alone.
    if (!trade.PayID.empty()) params.Add("payid=" + trade.PayID);
    params.Add("bzid=" + trade.Trade_No);
    // A client for each ask, built with the settings file's timeouts and CA file.
    platform::net::HttpClient client(settings.http);
    const nlohmann::json answer =
        Dc78Request(client, settings, *account, "cash_pay_query", params);
    // Without status the answer cannot be classed, so none of its fields are kept.
    if (!answer.contains("status")) {
      asked.why = "平台应答无法识别";
      return asked;
    }
    asked.payid = AnswerText(answer, "payid");
    asked.trid = AnswerText(answer, "trid");
    asked.answer = answer;
    const Dc78Named named =
        Dc78AnswerNames(answer, trade.Trade_No, trade.PayID);
    // Checked before success, so a paid answer naming another trade never counts as this trade's
    // payment.
    if (named == Dc78Named::kOther) {
      asked.why = "平台应答的是另一笔交易";
      return asked;
    }
    if (Dc78Succeeded(answer)) {
      // A trade another bill booked says nothing of this one.
      if (ScanPayIDBooked(conn, trade.Bill_ID, asked.payid, trade.Trade_No)) {
        asked.why = "平台应答的是已入账的交易";
        return asked;
      }
      asked.word = PlatformWord::kPaid;
      return asked;
    }
    // Upper-cased so "wait" and "WAIT" compare alike.
    const std::string state =
        platform::text::ToUpperAscii(AnswerText(answer, "state"));
    if (state.empty()) {
      asked.why = "平台应答无法识别";
      return asked;
    }
    // Waiting is taken even from an answer that names no trade, since it ends nothing.
    if (state == "WAIT" || state == "RETRY") {
      asked.word = PlatformWord::kWaiting;
      return asked;
    }
    // An end is final only when the answer names this trade: a refused
    // query (a bad signature, an unknown number) names none.
    if (named != Dc78Named::kOurs) {
      asked.why = "平台应答未指明本交易";
      return asked;
    }
    asked.word = PlatformWord::kEnded;
  } catch (const std::exception& error) {
    asked.why = PlatformFailureText(error);
  }
  return asked;
}

std::string ListedTime(platform::db::DateTime time) {
  // Fractions of a second are dropped, not rounded.
  return platform::db::FormatDateTime(
      std::chrono::floor<std::chrono::seconds>(time));
}

// The platform said `trade`, open, is paid (KeepLateScanPaid, ended by
// `end` when its bill was settled another way). Returns what the person
// reads.
std::string KeepPaid(platform::db::Connection& conn, const ScanTrade& trade,
                     const Asked& asked, const ScanTradeEnd& end,
                     platform::db::DateTime now) {
  // The trade is kept as paid with this payid and the answer's words. Only when KeepLateScanPaid
  // reports kRecorded and a release exists is the release's own text shown.
  const LateScanPaid kept =
      KeepLateScanPaid(conn, trade.Trade_No, asked.payid, asked.trid,
                       PaidWordText(asked.answer, now), end, now);
  if (kept == LateScanPaid::kRecorded) {
    const std::optional<ScanRelease> release =
        FindScanRelease(conn, trade.Trade_No);
    if (release) return LateScanPaidText(*release);
  }
  return "平台报扫码收款 " + trade.Trade_No + " 已付款 (付款号 " +
         asked.payid + "),账单 " + trade.Bill_ID +
         " 下次在款台打开时入账,不能释放.";
}

std::string Upper(const nlohmann::json& answer, const char* name) {
  return platform::text::ToUpperAscii(AnswerText(answer, name));
}

// Throws Refusal unless `password` is the H_B_Employee password of `who`.
void CheckPassword(platform::db::Connection& conn, std::string_view who,
                   std::string_view password) {
  const auto employee = conn.QueryFirst(
      "SELECT passwords FROM H_B_Employee WHERE Emp_ID = ?",
      {std::string(platform::text::TrimSpaces(who))});
  // An unknown employee and a wrong password get the same refusal; the password must match
  // exactly.
  if (!employee || employee->AsText("passwords") != password) {
    throw platform::core::Refusal("工号或者密码错误.");
  }
}

// The platform's late word on a release, as the list shows it.
std::string LateWordText(const ScanRelease& release) {
  // Priority: a late payment, then a late end, then a bill settled another way; "-" when the
  // platform said nothing and the bill is open.
  if (release.LatePaid) {
    return std::string(release.BillSettled ? "已付款(账单已另行结账,须退款)"
                                           : "已付款(未入账,须退款或补记)") +
           " 付款号 " + release.LatePayID + " 平台交易号 " + release.LateTrid +
           " " + ListedTime(release.LateTime);
  }
  if (release.LateEnded) return "平台报未付款";
  if (release.BillSettled) {
    return "账单已另行结账(须核对平台账单,平台已收款则退款)";
  }
  return "-";
}

std::string MarkText(const ScanRelease& release) {
  // Any MarkedAs other than kMarkedRefunded is shown with the second label.
  if (release.MarkedAs.empty()) return "";
  return std::string(" 已处理:") +
         (release.MarkedAs == kMarkedRefunded ? "已退款" : "已补记") + " " +
         release.MarkedBy + " " + ListedTime(release.MarkTime) + " \"" +
         release.MarkReason + "\"";
}

}  // namespace

std::string PaidWordText(const nlohmann::json& answer,
                         platform::db::DateTime now) {
  nlohmann::json word = nlohmann::json::object();
  for (const char* name : {"payid", "trid", "type", "buyer_id"}) {
    // Only these four fields are copied, each as text, so the stored word holds no other part of
    // the answer.
    if (answer.contains(name)) word[name] = AnswerText(answer, name);
  }
  word["status"] = 1;
  word["time"] = ListedTime(now);
  // Compact, with UTF-8 kept as is, and invalid bytes replaced rather than thrown on.
  return word.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void StoreLateScanWord(platform::db::Connection& conn,
                       std::string_view trade_no, std::string_view payid,
                       std::string_view request, const nlohmann::json& answer,
                       std::string_view place, platform::db::DateTime now) {
  const Dc78Named named = Dc78AnswerNames(answer, trade_no, payid);
  // An answer about another trade, or one that is not an object, changes nothing.
  if (named == Dc78Named::kOther || !answer.is_object()) return;
  const std::string said_payid = AnswerText(answer, "payid");
  const bool cancel = request == "cash_cancel_pay";
  // A successful charge or query keeps the payment, under the payid the answer names or, lacking
  // one, the known payid.
  if (!cancel && Dc78Succeeded(answer)) {
    (void)KeepLateScanPaid(
        conn, trade_no, said_payid.empty() ? payid : said_payid,
        AnswerText(answer, "trid"), PaidWordText(answer, now),
        ScanTradeEnd{.by = "", .place = place, .reason = kSettledBillReason},
        now);
    return;
  }
  const std::optional<ScanTrade> trade = FindScanTrade(conn, trade_no);
  if (!trade) return;
  // Only an open trade is closed or given a payid; a trade in any other state keeps it.
  if (trade->TradeState != ScanTradeState::kOpen) return;
  const std::string state = Upper(answer, "state");
  // WAIT or RETRY never ends a trade. For the test below: a cancel ends the trade when it
  // succeeds. A cash_code_pay answer with status 0 and state FAIL ends it, while one with state
  // WAIT does not. A query ends it only when its state is final and the answer names this trade.
  const bool waiting = state == "WAIT" || state == "RETRY";
  // What the page takes as the end of the trade: the charge's own failure,
  // a cancel done, a query's end naming it.
  const bool ended =
      cancel ? Dc78Succeeded(answer)
      : request == "cash_code_pay"
          ? answer.contains("status") && !waiting
          : answer.contains("state") && !waiting && named == Dc78Named::kOurs;
  if (ended) {
    (void)EndScanTrade(conn, trade_no, ScanTradeState::kClosed, said_payid);
  } else if (!said_payid.empty() && said_payid != payid &&
             !ScanPayIDBooked(conn, trade->Bill_ID, said_payid, trade_no)) {
    NoteScanTradePayID(conn, trade_no, said_payid);
  }
}

std::string ReleaseScanTradeByHand(platform::db::Connection& conn,
                                   const std::filesystem::path& app_dir,
                                   std::string_view trade_no,
                                   std::string_view operator_id,
                                   std::string_view password,
                                   std::string_view reason,
                                   platform::db::DateTime now) {
  const std::string who(platform::text::TrimSpaces(operator_id));
  // Password, reason and right are checked, in that order, before the trade is read or the
  // platform asked.
  CheckPassword(conn, who, password);
  CheckReason(reason, "释放");
  CheckScanReleaseRight(conn, who);
  const ScanTrade trade = OpenScanTradeToRelease(conn, trade_no);
  const Asked asked = AskPlatform(conn, app_dir, trade);
  switch (asked.word) {
    case PlatformWord::kPaid: {
      // Kept on the trade: booked at the bill's next opening, or, its bill
      // settled another way, ended by this operator for this reason and
      // recorded for a person.
      const bool settled = ScanTradeBillSettled(conn, trade.Bill_ID);
      std::string said = KeepPaid(
          conn, trade, asked,
          ScanTradeEnd{.by = who, .place = kCommandLinePlace, .reason = reason},
          now);
      if (settled) return said;
      throw platform::core::Refusal(said);
    }
    case PlatformWord::kWaiting:
      throw platform::core::Refusal("平台报扫码收款 " + trade.Trade_No +
                                    " 客户仍在支付中,请稍后再试.");
    case PlatformWord::kEnded:
      // A false EndScanTrade is refused as an outcome already fixed.
      if (!EndScanTrade(conn, trade.Trade_No, ScanTradeState::kClosed,
                        asked.payid)) {
        throw platform::core::Refusal("扫码收款 " + trade.Trade_No +
                                      " 结果已确定,不需释放.");
      }
      return "平台报扫码收款 " + trade.Trade_No + " 未付款,交易已关闭,账单 " +
             trade.Bill_ID + " 可另行收款.";
    case PlatformWord::kNone:
      // With no usable word the trade is released, and the reason the platform gave none is quoted
      // in the reply.
      break;
  }
  const ScanRelease release = ReleaseScanTrade(conn, trade.Trade_No, who,
                                               reason, kCommandLinePlace, now);
  return "已释放扫码收款 " + platform::money::FormatMoney2(release.PayAmount) +
         " (交易号 " + release.Trade_No + ", 账单 " + release.Bill_ID +
         ", 平台: " + asked.why + "),账单可另行收款.";
}

std::string ScanTradeListing(platform::db::Connection& conn,
                             const std::filesystem::path& app_dir, bool ask,
                             platform::db::DateTime now) {
  std::string text;
  if (ask) {
    // The ask pass writes what the platform says before anything is listed, so the listing below
    // shows the updated rows.
    for (const ScanTrade& trade : ListOpenScanTrades(conn)) {
      if (!trade.PaidWord.empty()) continue;  // its word is known
      const Asked asked = AskPlatform(conn, app_dir, trade);
      if (asked.word == PlatformWord::kPaid) {
        (void)KeepPaid(conn, trade, asked,
                       ScanTradeEnd{.by = "",
                                    .place = kCommandLinePlace,
                                    .reason = kSettledBillReason},
                       now);
      } else if (asked.word == PlatformWord::kEnded) {
        (void)EndScanTrade(conn, trade.Trade_No, ScanTradeState::kClosed,
                           asked.payid);
      }
    }
    for (const ScanRelease& release : ListScanReleases(conn)) {
      // Only releases whose outcome is still open are asked again; a paid or ended word is
      // recorded on the release.
      if (!OutcomeStillOpen(release)) continue;
      const std::optional<ScanTrade> trade =
          FindScanTrade(conn, release.Trade_No);
      if (!trade) continue;
      const Asked asked = AskPlatform(conn, app_dir, *trade);
      if (asked.word == PlatformWord::kPaid) {
        (void)RecordLateScanPaid(conn, release.Trade_No, asked.payid,
                                 asked.trid, now);
      } else if (asked.word == PlatformWord::kEnded) {
        (void)RecordLateScanEnded(conn, release.Trade_No);
      }
    }
  }
  // Read again after the ask pass, which may have closed trades or kept their payments.
  const std::vector<ScanTrade> open = ListOpenScanTrades(conn);
  text += "结果未知的扫码收款 (账单保留): 交易号 账单 金额 发出时间 款台\n";
  if (open.empty()) text += "  (无)\n";
  // A trade with a known paid word is listed with its payid and waits for its bill's next opening.
  for (const ScanTrade& trade : open) {
    text += "  " + trade.Trade_No + " " + trade.Bill_ID + " " +
            platform::money::FormatMoney2(trade.PayAmount) + " " +
            ListedTime(trade.SentTime) + " " +
            std::to_string(trade.CounterComputer_ID) + "号款台" +
            (trade.PaidWord.empty()
                 ? std::string()
                 : " 平台已报付款 付款号 " + trade.PayID +
                       " (下次打开账单时入账)") +
            "\n";
  }
  const std::vector<ScanRelease> releases = ListScanReleases(conn);
  text +=
      "释放的扫码收款: 交易号 账单 金额 发出时间 释放时间 释放人 释放处 原因 "
      "平台后报\n";
  if (releases.empty()) text += "  (无)\n";
  for (const ScanRelease& release : releases) {
    text += "  " + release.Trade_No + " " + release.Bill_ID + " " +
            platform::money::FormatMoney2(release.PayAmount) + " " +
            ListedTime(release.SentTime) + " " +
            ListedTime(release.ReleaseTime) + " " + release.ReleasedBy + " " +
            release.ReleasePlace + " \"" + release.Reason + "\" " +
            LateWordText(release) + MarkText(release) + "\n";
  }
  return text;
}

std::string MarkScanReleaseByHand(platform::db::Connection& conn,
                                  std::string_view trade_no,
                                  std::string_view marked_as,
                                  std::string_view operator_id,
                                  std::string_view password,
                                  std::string_view reason,
                                  platform::db::DateTime now) {
  CheckPassword(conn, operator_id, password);
  // Only the password is checked here before MarkScanRelease.
  const ScanRelease release =
      MarkScanRelease(conn, trade_no, marked_as, operator_id, reason, now);
  return "扫码收款 " + platform::money::FormatMoney2(release.PayAmount) +
         " (交易号 " + release.Trade_No + ", 账单 " + release.Bill_ID +
         ") 已记为" + (release.MarkedAs == kMarkedRefunded ? "已退款" : "已补记") +
         ",处理人 " + release.MarkedBy + ".";
}

}  // namespace backoffice::common
