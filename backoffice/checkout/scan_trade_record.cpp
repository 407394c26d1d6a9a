/*
 * Keeps pending scan-pay trades as INI sections keyed by bill number. Every call resolves the path
 * again and opens its own IniFile. Write, Erase and EraseUnless hold the lock file while they
 * reload, edit and save, whereas Find reads without it. Erase and EraseUnless return at once when
 * no record file exists yet.
 */
#include "backoffice/checkout/scan_trade_record.h"

#include <utility>

#include "platform/core/error.h"
#include "platform/files/app_dir.h"
#include "platform/files/file_lock.h"
#include "platform/files/ini_file.h"
#include "platform/money/money_text.h"

namespace backoffice::checkout {

namespace {

constexpr std::string_view kRecordFile = "OptFile\\ScanPay.ini";
// Keys inside each bill's section: amount, send time and payid.
constexpr std::string_view kAmount = "amt";
constexpr std::string_view kSent = "sent";
constexpr std::string_view kPayId = "payid";

// Held while a change reloads, edits and saves the file: each save writes
// the whole file, so two dialogs of the folder would otherwise drop each
// other's trades.
platform::files::FileLock LockFor(const std::filesystem::path& file) {
  std::error_code error;
  // Makes the folder so that the lock file can be created beside the record. The error_code form
  // keeps a failure here from throwing.
  std::filesystem::create_directories(file.parent_path(), error);
  return platform::files::FileLock(file.string() + ".lock");
}

}  // namespace

ScanTradeRecord::ScanTradeRecord(std::filesystem::path app_dir)
    : app_dir_(std::move(app_dir)) {}

std::filesystem::path ScanTradeRecord::File() const {
  platform::core::Result<std::filesystem::path> file =
      platform::files::ResolvePath(app_dir_, kRecordFile);
  // Throws IoError naming the relative path and the resolver's reason when the path cannot be
  // resolved.
  if (!file) {
    throw platform::core::IoError(std::string(kRecordFile) + ": " +
                                  file.reason());
  }
  return *std::move(file);
}

std::optional<PendingScanTrade> ScanTradeRecord::Find(
    std::string_view bill_id) const {
  const platform::files::IniFile ini(File());
  // An empty bill number is never looked up and gives nullopt.
  if (bill_id.empty() || !ini.SectionExists(bill_id)) return std::nullopt;
  PendingScanTrade trade;
  trade.bill_id = std::string(bill_id);
  // A missing or unparsable amount reads as zero instead of failing.
  trade.amount =
      platform::money::ParseMoney(ini.ReadString(bill_id, kAmount, ""))
          .value_or(platform::money::Money());
  trade.sent = ini.ReadString(bill_id, kSent, "");
  trade.payid = ini.ReadString(bill_id, kPayId, "");
  return trade;
}

void ScanTradeRecord::Write(const PendingScanTrade& trade) {
  const std::filesystem::path file = File();
  const platform::files::FileLock lock = LockFor(file);
  platform::files::IniFile ini(file);
  // The amount first: from its first save on, the bill has a trade out.
  ini.WriteString(trade.bill_id, kAmount,
                  platform::money::FormatMoneyFixed(trade.amount, 2));
  ini.WriteString(trade.bill_id, kSent, trade.sent);
  ini.WriteString(trade.bill_id, kPayId, trade.payid);
}

void ScanTradeRecord::Erase(std::string_view bill_id) {
  const std::filesystem::path file = File();
  // Existence is checked before locking, so erasing with no record file creates neither the folder
  // nor a lock file.
  if (!std::filesystem::exists(file)) return;
  const platform::files::FileLock lock = LockFor(file);
  platform::files::IniFile(file).EraseSection(bill_id);
}

void ScanTradeRecord::EraseUnless(
    const std::function<bool(std::string_view)>& still_open) {
  const std::filesystem::path file = File();
  if (!std::filesystem::exists(file)) return;
  const platform::files::FileLock lock = LockFor(file);
  platform::files::IniFile ini(file);
  // The section list is read once, and each bill that still_open rejects is erased from the same
  // loaded file.
  for (const std::string& bill_id : ini.ReadSections()) {
    if (!still_open(bill_id)) ini.EraseSection(bill_id);
  }
}

}  // namespace backoffice::checkout
