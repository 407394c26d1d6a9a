/*
 * Protects the clear secrets of a settings file in two steps. It first collects every non-empty,
 * unprotected secret from all sections but the code-payment one. It then writes them back one at a
 * time through a single SecretBox. The first exception ends the writes at the setting where it
 * occurred. The returned day-log line lists the protected keys and the keys still in the clear,
 * split at that point.
 */
#include "gateway/data/secret_settings.h"

#include <exception>
#include <span>
#include <utility>
#include <vector>

#include "gateway/data/secret_keys.h"
#include "platform/files/ini_file.h"
#include "platform/secret/secret_box.h"
#include "platform/text/ascii_case.h"

namespace gateway::data {
namespace {

struct ClearSetting {
  std::string section;
  std::string key;
  std::string value;
};

// "[S] A, B" for the day log.
std::string Names(std::span<const ClearSetting> settings) {
  // Starts a new bracket only when the section differs from the previous setting's. For example,
  // KESTRIM/AliShopKey, KESTRIM/wxshopkey, pay/UpayPasswd gives "[KESTRIM] AliShopKey, wxshopkey;
  // [pay] UpayPasswd".
  std::string names;
  const std::string* section = nullptr;
  for (const ClearSetting& setting : settings) {
    if (section != nullptr && setting.section == *section) {
      names += ", ";
    } else {
      if (section != nullptr) names += "; ";
      section = &setting.section;
      names += "[" + setting.section + "] ";
    }
    names += setting.key;
  }
  return names;
}

}  // namespace

std::string ProtectSecretSettings(platform::files::IniFile& ini) {
  std::vector<ClearSetting> clear;
  for (const std::string& section : ini.ReadSections()) {
    if (platform::text::EqualsIgnoringAsciiCase(section, kCodePaySection)) {
      continue;
    }
    for (auto& [key, value] : ini.ReadSectionValues(section)) {
      // Empty and already protected values are skipped, so a second run over the same file finds
      // nothing and returns "".
      if (IsSecretSettingKey(key) && !value.empty() &&
          !platform::secret::IsProtected(value)) {
        clear.push_back({section, key, std::move(value)});
      }
    }
  }
  if (clear.empty()) return "";
  const std::span<const ClearSetting> all(clear);
  std::size_t done = 0;
  std::string failure;
  try {
    // The box is built inside the try. If building it throws, done stays 0 and every collected key
    // is reported as still in the clear.
    const platform::secret::SecretBox box;
    for (; done < clear.size(); ++done) {
      const ClearSetting& setting = clear[done];
      platform::secret::WriteSecret(ini, setting.section, setting.key,
                                    setting.value, box);
    }
  } catch (const std::exception& error) {
    failure = error.what();
  }
  std::string line = ini.path().filename().string() + " ";
  // `done` counts the writes that finished, so first(done) and subspan(done) split the keys
  // without overlap.
  if (done > 0) line += Names(all.first(done)) + ": 已加密保存";
  if (!failure.empty()) {
    if (done > 0) line += "; ";
    line += Names(all.subspan(done)) + ": 仍未加密(" + failure + ")";
  }
  return line;
}

}  // namespace gateway::data
