#include "gateway/pay/codepay_record.h"

#include <mutex>
#include <set>
#include <utility>

#include "gateway/data/secret_keys.h"
#include "gateway/pay/settings_file_lock.h"
#include "platform/files/ini_file.h"

namespace gateway::pay {
namespace {

using gateway::data::kCodePaySection;
using platform::core::MutexLock;
using platform::files::IniFile;

// The codes being charged now, each with its settings file (known by the
// file's one lock, the same for every spelling of its path).
using ClaimKey = std::pair<const void*, std::string>;
std::mutex& ClaimsLock() {
  static std::mutex lock;
  return lock;
}
std::set<ClaimKey>& Claims() {
  static std::set<ClaimKey> claims;
  return claims;
}

}  // namespace

std::string EntryOrderId(std::string_view entry) {
  if (entry == kPaying || entry.starts_with(kUnconfirmed)) return "";
  if (entry.starts_with(kPaid)) entry.remove_prefix(kPaid.size());
  return std::string(entry);
}

CodePayRecord::CodePayRecord(std::filesystem::path ini_file)
    : ini_file_(std::move(ini_file)) {}

std::string CodePayRecord::Read(std::string_view code) const {
  MutexLock lock(SettingsFileLock(ini_file_));
  return IniFile(ini_file_).ReadString(kCodePaySection, code, "");
}

// The record holds customers' whole payment codes: the settings file is its
// owner's alone.
void CodePayRecord::Write(std::string_view code, std::string_view value) {
  if (value.empty()) {
    Erase(code);
    return;
  }
  MutexLock lock(SettingsFileLock(ini_file_));
  IniFile ini(ini_file_);
  ini.MakePrivate();
  ini.WriteString(kCodePaySection, code, value);
}

void CodePayRecord::Erase(std::string_view code) {
  MutexLock lock(SettingsFileLock(ini_file_));
  IniFile ini(ini_file_);
  if (ini.ValueExists(kCodePaySection, code)) {
    ini.DeleteKey(kCodePaySection, code);
  }
}

void CodePayRecord::EraseHolding(std::string_view pay_id) {
  MutexLock lock(SettingsFileLock(ini_file_));
  IniFile ini(ini_file_);
  ini.MakePrivate();
  for (const auto& [code, value] : ini.ReadSectionValues(kCodePaySection)) {
    if (!pay_id.empty() && EntryOrderId(value) == pay_id) {
      ini.DeleteKey(kCodePaySection, code);
    }
  }
}

void CodePayRecord::EraseResolved() {
  MutexLock lock(SettingsFileLock(ini_file_));
  IniFile ini(ini_file_);
  ini.MakePrivate();
  bool any_left = false;
  for (const auto& [code, value] : ini.ReadSectionValues(kCodePaySection)) {
    if (value.empty() || value == kPaying || value.starts_with(kPaid)) {
      ini.DeleteKey(kCodePaySection, code);
    } else {
      any_left = true;
    }
  }
  if (!any_left) ini.EraseSection(kCodePaySection);
}

void CodePayRecord::EraseAll() {
  MutexLock lock(SettingsFileLock(ini_file_));
  IniFile(ini_file_).EraseSection(kCodePaySection);
}

CodePayClaim::CodePayClaim(const std::filesystem::path& ini_file,
                           std::string_view code)
    : file_(&SettingsFileLock(ini_file)), code_(code) {
  std::lock_guard<std::mutex> lock(ClaimsLock());
  claimed_ = Claims().insert({file_, code_}).second;
}

CodePayClaim::~CodePayClaim() {
  if (!claimed_) return;
  std::lock_guard<std::mutex> lock(ClaimsLock());
  Claims().erase({file_, code_});
}

}  // namespace gateway::pay
