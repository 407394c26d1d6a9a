// The hand-over file "OptFile\Collect.ini" that the back-end writes before it
// calls CollectedBills: the bill it was written for and the collection's
// parameters, section [Collection]. GBK on disk, UTF-8 here. Reading only;
// any thread.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "platform/core/result.h"

namespace backoffice::summary {

// "单号错误，请稍候再试...": the file is missing or was written for another
// bill.
inline constexpr std::string_view kWrongBillMessage = "单号错误，请稍候再试...";

// [Collection], each value clamped to what it may be: a missing key, or one
// that is not a number, reads as its default.
struct CollectIni {
  std::string billid;
  int CollectType = 0;  // 0..2, else 0
  bool AllDisCount = false;
  int ServiceRate = 0;     // a negative rate is 0
  int DisCountRate = 100;  // 0..100, else 100
  std::string CardID;
  std::string GuestID;
  std::string GuestName;
  int CardType = 0;
  bool UseVipPrice = false;
};

// The file's place in the program folder.
std::filesystem::path CollectIniPath(const std::filesystem::path& app_dir);

// Reads `file` (a missing file reads as empty) for bill `bill_id`: Failure
// with kWrongBillMessage when its billid is not exactly `bill_id` (case
// counts). Throws core::IoError when the file exists but cannot be read.
platform::core::Result<CollectIni> ReadCollectIni(
    const std::filesystem::path& file, std::string_view bill_id);

}  // namespace backoffice::summary
