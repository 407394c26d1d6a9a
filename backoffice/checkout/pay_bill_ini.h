// The hand-over file "OptFile\PayBill.ini" that a caller writes before it
// calls PayedBills: the bill, what the payer saw as due, and the payment
// lines ([PayWay] names one section per line, in file order). GBK on disk,
// UTF-8 here. Reading only; any thread.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/result.h"
#include "platform/money/money.h"

namespace backoffice::checkout {

// One payment line ([n] of a key n of [PayWay]).
struct PayBillLine {
  int paymode = 0;
  std::string name;
  platform::money::Money moneys;
};

// [PayInfo] and the payment lines. A missing key reads as "" or 0.
struct PayBillFile {
  std::string Billid;
  std::string id;
  std::string payway;
  std::string trid;
  std::string mbaccid;
  std::string mbcardno;
  std::string mbcardname;
  std::string mblevel;
  // nullopt: present but not a number (the balance is then unknown, and so
  // is what the payer saw).
  std::optional<platform::money::Money> pay_mc_ye;
  std::optional<platform::money::Money> amt;
  std::vector<PayBillLine> lines;
};

// The file's place in the program folder.
std::filesystem::path PayBillIniPath(const std::filesystem::path& app_dir);

// Reads `file` (a missing file reads as empty) for bill `bill_id`. Failure
// with the system's message: "单号错误，请稍候再试..." when [PayInfo] Billid is
// not exactly `bill_id`; "付款金额不符." when a line's paymode or moneys is
// there but not a number. Throws core::IoError when the file cannot be read.
platform::core::Result<PayBillFile> ReadPayBillIni(
    const std::filesystem::path& file, std::string_view bill_id);

}  // namespace backoffice::checkout
