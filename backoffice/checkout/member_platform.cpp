/*
 * Loads the shop's member-platform settings, either from the local ini file or from the database
 * row, and builds the signing text and request form for the platform. It also supplies helpers for
 * number and money text, the timestamp, repeated calls and reading answers. The real and masked
 * signing texts share JoinPairs, Tail and Joined, so they differ only in the key's value.
 * CallWithAttempts runs the caller's request function, and ParseAnswer, WshErrcode and FieldText
 * then read the body it returns.
 */
#include "backoffice/checkout/member_platform.h"

#include <charconv>
#include <ctime>

#include "backoffice/common/host/error_text.h"
#include "platform/core/error.h"
#include "platform/files/app_dir.h"
#include "platform/files/ini_file.h"
#include "platform/money/money_text.h"
#include "platform/net/http_settings.h"
#include "platform/net/net_error.h"
#include "platform/secret/secret_box.h"
#include "platform/text/trim.h"

namespace backoffice::checkout {

namespace {

// Pairs are joined in their given order with no escaping; an empty list gives "".
std::string JoinPairs(const SignPairs& pairs) {
  std::string text;
  for (const auto& [name, value] : pairs) {
    if (!text.empty()) text += '&';
    text += name + "=" + value;
  }
  return text;
}

// The key is a separate argument so the masked text can put another value in its place; with ts
// 1717200000 the text ends "&v=1.0&ts=1717200000".
std::string Tail(const WshSettings& settings, std::string_view key,
                 std::int64_t ts) {
  return "appid=" + settings.AppId + "&appkey=" + std::string(key) +
         "&v=1.0&ts=" + std::to_string(ts);
}

// With no pairs the text is the tail alone, so it never starts with '&'.
std::string Joined(const std::string& head, const std::string& tail) {
  return head.empty() ? tail : head + "&" + tail;
}

constexpr std::string_view kSection = "WshApi";

std::string Trimmed(std::string_view text) {
  return std::string(platform::text::TrimSpaces(text));
}

}  // namespace

WshSettings LoadWshSettings(const std::filesystem::path& app_dir,
                            platform::db::Connection& conn) {
  WshSettings settings;
  // This is set before the ini is read, so it stays the time-out when the file is missing.
  settings.http.total_timeout = std::chrono::milliseconds(30000);
  const auto file =
      platform::files::ResolvePath(app_dir, "SystemSet\\LocalSysInfo.ini");
  std::optional<platform::files::IniFile> ini;
  // When the path cannot be resolved or the file does not exist, ini stays empty. The cashier id
  // is then left empty, and the remaining settings come from the database row.
  if (file && std::filesystem::exists(*file)) ini.emplace(*file);
  if (ini) {
    settings.CashierId = Trimmed(ini->ReadString(kSection, "WaiterID", ""));
    settings.http = platform::net::ReadHttpOptions(
        *ini, kSection, file->parent_path(), settings.http);
  }
  // Only this local branch refuses empty BaseUrl, AppId or AppKey; the database branch refuses
  // only a missing row.
  if (ini && ini->ReadBool(kSection, "UseLocalSet", false)) {
    const platform::secret::SecretBox box(app_dir / "SystemSet" /
                                          "qvsecret.key");
    settings.BaseUrl = Trimmed(ini->ReadString(kSection, "https", ""));
    settings.AppId = Trimmed(ini->ReadString(kSection, "ApiID", ""));
    settings.AppKey = Trimmed(
        platform::secret::ReadSecret(*ini, kSection, "ApiKey", "", box));
    settings.ShopId = Trimmed(ini->ReadString(kSection, "ShopId", ""));
    settings.BranchId = Trimmed(ini->ReadString(kSection, "BranchID", ""));
    settings.Jffs = ini->ReadInteger(kSection, "Jffs", 1);
    settings.Jfbz = ini->ReadInteger(kSection, "Jfbz", 20);
    if (settings.BaseUrl.empty() || settings.AppId.empty() ||
        settings.AppKey.empty()) {
      throw platform::core::Refusal("未设置本地微生活ID和key.");
    }
  } else {
    const auto row = conn.QueryFirst(
        "SELECT LocalAddr, apiID, apiKey, ShopId, BranchID, jffs, jfbz FROM "
        "H_S_VipInf WHERE ID = 1");
    if (!row) throw platform::core::Refusal("未设置微生活ID和key.");
    settings.BaseUrl = Trimmed(row->AsText("LocalAddr"));
    settings.AppId = Trimmed(row->AsText("apiID"));
    settings.AppKey = Trimmed(row->AsText("apiKey"));
    settings.ShopId = Trimmed(row->AsText("ShopId"));
    settings.BranchId = Trimmed(row->AsText("BranchID"));
    settings.Jffs = static_cast<int>(row->AsInt("jffs"));
    settings.Jfbz = static_cast<int>(row->AsInt("jfbz"));
  }
  while (!settings.BaseUrl.empty() && settings.BaseUrl.back() == '/') {
    settings.BaseUrl.pop_back();
  }
  return settings;
}

std::string WshSigningText(const SignPairs& pairs, const WshSettings& settings,
                           std::int64_t ts) {
  return Joined(JoinPairs(pairs), Tail(settings, settings.AppKey, ts));
}

std::string MaskedSigningText(const SignPairs& pairs,
                              const WshSettings& settings, std::int64_t ts) {
  return Joined(JoinPairs(pairs), Tail(settings, "******", ts));
}

platform::net::FormFields WshForm(const nlohmann::ordered_json& body,
                                  const WshSettings& settings, std::int64_t ts,
                                  std::string_view sig) {
  // The braced list fixes the order req, appid, v, ts, sig, fmt; dump() writes the body as compact
  // JSON.
  return {
      {"req", body.dump()},       {"appid", settings.AppId}, {"v", "1.0"},
      {"ts", std::to_string(ts)}, {"sig", std::string(sig)}, {"fmt", "JSON"}};
}

nlohmann::ordered_json NumberOrString(std::string_view text) {
  // Traces: "-42" becomes -42, "0" becomes 0, "007" and "12.5" stay strings, "-" stays a string
  // (no digits), and a 20-digit number fails from_chars and stays a string.
  const bool negative = !text.empty() && text.front() == '-';
  const std::string_view digits = negative ? text.substr(1) : text;
  const bool plain =
      !digits.empty() && (digits.size() == 1 || digits.front() != '0') &&
      digits.find_first_not_of("0123456789") == std::string_view::npos;
  if (plain) {
    std::int64_t value = 0;
    const auto [end, error] =
        std::from_chars(text.data(), text.data() + text.size(), value);
    if (error == std::errc() && end == text.data() + text.size()) return value;
  }
  return std::string(text);
}

platform::money::Money MoneyOf(std::string_view text) {
  return platform::money::ParseMoney(platform::text::TrimSpaces(text))
      .value_or(platform::money::Money());
}

// The local broken-down time is read back as if it were UTC, so the result is the epoch seconds
// plus the local offset; at UTC+8 it is 28800 more than the true value.
std::int64_t WallSeconds(std::chrono::system_clock::time_point now) {
  const std::time_t t = std::chrono::system_clock::to_time_t(now);
  std::tm local{};
  localtime_r(&t, &local);
  return static_cast<std::int64_t>(timegm(&local));
}

CallOutcome CallWithAttempts(const AttemptRule& rule,
                             const platform::core::Clock& clock,
                             const std::function<void()>& pause,
                             const std::function<std::string()>& call) {
  CallOutcome outcome;
  // Time is measured from before the first attempt, and the within check applies only to later
  // attempts. So the first call always runs when attempts is above zero; with zero or fewer
  // attempts the outcome stays empty.
  const auto first = clock.Steady();
  for (int attempt = 0; attempt < rule.attempts; ++attempt) {
    if (attempt > 0 && clock.Steady() - first > rule.within) break;
    try {
      outcome.body = call();
      // Without only_unreached, an empty body repeats at once with no pause. A later success keeps
      // the last_error of an earlier failure.
      if (!outcome.body.empty() || rule.only_unreached) break;
    } catch (const platform::net::NetNotReached& error) {
      outcome.last_error = common::PlatformFailureText(error);
      outcome.last_detail = error.what();
      if (pause) pause();
    } catch (const std::exception& error) {
      outcome.last_error = common::PlatformFailureText(error);
      outcome.last_detail = error.what();
      if (rule.only_unreached) break;  // it may have reached the platform
      if (pause) pause();
    }
  }
  return outcome;
}

nlohmann::json ParseAnswer(std::string_view body, std::string_view what) {
  // With exceptions off, text that fails to parse yields a non-object value, so it raises the same
  // error as an array or a number would.
  nlohmann::json answer =
      nlohmann::json::parse(body, nullptr, /*allow_exceptions=*/false);
  if (!answer.is_object()) {
    throw platform::core::FormatError(std::string(what) + " 应答不是 JSON");
  }
  return answer;
}

std::string FieldText(const nlohmann::json& answer, std::string_view name) {
  const auto field = answer.find(name);
  // Values that are neither strings nor null are dumped as JSON, so 0 gives "0", true gives
  // "true", and an object gives its JSON text.
  if (field == answer.end() || field->is_null()) return "";
  if (field->is_string()) return field->get<std::string>();
  return field->dump();
}

std::string WshErrcode(const nlohmann::json& answer) {
  // A null errcode passes this check but reads as "".
  if (!answer.contains("errcode")) {
    throw platform::core::FormatError("会员平台应答缺少 errcode");
  }
  return FieldText(answer, "errcode");
}

}  // namespace backoffice::checkout
