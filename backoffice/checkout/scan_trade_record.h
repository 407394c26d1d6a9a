// The scan page's record of its charges whose outcome is not known yet:
// "OptFile\ScanPay.ini" of the program folder, one section per bill (the
// amount sent, when, and the platform's payid once it named the trade). A
// charge is written before it leaves and removed once the platform's word on
// it is known, so that a checkout that died meanwhile does not charge the
// bill again. Every change reloads the file under its lock file, so the
// checkout dialogs of one folder may share it. One thread per object.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/money/money.h"

namespace backoffice::checkout {

struct PendingScanTrade {
  std::string bill_id;
  platform::money::Money amount;  // as sent ("amt")
  std::string sent;               // local time "YYYY-MM-DD hh:mm:ss"
  std::string payid;              // empty until the platform names the trade
};

class ScanTradeRecord {
 public:
  // The record of the program folder `app_dir`.
  explicit ScanTradeRecord(std::filesystem::path app_dir);

  // The trade recorded for `bill_id`; nullopt when there is none. Throws
  // platform::core::IoError when the file cannot be read.
  std::optional<PendingScanTrade> Find(std::string_view bill_id) const;
  // Records `trade` in place of any earlier one of its bill. Throws
  // platform::core::IoError when it cannot be stored (the file is then as it
  // was), platform::core::FormatError for a bill number that cannot name a
  // section.
  void Write(const PendingScanTrade& trade);
  // Removes the trade of `bill_id`. Throws platform::core::IoError.
  void Erase(std::string_view bill_id);
  // Removes the trades of the bills for which `still_open` answers false
  // (settled or gone since). Throws platform::core::IoError.
  void EraseUnless(const std::function<bool(std::string_view)>& still_open);

 private:
  std::filesystem::path File() const;

  std::filesystem::path app_dir_;
};

}  // namespace backoffice::checkout
