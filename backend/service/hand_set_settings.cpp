#include "backend/service/hand_set_settings.h"

#include <algorithm>
#include <exception>
#include <optional>
#include <system_error>

#include "backend/service/startup_error.h"
#include "platform/core/error.h"
#include "platform/db/connection_string.h"
#include "platform/files/app_dir.h"
#include "platform/files/ini_file.h"
#include "platform/files/site_settings.h"
#include "platform/secret/secret_box.h"
#include "platform/text/ascii_case.h"

namespace backend {

namespace {

namespace fs = std::filesystem;
using platform::secret::SecretBox;

constexpr std::string_view kSection = platform::files::kSiteSection;

// A key file that is there must hold a key: a new one would not open what it
// protected, so the start ends naming it (and the file that holds a password
// in the clear, `clear_in`, when there is one).
void OpenKeyFileThatIsThere(const fs::path& key_file,
                            const std::string& clear_in,
                            std::optional<SecretBox>& box) {
  std::error_code error;
  if (!fs::exists(key_file, error) && !error) return;
  try {
    box.emplace(key_file);
  } catch (const platform::secret::SecretError& problem) {
    const std::string key = key_file.string();
    throw StartupError(
        "密钥文件 " + key + " 无法使用, 数据库密码无法解密或保护" +
            (clear_in.empty() ? "" : "; " + clear_in + " 中的密码仍为明文"),
        "the key file " + key +
            " cannot be used: the database password can be neither "
            "decrypted nor protected" +
            (clear_in.empty()
                 ? ""
                 : "; the password stays in the clear in " + clear_in),
        problem.what());
  }
}

// Psd stored protected, and with `conn_string` the ConnString without its
// password. A key is made when there is none (this is what it is for); when
// that or the rewrite fails the clear value is still used, and PsdNotice says
// that it stays in the clear.
void StorePsdProtected(platform::files::IniFile& ini, const fs::path& ini_file,
                       const fs::path& key_file, std::optional<SecretBox>& box,
                       bool conn_string, HandSetSettings& settings) {
  try {
    if (!box) box.emplace(key_file);
    platform::secret::WriteSecret(ini, kSection, "Psd", settings.Psd, *box);
    if (conn_string) {
      ini.WriteString(kSection, "ConnString", settings.ConnString);
    }
  } catch (const std::exception& problem) {
    const std::string file = ini_file.string();
    settings.PsdNotice =
        file + " 中的数据库密码仍为明文 (无法改写: " + problem.what() +
        ") / the database password stays " + "in the clear in " + file +
        " (it cannot be rewritten: " + problem.what() + ")";
  }
}

// The stored Psd opened; a protected value that does not open ends the start,
// naming the key file (no new key is made for it).
std::string OpenPsd(const std::string& stored, const fs::path& ini_file,
                    const fs::path& key_file,
                    const std::optional<SecretBox>& box) {
  const std::string file = ini_file.string();
  const std::string key = key_file.string();
  if (!box) {
    throw StartupError("Psd 无法解密: 密钥文件 " + key + " 不存在 (" + file +
                           "; 请从备份恢复密钥文件, 或重新填写密码)",
                       "Psd in " + file +
                           " cannot be decrypted: the key file " + key +
                           " is missing (restore it from the backup, or write "
                           "the password anew)");
  }
  try {
    return box->Unprotect(stored);
  } catch (const platform::secret::SecretError&) {
    throw StartupError(
        "Psd 无法解密: 密钥文件 " + key + " 不是保存它时的密钥, 或值已损坏 (" +
            file + ")",
        "Psd in " + file + " cannot be decrypted: the key file " + key +
            " is not the key it was stored with, or the value is damaged");
  }
}

// A password written into ConnString (`spec`) in the clear becomes Psd,
// stored protected, and the string is written back without it.
void TakePasswordOutOfConnString(platform::files::IniFile& ini,
                                 const fs::path& ini_file,
                                 const fs::path& key_file,
                                 platform::db::ConnectionSpec spec,
                                 std::optional<SecretBox>& box,
                                 HandSetSettings& settings) {
  settings.Psd = std::move(spec.password);
  spec.password.clear();
  settings.ConnString = platform::db::FormatConnectionString(spec);
  StorePsdProtected(ini, ini_file, key_file, box, /*conn_string=*/true,
                    settings);
}

}  // namespace

HandSetSettings ReadHandSetSettings(const std::filesystem::path& ini_file,
                                    const std::filesystem::path& key_file) {
  platform::files::IniFile ini(ini_file);
  HandSetSettings settings;
  settings.ServerName =
      ini.ReadString(kSection, "ServerName", settings.ServerName);
  settings.UserID = ini.ReadString(kSection, "UserID", settings.UserID);
  settings.ZqName = ini.ReadString(kSection, "ZqName", settings.ZqName);
  settings.AutoRun = ini.ReadBool(kSection, "AutoRun", settings.AutoRun);
  settings.AutoUpdateDishs =
      ini.ReadBool(kSection, "AutoUpdateDishs", settings.AutoUpdateDishs);
  settings.ShowVipPrice =
      ini.ReadBool(kSection, "ShowVipPrice", settings.ShowVipPrice);
  settings.StartWait =
      std::max(0, ini.ReadInteger(kSection, "StartWait", settings.StartWait));
  settings.LogKeepDays = std::max(
      0, ini.ReadInteger(kSection, "LogKeepDays", settings.LogKeepDays));
  const std::string stored = ini.ReadString(kSection, "Psd", "");
  settings.ConnString = ini.ReadString(kSection, "ConnString", "");
  auto spec = platform::db::ParseConnectionString(settings.ConnString);
  const bool conn_password = spec && !spec.value().password.empty();
  const bool clear = conn_password || (!stored.empty() &&
                                       !platform::secret::IsProtected(stored));
  std::optional<SecretBox> box;
  OpenKeyFileThatIsThere(key_file, clear ? ini_file.string() : "", box);
  if (platform::secret::IsProtected(stored)) {
    settings.Psd = OpenPsd(stored, ini_file, key_file, box);
  } else if (!stored.empty()) {
    settings.Psd = stored;
    StorePsdProtected(ini, ini_file, key_file, box, /*conn_string=*/false,
                      settings);
  }
  if (conn_password) {
    TakePasswordOutOfConnString(ini, ini_file, key_file,
                                std::move(spec).value(), box, settings);
  }
  settings.TwoWayNotice = platform::files::TwoWayNote(ini);
  return settings;
}

void CheckHandSetIni(const std::filesystem::path& ini_file) {
  const std::string name = ini_file.string();
  std::error_code error;
  if (!std::filesystem::exists(ini_file, error)) {
    throw StartupError("设置文件 " + name + " 不存在",
                       "the settings file " + name + " is missing");
  }
  std::optional<platform::files::IniFile> ini;
  try {
    ini.emplace(ini_file);
  } catch (const std::exception& problem) {
    throw StartupError("设置文件 " + name + " 无法读取",
                       "the settings file " + name + " cannot be read",
                       problem.what());
  }
  if (!ini->SectionExists(kSection)) {
    throw StartupError(
        "设置文件 " + name + " 中没有 [HandSetInfo] 一节",
        "the settings file " + name + " has no [HandSetInfo] section");
  }
}

std::filesystem::path GatewayProgram(const std::filesystem::path& app_dir,
                                     const std::string& zq_name) {
  // A plain file name of the folder itself: no folder part, no "..", no
  // control bytes.
  const bool plain = !zq_name.empty() && zq_name != "." && zq_name != ".." &&
                     std::none_of(zq_name.begin(), zq_name.end(), [](char c) {
                       return c == '/' || c == '\\' ||
                              static_cast<unsigned char>(c) < 0x20 || c == 0x7F;
                     });
  if (!plain) {
    throw platform::core::IoError("ZqName " + zq_name +
                                  ": 不是程序目录中的文件名 / not a plain file "
                                  "name of the program folder");
  }
  std::string name = zq_name;
  if (name.size() > 4 &&
      platform::text::EndsWithIgnoringAsciiCase(name, ".EXE")) {
    name.resize(name.size() - 4);
  }
  auto path = platform::files::ResolvePath(app_dir, name);
  if (!path) {
    throw platform::core::IoError("ZqName " + zq_name + ": " + path.reason());
  }
  return path.value();
}

}  // namespace backend
