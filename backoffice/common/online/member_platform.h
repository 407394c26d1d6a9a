// Requests to the online member platform (微生活): an HTTPS POST of a form
// with `req` (a JSON text written by the JSON library), `appid`, `v` "1.0",
// `ts`, `sig` and `fmt` "JSON"; `sig` is the MD5 (lower-case hex) of
// "cno=..&appid=..&appkey=..&v=1.0&ts=.." over the raw values, and the key
// itself is never sent. The server's certificate is always verified. The
// caller's thread; one HttpClient per thread.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/core/clock.h"
#include "platform/db/connection.h"
#include "platform/db/date_time.h"
#include "platform/net/http_client.h"

namespace backoffice::common {

// The shop's account at the platform and its price rules.
struct MemberPlatformAccount {
  std::string BaseUrl;  // "https://..", no "/" at the end
  std::string ApiID;
  std::string ApiKey;  // signs only; never logged or sent
  bool UseVipPrice = false;
  bool AllUseVipPrice = false;
  platform::net::HttpOptions http;
};

// The account, or the refusal to show (`caption` "提示信息." or "错误信息").
struct MemberPlatformSetup {
  std::optional<MemberPlatformAccount> account;
  std::string refusal;
  std::string_view caption;
};

// With LocalSysInfo.ini [WshApi] UseLocalSet the account comes from that
// section (https, ApiID, ApiKey kept protected: a clear key is written back
// protected; UseVipPrice, AllUseVipPrice); else from H_S_VipInf ID 1
// (LocalAddr, apiID, apiKey, UseVipPrice, AllUseVipPrice when the table has
// it). The client's ConnectTimeout, Timeout (30000 ms) and CaFile are read
// from [WshApi] either way. Never throws: a missing file, key or row, and a
// database error, are refusals.
MemberPlatformSetup ReadMemberPlatformAccount(
    const std::filesystem::path& app_dir, platform::db::Connection& conn);

// The `ts` of a request: whole seconds from 1970-01-01 00:00 to `now` (the
// server's local time, taken as it stands), as decimal text.
std::string MemberPlatformTimestamp(platform::db::DateTime now);

// The `sig` of a request for member code `cno`.
std::string MemberPlatformSig(std::string_view cno, std::string_view app_id,
                              std::string_view app_key, std::string_view ts);

// The fields of a request for `cno` in their order (req, appid, v, ts, sig,
// fmt).
platform::net::FormFields MemberPlatformFields(
    const MemberPlatformAccount& account, std::string_view cno,
    std::string_view ts);

// The answer of request `path` ("/user/account"): up to 3 attempts with the
// same fields, until the first non-empty answer or once 40 s have passed
// since the first (on `clock`'s monotonic time). nullopt when none came;
// `last_error` then holds the last failure in the words a cashier reads.
std::optional<std::string> MemberPlatformPost(
    platform::net::HttpClient& client, const MemberPlatformAccount& account,
    std::string_view path, const platform::net::FormFields& fields,
    std::string& last_error,
    const platform::core::Clock& clock =
        platform::core::SystemClock::Instance());

}  // namespace backoffice::common
