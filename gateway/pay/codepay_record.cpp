#include "gateway/pay/codepay_record.h"

#include <time.h>

#include <charconv>
#include <mutex>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "gateway/data/secret_keys.h"
#include "gateway/pay/pay_time.h"
#include "gateway/pay/settings_file_lock.h"
#include "platform/files/ini_file.h"
#include "platform/text/control_bytes.h"
#include "platform/text/trim.h"

namespace gateway::pay {
namespace {

using gateway::data::kCodePaySection;
using platform::core::MutexLock;
using platform::files::IniFile;
using TimePoint = std::chrono::system_clock::time_point;

// When a payment was made, as its entry writes it: local time to the second.
constexpr char kPaidTimeFormat[] = "%Y%m%d%H%M%S";
constexpr std::size_t kPaidTimeDigits = 14;

std::string PaidTimeText(TimePoint when) {
  return TimeText(when, kPaidTimeFormat);
}

// The local time of a text in kPaidTimeFormat; nullopt for any other text.
std::optional<TimePoint> PaidTimeOf(std::string_view text) {
  if (text.size() != kPaidTimeDigits) return std::nullopt;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  const auto number = [&](std::size_t at, std::size_t digits) {
    return std::stoi(std::string(text.substr(at, digits)));
  };
  std::tm local{};
  local.tm_year = number(0, 4) - 1900;
  local.tm_mon = number(4, 2) - 1;
  local.tm_mday = number(6, 2);
  local.tm_hour = number(8, 2);
  local.tm_min = number(10, 2);
  local.tm_sec = number(12, 2);
  local.tm_isdst = -1;
  const std::time_t seconds = mktime(&local);
  if (seconds == -1) return std::nullopt;
  const TimePoint when = std::chrono::system_clock::from_time_t(seconds);
  // mktime carries a 13th month or a 32nd day over: no time of ours.
  if (PaidTimeText(when) != text) return std::nullopt;
  return when;
}

std::string PaidEntryText(std::string_view order_id, TimePoint paid_at) {
  return std::string(kPaid) + std::string(order_id) + " " +
         PaidTimeText(paid_at);
}

// A paid entry's order id and, when written with it, the time it was paid:
// a blank and kPaidTimeFormat at its end.
struct PaidEntry {
  std::string_view order_id;
  std::optional<TimePoint> paid_at;
};

std::optional<PaidEntry> ReadPaidEntry(std::string_view entry) {
  if (!entry.starts_with(kPaid)) return std::nullopt;
  entry.remove_prefix(kPaid.size());
  const std::size_t blank = entry.rfind(' ');
  if (blank != std::string_view::npos) {
    if (const auto paid_at = PaidTimeOf(entry.substr(blank + 1))) {
      return PaidEntry{entry.substr(0, blank), paid_at};
    }
  }
  return PaidEntry{entry, std::nullopt};
}

// Whether `entry` is a payment past keeping at `now`: made kPaidEntryLife or
// more before, or dated as far ahead, which only a clock set back gives.
bool IsOutlivedPayment(std::string_view entry, TimePoint now) {
  const std::optional<PaidEntry> paid = ReadPaidEntry(entry);
  if (!paid || !paid->paid_at) return false;
  return *paid->paid_at + kPaidEntryLife <= now ||
         now + kPaidEntryLife <= *paid->paid_at;
}

// The bill at the end of an entry: "|<fen>|<desk>".
constexpr char kBillMark = '|';

std::string BillText(const std::optional<CodePayBill>& bill) {
  if (!bill) return "";
  return kBillMark + std::to_string(bill->fen) + kBillMark + bill->desk;
}

// A stored entry as its value and its bill; one without a readable bill is
// all value.
BilledEntry SplitBill(std::string_view stored) {
  const std::size_t mark = stored.find(kBillMark);
  if (mark == std::string_view::npos) return {std::string(stored), {}};
  const std::string_view bill = stored.substr(mark + 1);
  const std::size_t desk = bill.find(kBillMark);
  if (desk == std::string_view::npos || desk == 0) {
    return {std::string(stored), {}};
  }
  std::int32_t fen = 0;
  const char* end = bill.data() + desk;
  const auto [stop, error] = std::from_chars(bill.data(), end, fen);
  if (error != std::errc() || stop != end) return {std::string(stored), {}};
  return {std::string(stored.substr(0, mark)),
          CodePayBill{std::string(bill.substr(desk + 1)), fen}};
}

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
  if (const auto paid = ReadPaidEntry(entry)) {
    return std::string(paid->order_id);
  }
  return std::string(entry);
}

CodePayRecord::CodePayRecord(std::filesystem::path ini_file)
    : ini_file_(std::move(ini_file)) {}

// The desk as the settings file gives it back: no control bytes, no blanks
// at its ends.
void CodePayRecord::ChargeFor(CodePayBill bill) {
  const std::string desk = platform::text::BlankControlBytes(bill.desk);
  bill.desk = platform::text::TrimSpaceControlsAndDel(desk);
  bill_ = std::move(bill);
}

bool CodePayRecord::ForAnotherBill(const BilledEntry& entry) const {
  return entry.bill && bill_ && *entry.bill != *bill_;
}

BilledEntry CodePayRecord::ReadEntry(std::string_view code) const {
  MutexLock lock(SettingsFileLock(ini_file_));
  return SplitBill(IniFile(ini_file_).ReadString(kCodePaySection, code, ""));
}

std::string CodePayRecord::Read(std::string_view code) const {
  return ReadEntry(code).value;
}

std::string CodePayRecord::WithBill(std::string_view value) const {
  return std::string(value) + BillText(bill_);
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
  ini.WriteString(kCodePaySection, code, WithBill(value));
}

void CodePayRecord::WritePaid(std::string_view code, std::string_view order_id,
                              TimePoint paid_at) {
  MutexLock lock(SettingsFileLock(ini_file_));
  IniFile ini(ini_file_);
  ini.MakePrivate();
  std::vector<std::string> outlived;
  for (auto& [other, value] : ini.ReadSectionValues(kCodePaySection)) {
    if (IsOutlivedPayment(SplitBill(value).value, paid_at)) {
      outlived.push_back(std::move(other));
    }
  }
  ini.DeleteKeys(kCodePaySection, outlived);
  ini.WriteString(kCodePaySection, code,
                  WithBill(PaidEntryText(order_id, paid_at)));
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
  std::vector<std::string> holding;
  for (auto& [code, value] : ini.ReadSectionValues(kCodePaySection)) {
    if (!pay_id.empty() && EntryOrderId(SplitBill(value).value) == pay_id) {
      holding.push_back(std::move(code));
    }
  }
  ini.DeleteKeys(kCodePaySection, holding);
}

void CodePayRecord::EraseResolved(TimePoint now) {
  MutexLock lock(SettingsFileLock(ini_file_));
  IniFile ini(ini_file_);
  ini.MakePrivate();
  bool any_left = false;
  std::vector<std::string> resolved;
  for (auto& [code, stored] : ini.ReadSectionValues(kCodePaySection)) {
    const BilledEntry entry = SplitBill(stored);
    const std::string& value = entry.value;
    if (value.empty() || value == kPaying || IsOutlivedPayment(value, now)) {
      resolved.push_back(std::move(code));
      continue;
    }
    // An earlier build's payment, without its time: kept from this start.
    if (const auto paid = ReadPaidEntry(value); paid && !paid->paid_at) {
      ini.WriteString(
          kCodePaySection, code,
          PaidEntryText(paid->order_id, now) + BillText(entry.bill));
    }
    any_left = true;
  }
  if (any_left) {
    ini.DeleteKeys(kCodePaySection, resolved);
  } else {
    ini.EraseSection(kCodePaySection);
  }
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
