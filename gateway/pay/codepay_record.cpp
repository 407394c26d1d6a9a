#include "gateway/pay/codepay_record.h"

#include <utility>

#include "gateway/data/secret_keys.h"
#include "gateway/pay/settings_file_lock.h"
#include "platform/files/ini_file.h"

namespace gateway::pay {

using gateway::data::kCodePaySection;
using platform::core::MutexLock;
using platform::files::IniFile;

CodePayRecord::CodePayRecord(std::filesystem::path ini_file)
    : ini_file_(std::move(ini_file)) {}

std::string CodePayRecord::Read(std::string_view code) const {
  MutexLock lock(SettingsFileLock(ini_file_));
  return IniFile(ini_file_).ReadString(kCodePaySection, code, "");
}

void CodePayRecord::Write(std::string_view code, std::string_view value) {
  MutexLock lock(SettingsFileLock(ini_file_));
  IniFile(ini_file_).WriteString(kCodePaySection, code, value);
}

void CodePayRecord::Erase(std::string_view code) {
  MutexLock lock(SettingsFileLock(ini_file_));
  IniFile(ini_file_).DeleteKey(kCodePaySection, code);
}

void CodePayRecord::EraseHolding(std::string_view pay_id) {
  MutexLock lock(SettingsFileLock(ini_file_));
  IniFile ini(ini_file_);
  for (const auto& [code, value] : ini.ReadSectionValues(kCodePaySection)) {
    if (value == pay_id) ini.DeleteKey(kCodePaySection, code);
  }
}

void CodePayRecord::EraseAll() {
  MutexLock lock(SettingsFileLock(ini_file_));
  IniFile(ini_file_).EraseSection(kCodePaySection);
}

}  // namespace gateway::pay
