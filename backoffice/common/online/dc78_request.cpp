/*
 * Implements the dc78 request path: the account comes from the database, and the address and HTTP
 * options from the settings file. Dc78Request checks the address, signs the parameters into the
 * URL, sends, and keeps the answer only when it is a JSON object behind status 200. Dc78Succeeded
 * and Dc78AnswerNames then read that object without touching the network.
 */
#include "backoffice/common/online/dc78_request.h"

#include "backoffice/common/crypto/api_sign.h"
#include "platform/core/error.h"
#include "platform/files/app_dir.h"
#include "platform/files/ini_file.h"
#include "platform/net/http_settings.h"
#include "platform/net/net_error.h"
#include "platform/text/trim.h"

namespace backoffice::common {
namespace {

constexpr std::string_view kSection = "Dc78";
constexpr std::chrono::milliseconds kReadTimeout{30000};

// Compares the first head.size() characters; a text shorter than the head yields itself and so is
// never equal.
bool StartsWith(std::string_view text, std::string_view head) {
  return text.substr(0, head.size()) == head;
}

// A field as text (a number as written); empty when missing or null.
std::string FieldText(const nlohmann::json& answer, const char* name) {
  const auto field = answer.find(name);
  if (field == answer.end() || field->is_null()) return "";
  // Strings come back raw and other values as JSON text, so a numeric bzid 1001 reads "1001" and
  // compares with a merchant number written the same way.
  return field->is_string() ? field->get<std::string>() : field->dump();
}

}  // namespace

std::optional<Dc78Account> ReadDc78Account(platform::db::Connection& conn) {
  const auto row =
      conn.QueryFirst("SELECT apiNo, apiKey FROM H_S_WxDc WHERE ID = 1");
  if (!row) return std::nullopt;
  return Dc78Account{
      std::string(platform::text::TrimSpaces(row->AsText("apiNo"))),
      std::string(platform::text::TrimSpaces(row->AsText("apiKey")))};
}

Dc78Settings ReadDc78Settings(const std::filesystem::path& app_dir) {
  Dc78Settings settings;
  // Set before reading, so it is the default ReadHttpOptions keeps when Timeout is absent, and it
  // is also what a missing file leaves.
  settings.http.total_timeout = kReadTimeout;
  const auto file =
      platform::files::ResolvePath(app_dir, "SystemSet\\LocalSysInfo.ini");
  if (!file) return settings;
  const platform::files::IniFile ini(*file);
  settings.ApiUrl = std::string(
      platform::text::TrimSpaces(ini.ReadString(kSection, "ApiUrl", "")));
  while (!settings.ApiUrl.empty() && settings.ApiUrl.back() == '/') {
    settings.ApiUrl.pop_back();
  }
  settings.http = platform::net::ReadHttpOptions(
      ini, kSection, file->parent_path(), settings.http);
  return settings;
}

void RequireDc78Address(const Dc78Settings& settings) {
  if (!StartsWith(settings.ApiUrl, "http://") &&
      !StartsWith(settings.ApiUrl, "https://")) {
    throw platform::core::FormatError(
        "未设置 dc78 平台地址 (LocalSysInfo.ini [Dc78] ApiUrl)");
  }
}

std::string Dc78RequestUrl(const Dc78Settings& settings,
                           const Dc78Account& account, std::string_view name,
                           NameValueList& params) {
  const std::string query =
      SignApiParams(params, account.ApiNo, account.ApiKey);
  return settings.ApiUrl + "/Api/" + std::string(name) + "?" + query;
}

nlohmann::json Dc78Request(platform::net::HttpClient& client,
                           const Dc78Settings& settings,
                           const Dc78Account& account, std::string_view name,
                           NameValueList params, Dc78Method method) {
  // Checked first, so an unset or non-HTTP(S) address throws FormatError before any signing or
  // sending.
  RequireDc78Address(settings);
  // params is this call's own copy, so the signing lines added here never reach the caller's list.
  const std::string url = Dc78RequestUrl(settings, account, name, params);
  const platform::net::HttpResponse response =
      method == Dc78Method::kGet ? client.Get(url) : client.PostForm(url, {});
  // No answer to read: the request left, and what the platform sent back
  // (its status, its page) is for the run log, never for the cashier.
  if (response.status != 200) {
    throw platform::net::NetError("dc78 " + std::string(name) + " HTTP " +
                                  std::to_string(response.status));
  }
  // Parsing without exceptions yields a discarded value for text that is not JSON, and the object
  // test below turns that into NetError.
  nlohmann::json answer =
      nlohmann::json::parse(response.body, nullptr, /*allow_exceptions=*/false);
  if (!answer.is_object()) {
    throw platform::net::NetError("dc78 " + std::string(name) +
                                  " answer is no JSON object");
  }
  return answer;
}

bool Dc78Succeeded(const nlohmann::json& answer) {
  const auto status = answer.find("status");
  if (status == answer.end()) return false;
  // Integer, floating and text forms are each compared with one; a boolean or any other type is
  // not success.
  if (status->is_number_integer()) return status->get<long long>() == 1;
  if (status->is_number()) return status->get<double>() == 1.0;
  if (status->is_string()) return status->get<std::string>() == "1";
  return false;
}

Dc78Named Dc78AnswerNames(const nlohmann::json& answer,
                          std::string_view trade_no, std::string_view payid) {
  const std::string bzid = FieldText(answer, "bzid");
  const std::string named = FieldText(answer, "payid");
  // Any disagreement wins: a bzid or payid that is present on both sides and differs means another
  // trade, even if the other field matches.
  if ((!bzid.empty() && !trade_no.empty() && bzid != trade_no) ||
      (!named.empty() && !payid.empty() && named != payid)) {
    return Dc78Named::kOther;
  }
  // Otherwise a matching bzid, or a known payid that the answer repeats, makes it ours. With
  // trade_no "T1", an answer with bzid "T1" is ours, and one with neither field is kNone.
  if ((!bzid.empty() && bzid == trade_no) ||
      (!payid.empty() && named == payid)) {
    return Dc78Named::kOurs;
  }
  return Dc78Named::kNone;
}

}  // namespace backoffice::common
