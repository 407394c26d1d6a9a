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

enum class PlatformWord { kNone, kPaid, kEnded, kWaiting };

struct Asked {
  PlatformWord word = PlatformWord::kNone;
  std::string payid;
  std::string trid;
  std::string why;  // without an answer: what the person reads
};

std::string AnswerText(const nlohmann::json& answer, const char* name) {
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
    if (!trade.PayID.empty()) params.Add("payid=" + trade.PayID);
    params.Add("bzid=" + trade.Trade_No);
    platform::net::HttpClient client(settings.http);
    const nlohmann::json answer =
        Dc78Request(client, settings, *account, "cash_pay_query", params);
    if (!answer.contains("status")) {
      asked.why = "平台应答无法识别";
      return asked;
    }
    asked.payid = AnswerText(answer, "payid");
    asked.trid = AnswerText(answer, "trid");
    const Dc78Named named =
        Dc78AnswerNames(answer, trade.Trade_No, trade.PayID);
    if (named == Dc78Named::kOther) {
      asked.why = "平台应答的是另一笔交易";
      return asked;
    }
    if (Dc78Succeeded(answer)) {
      asked.word = PlatformWord::kPaid;
      return asked;
    }
    const std::string state =
        platform::text::ToUpperAscii(AnswerText(answer, "state"));
    if (state.empty()) {
      asked.why = "平台应答无法识别";
      return asked;
    }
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
  return platform::db::FormatDateTime(
      std::chrono::floor<std::chrono::seconds>(time));
}

}  // namespace

std::string ReleaseScanTradeByHand(platform::db::Connection& conn,
                                   const std::filesystem::path& app_dir,
                                   std::string_view trade_no,
                                   std::string_view operator_id,
                                   std::string_view password,
                                   std::string_view reason,
                                   platform::db::DateTime now) {
  const std::string who(platform::text::TrimSpaces(operator_id));
  const auto employee = conn.QueryFirst(
      "SELECT passwords FROM H_B_Employee WHERE Emp_ID = ?", {who});
  if (!employee || employee->AsText("passwords") != password) {
    throw platform::core::Refusal("工号或者密码错误.");
  }
  if (platform::text::HoldsNothingToRead(reason)) {
    throw platform::core::Refusal("请输入释放原因.");
  }
  CheckScanReleaseRight(conn, who);
  const ScanTrade trade = OpenScanTradeToRelease(conn, trade_no);
  const Asked asked = AskPlatform(conn, app_dir, trade);
  switch (asked.word) {
    case PlatformWord::kPaid:
      throw platform::core::Refusal("平台报扫码收款 " + trade.Trade_No +
                                    " 已付款,不能释放: 请在款台"
                                    "打开账单 " +
                                    trade.Bill_ID + " 按停止等待入账.");
    case PlatformWord::kWaiting:
      throw platform::core::Refusal("平台报扫码收款 " + trade.Trade_No +
                                    " 客户仍在支付中,请稍后再试.");
    case PlatformWord::kEnded:
      if (!EndScanTrade(conn, trade.Trade_No, ScanTradeState::kClosed,
                        asked.payid)) {
        throw platform::core::Refusal("扫码收款 " + trade.Trade_No +
                                      " 结果已确定,不需释放.");
      }
      return "平台报扫码收款 " + trade.Trade_No + " 未付款,交易已关闭,账单 " +
             trade.Bill_ID + " 可另行收款.";
    case PlatformWord::kNone:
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
  const std::vector<ScanTrade> open = ListOpenScanTrades(conn);
  text += "结果未知的扫码收款 (账单保留): 交易号 账单 金额 发出时间 款台\n";
  if (open.empty()) text += "  (无)\n";
  for (const ScanTrade& trade : open) {
    text += "  " + trade.Trade_No + " " + trade.Bill_ID + " " +
            platform::money::FormatMoney2(trade.PayAmount) + " " +
            ListedTime(trade.SentTime) + " " +
            std::to_string(trade.CounterComputer_ID) + "号款台\n";
  }
  if (ask) {
    for (const ScanRelease& release : ListScanReleases(conn)) {
      if (release.LatePaid) continue;
      const std::optional<ScanTrade> trade =
          FindScanTrade(conn, release.Trade_No);
      if (!trade) continue;
      const Asked asked = AskPlatform(conn, app_dir, *trade);
      if (asked.word == PlatformWord::kPaid) {
        (void)RecordLateScanPaid(conn, release.Trade_No, asked.payid,
                                 asked.trid, now);
      }
    }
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
            (release.LatePaid
                 ? "已付款(未入账,须退款或补记) 付款号 " + release.LatePayID +
                       " 平台交易号 " + release.LateTrid + " " +
                       ListedTime(release.LateTime)
                 : std::string("-")) +
            "\n";
  }
  return text;
}

}  // namespace backoffice::common
