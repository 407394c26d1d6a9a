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
#include "platform/secret/secret_box.h"
#include "platform/text/ascii_case.h"

namespace backend {

namespace {

constexpr std::string_view kSection = "HandSetInfo";

// A password written into ConnString in the clear becomes Psd, stored
// protected, and the string is written back without it.
void TakePasswordOutOfConnString(platform::files::IniFile& ini,
                                 const std::filesystem::path& key_file,
                                 HandSetSettings& settings) {
  if (settings.ConnString.empty()) return;
  auto spec = platform::db::ParseConnectionString(settings.ConnString);
  if (!spec || spec.value().password.empty()) return;
  settings.Psd = spec.value().password;
  spec.value().password.clear();
  settings.ConnString = platform::db::FormatConnectionString(spec.value());
  try {
    const platform::secret::SecretBox box(key_file);
    platform::secret::WriteSecret(ini, kSection, "Psd", settings.Psd, box);
    ini.WriteString(kSection, "ConnString", settings.ConnString);
  } catch (const std::exception&) {
    // Not rewritten: the values read are still used for this run.
  }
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
  if (ini.ValueExists(kSection, "Psd")) {
    const std::string stored = ini.ReadString(kSection, "Psd", "");
    const bool protected_value = platform::secret::IsProtected(stored);
    std::error_code error;
    if (protected_value && !std::filesystem::exists(key_file, error)) {
      // A new key would not open it either: say so, and make none.
      settings.Psd = stored;
      settings.PsdProblem = "密钥文件 " + key_file.string() +
                            " 不存在 / the key file " + key_file.string() +
                            " is missing";
    } else {
      try {
        const platform::secret::SecretBox box(key_file);
        settings.Psd =
            platform::secret::ReadSecret(ini, kSection, "Psd", "", box);
      } catch (const platform::secret::SecretError& problem) {
        // A value that does not open is taken as a plain password.
        settings.Psd = stored;
        if (protected_value) {
          settings.PsdProblem =
              "密钥文件 " + key_file.string() +
              " 不是保存它时的密钥或值已损坏 / the key file " +
              key_file.string() +
              " is not the key it was stored with, or the value is damaged (" +
              problem.what() + ")";
        }
      }
    }
  }
  settings.ConnString = ini.ReadString(kSection, "ConnString", "");
  TakePasswordOutOfConnString(ini, key_file, settings);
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
    throw StartupError(
        "设置文件 " + name + " 无法读取: " + problem.what(),
        "the settings file " + name + " cannot be read: " + problem.what());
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
