// Requests to the dc78 online ordering platform (pay codes, member cards,
// points): base address + "/Api/" + the request name + "?" + the parameters
// signed by SignApiParams with the shop's account, over platform/net (HTTPS
// verifies the certificate). The answer is a JSON object whose `status` 1
// means success and whose `info` carries the platform's message. The
// caller's thread; one HttpClient per thread.
#pragma once

#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "backoffice/common/host/name_value_list.h"
#include "platform/db/connection.h"
#include "platform/net/http_client.h"

namespace backoffice::common {

// The shop's account at the platform: H_S_WxDc row ID 1 (`apiNo` is sent as
// msid, `apiKey` only signs; never logged).
struct Dc78Account {
  std::string ApiNo;
  std::string ApiKey;
};

// The H_S_WxDc account; nullopt when the row is missing. Throws DbError.
std::optional<Dc78Account> ReadDc78Account(platform::db::Connection& conn);

// Where the platform is, section [Dc78] of the host folder's
// SystemSet\LocalSysInfo.ini: ApiUrl (the base address, "http://" or
// "https://"; empty: not set up), and the client's ConnectTimeout, Timeout
// (30000 ms) and CaFile (platform/net/http_settings.h). Throws
// platform::core::IoError when the file cannot be read.
struct Dc78Settings {
  std::string ApiUrl;
  platform::net::HttpOptions http;
};
Dc78Settings ReadDc78Settings(const std::filesystem::path& app_dir);

// GET sends the request as the query of a GET; kPostQuery POSTs an empty form
// body to the same address.
enum class Dc78Method { kGet, kPostQuery };

// Throws platform::core::FormatError when the base address is not set or not
// HTTP(S): no request could leave.
void RequireDc78Address(const Dc78Settings& settings);

// The URL of request `name` with `params` signed for `account` (the caller's
// list gets the signing lines, as SignApiParams leaves them).
std::string Dc78RequestUrl(const Dc78Settings& settings,
                           const Dc78Account& account, std::string_view name,
                           NameValueList& params);

// Sends request `name` and returns the answer object. Throws
// platform::net::NetError when no answer to read comes (none, an HTTP status
// other than 200, no JSON object: the request may have reached the platform),
// platform::core::FormatError when the base address is not set or not
// HTTP(S).
nlohmann::json Dc78Request(platform::net::HttpClient& client,
                           const Dc78Settings& settings,
                           const Dc78Account& account, std::string_view name,
                           NameValueList params,
                           Dc78Method method = Dc78Method::kGet);

// The `status` of an answer is 1 (as a number or a numeric text).
bool Dc78Succeeded(const nlohmann::json& answer);

// Which trade a cash payment answer (cash_code_pay, cash_pay_query,
// cash_cancel_pay) speaks of, for the trade of merchant number `trade_no`
// and the platform's payid `payid` (empty until the platform named it).
enum class Dc78Named {
  kNone,   // neither by bzid nor by payid (a refused query names none)
  kOurs,   // by its bzid, or by the payid known, and no other
  kOther,  // another trade's bzid, or a payid other than the one known
};
Dc78Named Dc78AnswerNames(const nlohmann::json& answer,
                          std::string_view trade_no, std::string_view payid);

}  // namespace backoffice::common
