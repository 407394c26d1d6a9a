/*
 * Builds and sends member platform requests. ReadMemberPlatformAccount picks the account from the
 * settings file or the database and turns every failure into a refusal with its caption. A caller
 * then makes ts with MemberPlatformTimestamp and the form with MemberPlatformFields, which signs
 * through MemberPlatformSig. It posts the form with MemberPlatformPost, which retries within a
 * time window and reports the last failure as text.
 */
#include "backoffice/common/online/member_platform.h"

#include <nlohmann/json.hpp>

#include "backoffice/common/crypto/md5.h"
#include "backoffice/common/host/error_text.h"
#include "platform/files/app_dir.h"
#include "platform/files/ini_file.h"
#include "platform/net/http_settings.h"
#include "platform/secret/secret_box.h"
#include "platform/text/trim.h"

namespace backoffice::common {
namespace {

constexpr std::string_view kSection = "WshApi";
constexpr std::string_view kInfoCaption = "提示信息.";
constexpr std::string_view kErrorCaption = "错误信息";
// Together with kAttemptWindow: at most three posts, and none is started once 40 s have passed
// since the first began.
constexpr int kAttempts = 3;
constexpr std::chrono::milliseconds kAttemptWindow{40000};
constexpr std::chrono::milliseconds kReadTimeout{30000};

std::string Trimmed(std::string_view text) {
  return std::string(platform::text::TrimSpaces(text));
}

std::string WithoutTrailingSlash(std::string url) {
  while (!url.empty() && url.back() == '/') url.pop_back();
  return url;
}

// False when the column is absent, null or 0, so a table without AllUseVipPrice reads as off.
bool RowFlag(const platform::db::Row& row, std::string_view column) {
  return row.Has(column) && !row.IsNull(column) && row.AsInt(column) != 0;
}

}  // namespace

MemberPlatformSetup ReadMemberPlatformAccount(
    const std::filesystem::path& app_dir, platform::db::Connection& conn) {
  MemberPlatformSetup setup;
  MemberPlatformAccount account;
  // The default that ReadHttpOptions keeps when [WshApi] has no Timeout.
  account.http.total_timeout = kReadTimeout;
  try {
    const auto file =
        platform::files::ResolvePath(app_dir, "SystemSet\\LocalSysInfo.ini");
    std::optional<platform::files::IniFile> ini;
    // A missing file leaves ini empty, which sends the account to the database path below.
    if (file) ini.emplace(*file);
    if (ini) {
      account.http = platform::net::ReadHttpOptions(
          *ini, kSection, file->parent_path(), account.http);
    }
    if (ini && ini->ReadBool(kSection, "UseLocalSet", false)) {
      account.BaseUrl = Trimmed(ini->ReadString(kSection, "https", ""));
      account.ApiID = Trimmed(ini->ReadString(kSection, "ApiID", ""));
      // The key box is built only when a key is written; with no ApiKey the key stays empty and
      // the check below refuses.
      if (ini->ValueExists(kSection, "ApiKey")) {
        const platform::secret::SecretBox box(
            platform::secret::DefaultKeyFile());
        account.ApiKey = Trimmed(
            platform::secret::ReadSecret(*ini, kSection, "ApiKey", "", box));
      }
      account.UseVipPrice = ini->ReadBool(kSection, "UseVipPrice", false);
      account.AllUseVipPrice = ini->ReadBool(kSection, "AllUseVipPrice", false);
      if (account.BaseUrl.empty() || account.ApiID.empty() ||
          account.ApiKey.empty()) {
        setup.refusal = "未设置本地微生活信息.";
        setup.caption = kInfoCaption;
        return setup;
      }
    } else {
      std::optional<platform::db::Row> row;
      // This inner catch gives database failures their own text; errors from the settings file or
      // key box reach the outer catch.
      try {
        row = conn.QueryFirst("SELECT * FROM H_S_VipInf WHERE ID = 1");
      } catch (const std::exception& error) {
        setup.refusal = std::string("打开数据失败,") + error.what();
        setup.caption = kErrorCaption;
        return setup;
      }
      if (!row) {
        setup.refusal = "未设置微生活信息.";
        setup.caption = kInfoCaption;
        return setup;
      }
      account.BaseUrl = Trimmed(row->AsText("LocalAddr"));
      account.ApiID = Trimmed(row->AsText("apiID"));
      account.ApiKey = Trimmed(row->AsText("apiKey"));
      account.UseVipPrice = RowFlag(*row, "UseVipPrice");
      account.AllUseVipPrice = RowFlag(*row, "AllUseVipPrice");
    }
  } catch (const std::exception& error) {  // the settings or key file
    setup.refusal = std::string("读取会员信息失败,") + error.what();
    setup.caption = kErrorCaption;
    return setup;
  }
  // Stripped for both sources, so the path "/user/account" joins with a single slash.
  account.BaseUrl = WithoutTrailingSlash(std::move(account.BaseUrl));
  setup.account = std::move(account);
  return setup;
}

std::string MemberPlatformTimestamp(platform::db::DateTime now) {
  const auto since_epoch = now.time_since_epoch();
  // The milliseconds are rounded below to seconds: 1500 ms gives 2, 1499 ms gives 1, and -1500 ms
  // gives -1, so halves always round toward the larger value.
  const auto millis =
      std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch)
          .count();
  // Rounded to the nearest second, half up.
  const long long seconds =
      millis >= 0 ? (millis + 500) / 1000 : -((-millis + 499) / 1000);
  return std::to_string(seconds);
}

