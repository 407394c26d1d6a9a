/*
 * Reads and erases the pending scan-charge record, an INI file with one section per bill under the
 * program folder. File resolves the path on each call and throws IoError when resolution fails.
 * All parses every non-empty section into a PendingScanTrade without locking. Erase takes the
 * sibling ".lock" file before removing a section.
 */
#include "backoffice/common/data/scan_trade_record.h"

#include <utility>

#include "platform/core/error.h"
#include "platform/files/app_dir.h"
#include "platform/files/file_lock.h"
#include "platform/files/ini_file.h"
#include "platform/money/money_text.h"

namespace backoffice::common {

namespace {

constexpr std::string_view kRecordFile = "OptFile\\ScanPay.ini";
constexpr std::string_view kAmount = "amt";
constexpr std::string_view kSent = "sent";
constexpr std::string_view kPayId = "payid";

// Held while a change reloads, edits and saves the file: each save writes
// the whole file, so two dialogs of the folder would otherwise drop each
// other's changes.
platform::files::FileLock LockFor(const std::filesystem::path& file) {
  std::error_code error;
  // The error code is discarded, so a folder that already exists, or cannot be made, does not
  // throw here.
  std::filesystem::create_directories(file.parent_path(), error);
  return platform::files::FileLock(file.string() + ".lock");
}

}  // namespace

ScanTradeRecord::ScanTradeRecord(std::filesystem::path app_dir)
    : app_dir_(std::move(app_dir)) {}

std::filesystem::path ScanTradeRecord::File() const {
  platform::core::Result<std::filesystem::path> file =
      platform::files::ResolvePath(app_dir_, kRecordFile);
  if (!file) {
    throw platform::core::IoError(std::string(kRecordFile) + ": " +
                                  file.reason());
  }
  return *std::move(file);
}

std::vector<PendingScanTrade> ScanTradeRecord::All() const {
  const std::filesystem::path file = File();
  std::vector<PendingScanTrade> trades;
  // A missing file means nothing is pending, so an empty list is returned rather than an error.
  if (!std::filesystem::exists(file)) return trades;
  const platform::files::IniFile ini(file);
  for (const std::string& bill_id : ini.ReadSections()) {
    if (bill_id.empty()) continue;
    PendingScanTrade trade;
    trade.bill_id = bill_id;
    // An absent or unparsable amount becomes a default Money instead of dropping the bill, so the
    // trade is still listed.
    trade.amount =
        platform::money::ParseMoney(ini.ReadString(bill_id, kAmount, ""))
            .value_or(platform::money::Money());
    trade.sent = ini.ReadString(bill_id, kSent, "");
    trade.payid = ini.ReadString(bill_id, kPayId, "");
    trades.push_back(std::move(trade));
  }
  return trades;
}

void ScanTradeRecord::Erase(std::string_view bill_id) {
  const std::filesystem::path file = File();
  // With no file there is nothing to remove, so no folder or lock file is created.
  if (!std::filesystem::exists(file)) return;
  // The lock lives until return, so the IniFile's load and rewrite both happen under it.
  const platform::files::FileLock lock = LockFor(file);
  platform::files::IniFile(file).EraseSection(bill_id);
}

}  // namespace backoffice::common
