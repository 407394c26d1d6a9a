// Requests to the member platform "微生活": an HTTPS POST of a form with
// `req` (a JSON body), `appid`, `v`, `ts`, `sig` (lower-case MD5 of the
// signing text, which ends in the app key; the key itself is never sent) and
// `fmt`, the server certificate verified; the answer is a JSON object with
// `errcode` (0 = success) and `errmsg`. Also the JSON form of the fields the
// platform takes as numbers, and the attempt rule of the platforms' calls.
// The caller's thread.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/core/clock.h"
#include "platform/db/connection.h"
#include "platform/money/money.h"
#include "platform/net/http_client.h"

namespace backoffice::checkout {

// The platform's address and the shop's account there.
struct WshSettings {
  std::string BaseUrl;  // "https://..."
  std::string AppId;
  std::string AppKey;  // signs only; never sent or logged
  std::string ShopId;
  std::string BranchId;
  int Jffs = 1;   // 1: points are earned on full-price lines only
  int Jfbz = 20;  // points standard (whole units)
  std::string CashierId;
  platform::net::HttpOptions http;  // read time-out 30000 ms
};

// The shop's settings: with LocalSysInfo.ini [WshApi] UseLocalSet true its
// keys https, ApiID, ApiKey (kept protected; a clear value is read and
// protected in place), ShopId, BranchID, Jffs, Jfbz, else the H_S_VipInf
// row ID 1; always [WshApi] WaiterID and the client's ConnectTimeout,
// Timeout and CaFile (platform/net/http_settings.h). Throws
// platform::core::Refusal with the member page's messages for missing
// settings, platform::db::DbError, platform::core::IoError.
WshSettings LoadWshSettings(const std::filesystem::path& app_dir,
                            platform::db::Connection& conn);

using SignPairs = std::vector<std::pair<std::string, std::string>>;

// "name=value&..." of `pairs` followed by "&appid=..&appkey=..&v=1.0&ts=..".
std::string WshSigningText(const SignPairs& pairs, const WshSettings& settings,
                           std::int64_t ts);
// The same text with the app key's value masked, for the run log.
std::string MaskedSigningText(const SignPairs& pairs,
                              const WshSettings& settings, std::int64_t ts);

// The form of a request: req, appid, v, ts, sig, fmt, in this order.
platform::net::FormFields WshForm(const nlohmann::ordered_json& body,
                                  const WshSettings& settings, std::int64_t ts,
                                  std::string_view sig);

// `text` as a JSON number when it is one a reader takes without loss (an
// integer without leading zeros within 64 bits), else as a JSON string.
nlohmann::ordered_json NumberOrString(std::string_view text);

// The money typed in an edit (blanks around ignored); 0 when empty or not a
// number.
platform::money::Money MoneyOf(std::string_view text);

// Seconds since 1970-01-01 00:00 of the wall-clock digits of `local` (no
// time-zone shift).
std::int64_t WallSeconds(std::chrono::system_clock::time_point now);

// How often a platform call is made. Repeats come while no answer arrived,
// at most `attempts` in all and none once `within` has passed since the
// first; after an exception `pause` waits 200 ms. With `only_unreached` a
// call is repeated only when its request never left this side (no
// connection); a request that may have reached the platform is never sent
// twice.
struct AttemptRule {
  int attempts = 3;
  std::chrono::milliseconds within{40000};
  bool only_unreached = false;
};

// The platform's answer body (empty: none), or the last exception: in the
// words a cashier reads (common::PlatformFailureText), and its own text for
// the run log.
struct CallOutcome {
  std::string body;
  std::string last_error;
  std::string last_detail;
};

// Runs `call` by `rule`; `call` returns the answer body or throws.
CallOutcome CallWithAttempts(const AttemptRule& rule,
                             const platform::core::Clock& clock,
                             const std::function<void()>& pause,
                             const std::function<std::string()>& call);

// Parses an answer object; throws platform::core::FormatError for a reply
// that is no JSON object.
nlohmann::json ParseAnswer(std::string_view body, std::string_view what);

// The `errcode` of a member-platform answer as text ("0" = success); throws
// platform::core::FormatError when it has none.
std::string WshErrcode(const nlohmann::json& answer);
// A field as text (numbers written plainly, "" when absent).
std::string FieldText(const nlohmann::json& answer, std::string_view name);

}  // namespace backoffice::checkout
