#include "backend/service/hand_set_settings.h"

#include <algorithm>
#include <exception>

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
  if (ini.ValueExists(kSection, "Psd")) {
    try {
      const platform::secret::SecretBox box(key_file);
      settings.Psd =
          platform::secret::ReadSecret(ini, kSection, "Psd", "", box);
    } catch (const platform::secret::SecretError&) {
      // A value that does not open is taken as a plain password.
      settings.Psd = ini.ReadString(kSection, "Psd", "");
    }
  }
  settings.ConnString = ini.ReadString(kSection, "ConnString", "");
  TakePasswordOutOfConnString(ini, key_file, settings);
  return settings;
}

std::filesystem::path GatewayProgram(const std::filesystem::path& app_dir,
                                     const std::string& zq_name) {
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