std::string MemberPlatformSig(std::string_view cno, std::string_view app_id,
                              std::string_view app_key, std::string_view ts) {
  // The order is fixed and the values go in raw: cno "1", appid "A", key "K" and ts "5" sign
  // "cno=1&appid=A&appkey=K&v=1.0&ts=5".
  const std::string text =
      "cno=" + std::string(cno) + "&appid=" + std::string(app_id) +
      "&appkey=" + std::string(app_key) + "&v=1.0&ts=" + std::string(ts);
  return Md5DigestHex(Md5Digest(text));
}

platform::net::FormFields MemberPlatformFields(
    const MemberPlatformAccount& account, std::string_view cno,
    std::string_view ts) {
  // The JSON library writes req, so quotes or backslashes in cno are escaped.
  const nlohmann::json req = {{"cno", std::string(cno)}};
  return {{"req", req.dump()},
          {"appid", account.ApiID},
          {"v", "1.0"},
          {"ts", std::string(ts)},
          {"sig", MemberPlatformSig(cno, account.ApiID, account.ApiKey, ts)},
          {"fmt", "JSON"}};
}

std::optional<std::string> MemberPlatformPost(
    platform::net::HttpClient& client, const MemberPlatformAccount& account,
    std::string_view path, const platform::net::FormFields& fields,
    std::string& last_error, const platform::core::Clock& clock) {
  const std::string url = account.BaseUrl + std::string(path);
  // Checked on the full address before any attempt: a non-https base is refused without sending.
  if (!url.starts_with("https://")) {
    last_error =
        "会员平台地址不是 https (" + account.BaseUrl + ")";
    return std::nullopt;
  }
  const auto first = clock.Steady();
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    // The window is checked only before a retry, so a first attempt is always made; if it ends
    // after 41 s, no second follows.
    if (attempt > 0 && clock.Steady() - first >= kAttemptWindow) break;
    try {
      platform::net::HttpResponse response = client.PostForm(url, fields);
      if (response.status != 200) {
        last_error = "平台应答 HTTP " + std::to_string(response.status);
        // A non-200 status uses up an attempt, and its text becomes last_error.
        continue;
      }
      if (!response.body.empty()) return std::move(response.body);
      // An empty 200 body is a failure too and is retried like the others.
      last_error = "平台应答为空";
    } catch (const std::exception& error) {
      last_error = PlatformFailureText(error);
    }
  }
  return std::nullopt;
}

}  // namespace backoffice::common
