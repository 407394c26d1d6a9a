// The record older checkouts kept of their scan charges whose outcome was not
// known: "OptFile\ScanPay.ini" of the program folder, one section per bill
// (the amount sent, when, and the platform's payid once it named the trade;
// the charge went out under the bill number). The checkout moves what it
// finds into the database (common/data/scan_trades.h), where every counter
// sees it, and removes it here. Changes take the file's lock file, as those
// checkouts did. One thread per object.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/money/money.h"

namespace backoffice::common {

struct PendingScanTrade {
  std::string bill_id;
  platform::money::Money amount;  // as sent ("amt")
  std::string sent;               // local time "YYYY-MM-DD hh:mm:ss"
  std::string payid;              // empty until the platform named the trade
};

class ScanTradeRecord {
 public:
  // The record of the program folder `app_dir`.
  explicit ScanTradeRecord(std::filesystem::path app_dir);

  // Every trade recorded; empty without the file. Throws
  // platform::core::IoError when the file cannot be read.
  std::vector<PendingScanTrade> All() const;
  // Removes the trade of `bill_id`. Throws platform::core::IoError.
  void Erase(std::string_view bill_id);

 private:
  std::filesystem::path File() const;

  std::filesystem::path app_dir_;
};

}  // namespace backoffice::common
