#include "gateway/pay/codepay_record.h"

#include <algorithm>
#include <charconv>
#include <mutex>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "gateway/data/secret_keys.h"
#include "gateway/pay/codepay_use.h"
#include "gateway/pay/pay_code.h"
#include "gateway/pay/pay_time.h"
#include "gateway/pay/settings_file_lock.h"
#include "platform/core/error.h"
#include "platform/files/ini_file.h"
#include "platform/text/control_bytes.h"
#include "platform/text/trim.h"

namespace gateway::pay {
namespace {

using gateway::data::kCodePaySection;
using platform::files::IniFile;
using TimePoint = CodePayTime;

// When a payment was made or a wait began, as an entry writes it: local
// time to the second.
constexpr char kEntryTimeFormat[] = "%Y%m%d%H%M%S";

std::string EntryTimeText(TimePoint when) {
  return TimeText(when, kEntryTimeFormat);
}

// The local time of a text in kEntryTimeFormat; nullopt for any other text.
std::optional<TimePoint> EntryTimeOf(std::string_view text) {
  return LocalTimeOf(text);
}

// A value and, when it ends in a blank and a time of kEntryTimeFormat, that
// time.
struct TimedValue {
  std::string_view head;
  std::optional<TimePoint> when;
};

TimedValue SplitTime(std::string_view value) {
  const std::size_t blank = value.rfind(' ');
  if (blank != std::string_view::npos) {
    if (const auto when = EntryTimeOf(value.substr(blank + 1))) {
      return {value.substr(0, blank), when};
    }
  }
  return {value, std::nullopt};
}

std::string PaidEntryText(std::string_view order_id, TimePoint paid_at) {
  return std::string(kPaid) + std::string(order_id) + " " +
         EntryTimeText(paid_at);
}

// A paid entry's order id and, when written with it, the time it was paid.
std::optional<TimedValue> ReadPaidEntry(std::string_view entry) {
  if (!entry.starts_with(kPaid)) return std::nullopt;
  return SplitTime(entry.substr(kPaid.size()));
}

// Whether `entry` is a payment past keeping at `now`: made kPaidEntryLife or
// more before, or dated as far ahead, which only a clock set back gives.
bool IsOutlivedPayment(std::string_view entry, TimePoint now) {
  const std::optional<TimedValue> paid = ReadPaidEntry(entry);
  if (!paid || !paid->when) return false;
  return *paid->when + kPaidEntryLife <= now ||
         now + kPaidEntryLife <= *paid->when;
}

// The bill at the end of an entry: "|<fen>|<desk>", then "|<bill>|<wallet>"
// when either is known.
constexpr char kBillMark = '|';

std::string BillText(const std::optional<CodePayBill>& bill) {
  if (!bill) return "";
  std::string text =
      kBillMark + std::to_string(bill->fen) + kBillMark + bill->desk;
  if (!bill->bill.empty() || !bill->pay_type.empty()) {
    text += kBillMark + bill->bill + kBillMark + bill->pay_type;
  }
  return text;
}

// The next field of `rest` up to kBillMark (all of it without one); `rest`
// keeps what follows the mark.
std::string_view TakeField(std::string_view& rest) {
  const std::size_t mark = rest.find(kBillMark);
  const std::string_view field = rest.substr(0, mark);
  rest = mark == std::string_view::npos ? std::string_view()
                                        : rest.substr(mark + 1);
  return field;
}

// A stored entry as its value and its bill; one without a readable bill is
// all value.
BilledEntry SplitBill(std::string_view stored) {
  const std::size_t mark = stored.find(kBillMark);
  if (mark == std::string_view::npos) return {std::string(stored), {}};
  std::string_view rest = stored.substr(mark + 1);
  const std::string_view fen_text = TakeField(rest);
  std::int32_t fen = 0;
  const char* end = fen_text.data() + fen_text.size();
  const auto [stop, error] = std::from_chars(fen_text.data(), end, fen);
  if (fen_text.empty() || error != std::errc() || stop != end) {
    return {std::string(stored), {}};
  }
  CodePayBill bill;
  bill.fen = fen;
  bill.desk = std::string(TakeField(rest));
  bill.bill = std::string(TakeField(rest));
  bill.pay_type = std::string(rest);
  return {std::string(stored.substr(0, mark)), std::move(bill)};
}

// A field of an entry's bill as the settings file gives it back: no control
// bytes, no blanks at its ends, and no mark of its own.
std::string BillField(std::string_view text) {
  std::string field = platform::text::BlankControlBytes(text);
  std::replace(field.begin(), field.end(), kBillMark, ' ');
  return std::string(platform::text::TrimSpaceControlsAndDel(field));
}

// The bill a charge was for: its reference, or its desk without one.
const std::string& BillReference(const CodePayBill& bill) {
  return bill.bill.empty() ? bill.desk : bill.bill;
}

// The settlements' claims on payments an earlier build kept in the settings
// file: "<order id>=<bill>|<time used>". Read until the next start moves
// them into the claims file (codepay_use.h).
constexpr std::string_view kUsedSection = "CODEPAYUSE";

struct SectionClaim {
  std::string bill;
  std::optional<TimePoint> used_at;
};

SectionClaim ReadClaim(std::string_view value) {
  const std::size_t mark = value.rfind(kBillMark);
  if (mark == std::string_view::npos) return {std::string(value), {}};
  return {std::string(value.substr(0, mark)),
          EntryTimeOf(value.substr(mark + 1))};
}

bool HoldsUnknownCharge(const IniFile& ini) {
  for (const auto& [code, stored] : ini.ReadSectionValues(kCodePaySection)) {
    if (SplitBill(stored).value.starts_with(kUnconfirmed)) return true;
  }
  return false;
}

// Moves the claims of an earlier build's section into `claims_file`, dated
// `now` when they carry no time, and removes the section.
void MoveSectionClaims(IniFile& ini, const std::filesystem::path& claims_file,
                       TimePoint now) {
  const std::vector<std::pair<std::string, std::string>> claims =
      ini.ReadSectionValues(kUsedSection);
  if (claims.empty()) return;
  std::vector<UsedClaim> moved;
  for (const auto& [order_id, value] : claims) {
    SectionClaim claim = ReadClaim(value);
    moved.push_back(
        {order_id, std::move(claim.bill), claim.used_at.value_or(now)});
  }
  (void)AppendUsedClaims(claims_file, moved);
  ini.EraseSection(kUsedSection);
}

// Removes the entries of `ini` that name the order `pay_id`.
void EraseEntriesNaming(IniFile& ini, std::string_view pay_id) {
  std::vector<std::string> holding;
  for (auto& [code, value] : ini.ReadSectionValues(kCodePaySection)) {
    if (!pay_id.empty() && EntryOrderId(SplitBill(value).value) == pay_id) {
      holding.push_back(std::move(code));
    }
  }
  ini.DeleteKeys(kCodePaySection, holding);
}

// Who in `ini` and the claims file `claims_file` holds the order
// `order_id`, other than `code` (HolderOf).
std::optional<std::string> HolderIn(const IniFile& ini,
                                    const std::filesystem::path& claims_file,
                                    std::string_view order_id,
                                    std::string_view code) {
  if (order_id.empty()) return std::nullopt;
  for (const auto& [other, stored] : ini.ReadSectionValues(kCodePaySection)) {
    if (other == code) continue;
    const BilledEntry entry = SplitBill(stored);
    if (EntryOrderId(entry.value) != order_id) continue;
    std::string holder = "付款码 " + MaskedPayCode(other) + " 的记录";
    if (entry.bill) {
      holder += " (台号 " + entry.bill->desk +
                (entry.bill->bill.empty() ? "" : ", 账单 " + entry.bill->bill) +
                ")";
    }
    return holder;
  }
  if (const std::optional<std::string> bill =
          UsedClaimBill(claims_file, order_id)) {
    return "账单 " + *bill + " 的结账";
  }
  const std::string claim = ini.ReadString(kUsedSection, order_id, "");
  if (!claim.empty()) return "账单 " + ReadClaim(claim).bill + " 的结账";
  return std::nullopt;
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

std::string WaitingEntry(std::string_view order_id, CodePayTime since) {
  return std::string(order_id) + " " + EntryTimeText(since);
}

std::string UnconfirmedEntry(std::string_view number,
                             std::string_view sent_at) {
  std::string entry = std::string(kUnconfirmed) + std::string(number);
  if (!sent_at.empty()) entry += " " + std::string(sent_at);
  return entry;
}

std::string EntryOrderId(std::string_view entry) {
  if (entry == kPaying || entry.starts_with(kUnconfirmed)) return "";
  if (const auto paid = ReadPaidEntry(entry)) {
    return std::string(paid->head);
  }
  return std::string(SplitTime(entry).head);
}

std::optional<CodePayTime> WaitingSince(std::string_view entry) {
  if (EntryOrderId(entry).empty() || entry.starts_with(kPaid)) {
    return std::nullopt;
  }
  return SplitTime(entry).when;
}

std::optional<UnconfirmedCharge> ReadUnconfirmed(std::string_view entry) {
  if (!entry.starts_with(kUnconfirmed)) return std::nullopt;
  entry.remove_prefix(kUnconfirmed.size());
  const std::size_t blank = entry.find(' ');
  if (blank == std::string_view::npos)
    return UnconfirmedCharge{std::string(entry), ""};
  return UnconfirmedCharge{std::string(entry.substr(0, blank)),
                           std::string(entry.substr(blank + 1))};
}

CodePayRecord::CodePayRecord(std::filesystem::path ini_file)
    : ini_file_(std::move(ini_file)) {}

void CodePayRecord::ChargeFor(CodePayBill bill) {
  bill.desk = BillField(bill.desk);
  bill.bill = BillField(bill.bill);
  bill.pay_type = BillField(bill.pay_type);
  bill_ = std::move(bill);
}

bool CodePayRecord::ForAnotherBill(const BilledEntry& entry) const {
  if (!entry.bill || !bill_) return false;
  return entry.bill->fen != bill_->fen ||
         BillReference(*entry.bill) != BillReference(*bill_);
}

BilledEntry CodePayRecord::ReadEntry(std::string_view code) const {
  const SettingsFileGuard lock(ini_file_);
  return SplitBill(IniFile(ini_file_).ReadString(kCodePaySection, code, ""));
}

BilledEntry CodePayRecord::ReadCurrentEntry(std::string_view code,
                                            CodePayTime now) {
  const SettingsFileGuard lock(ini_file_);
  IniFile ini(ini_file_);
  BilledEntry entry = SplitBill(ini.ReadString(kCodePaySection, code, ""));
  if (IsOutlivedPayment(entry.value, now)) {
    Soft([&] {
      ini.MakePrivate();
      ini.DeleteKey(kCodePaySection, code);
    });
    return {};
  }
  return entry;
}

std::string CodePayRecord::Read(std::string_view code) const {
  return ReadEntry(code).value;
}

std::vector<std::pair<std::string, BilledEntry>> CodePayRecord::ReadAll()
    const {
  const SettingsFileGuard lock(ini_file_);
  std::vector<std::pair<std::string, BilledEntry>> entries;
  for (auto& [code, stored] :
       IniFile(ini_file_).ReadSectionValues(kCodePaySection)) {
    entries.emplace_back(std::move(code), SplitBill(stored));
  }
  return entries;
}

std::string CodePayRecord::WithBill(std::string_view value) const {
  return std::string(value) + BillText(bill_);
}

void CodePayRecord::OnWriteFailure(
    std::function<void(const std::exception&)> failed) {
  write_failed_ = std::move(failed);
}

void CodePayRecord::Soft(const std::function<void()>& write) {
  if (!write_failed_) {
    write();
    return;
  }
  try {
    write();
  } catch (const platform::core::IoError& error) {
    write_failed_(error);
  }
}

// The record holds customers' whole payment codes: the settings file is its
// owner's alone.
void CodePayRecord::WriteSent(std::string_view code, std::string_view number,
                              std::string_view sent_at) {
  const SettingsFileGuard lock(ini_file_);
  IniFile ini(ini_file_);
  ini.MakePrivate();
  ini.WriteString(kCodePaySection, code,
                  WithBill(UnconfirmedEntry(number, sent_at)));
}

void CodePayRecord::Write(std::string_view code, std::string_view value) {
  if (value.empty()) {
    Erase(code);
    return;
  }
  Soft([&] {
    const SettingsFileGuard lock(ini_file_);
    IniFile ini(ini_file_);
    ini.MakePrivate();
    ini.WriteString(kCodePaySection, code, WithBill(value));
  });
}

void CodePayRecord::WritePaid(std::string_view code, std::string_view order_id,
                              TimePoint paid_at) {
  Soft([&] {
    const SettingsFileGuard lock(ini_file_);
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
  });
}

void CodePayRecord::Erase(std::string_view code) {
  Soft([&] {
    const SettingsFileGuard lock(ini_file_);
    IniFile ini(ini_file_);
    if (ini.ValueExists(kCodePaySection, code)) {
      ini.DeleteKey(kCodePaySection, code);
    }
  });
}

void CodePayRecord::EraseHolding(std::string_view pay_id) {
  Soft([&] {
    const SettingsFileGuard lock(ini_file_);
    IniFile ini(ini_file_);
    ini.MakePrivate();
    EraseEntriesNaming(ini, pay_id);
  });
}

void CodePayRecord::EndUsed(std::string_view order_id, std::string_view bill,
                            CodePayTime now) {
  if (order_id.empty()) return;
  Soft([&] {
    const SettingsFileGuard lock(ini_file_);
    IniFile ini(ini_file_);
    ini.MakePrivate();
    EraseEntriesNaming(ini, order_id);
    const std::filesystem::path claims = UsedClaimsFile(ini_file_);
    if (AppendUsedClaims(claims, {{std::string(order_id), BillField(bill),
                                   now}}) > kUsedClaimsCompactBytes) {
      CompactUsedClaims(claims, now, HoldsUnknownCharge(ini));
    }
  });
}

std::optional<std::string> CodePayRecord::HolderOf(
    std::string_view order_id, std::string_view code) const {
  const SettingsFileGuard lock(ini_file_);
  return HolderIn(IniFile(ini_file_), UsedClaimsFile(ini_file_), order_id,
                  code);
}

Resolution CodePayRecord::ResolveUnconfirmed(
    std::string_view code, const std::optional<std::string>& order_id,
    CodePayTime now, const std::optional<BilledEntry>& expected) {
  const SettingsFileGuard lock(ini_file_);
  IniFile ini(ini_file_);
  if (!ini.ValueExists(kCodePaySection, code)) return Resolution::kNoEntry;
  const BilledEntry entry =
      SplitBill(ini.ReadString(kCodePaySection, code, ""));
  if (!entry.value.starts_with(kUnconfirmed)) {
    return Resolution::kNotUnconfirmed;
  }
  if (expected &&
      (expected->value != entry.value || expected->bill != entry.bill)) {
    return Resolution::kChanged;
  }
  if (order_id && HolderIn(ini, UsedClaimsFile(ini_file_), *order_id, code)) {
    return Resolution::kHeldElsewhere;
  }
  ini.MakePrivate();
  if (order_id) {
    ini.WriteString(kCodePaySection, code,
                    PaidEntryText(*order_id, now) + BillText(entry.bill));
  } else {
    ini.DeleteKey(kCodePaySection, code);
  }
  return Resolution::kResolved;
}

void CodePayRecord::EraseResolved(TimePoint now) {
  const SettingsFileGuard lock(ini_file_);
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
    if (const auto paid = ReadPaidEntry(value); paid && !paid->when) {
      ini.WriteString(kCodePaySection, code,
                      PaidEntryText(paid->head, now) + BillText(entry.bill));
    }
    any_left = true;
  }
  if (any_left) {
    ini.DeleteKeys(kCodePaySection, resolved);
  } else {
    ini.EraseSection(kCodePaySection);
  }
  // While a charge of unknown outcome is kept, it may be resolved as any
  // payment: every claim stays.
  const std::filesystem::path claims = UsedClaimsFile(ini_file_);
  MoveSectionClaims(ini, claims, now);
  CompactUsedClaims(claims, now, HoldsUnknownCharge(ini));
}

void CodePayRecord::EraseAll() {
  const SettingsFileGuard lock(ini_file_);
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
