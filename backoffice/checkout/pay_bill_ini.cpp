/*
 * Reads the payment hand-over INI file, decoded from GBK, for one bill. The [PayInfo] keys become
 * strings or optional money. Each key listed under [PayWay] names a section, and that section
 * becomes one PayBillLine, in the order [PayWay] lists the keys. MoneyKey and IntKey turn a blank
 * or missing key into zero and a malformed one into nullopt, so callers can tell an absent value
 * from an unparsable one. The bill check runs before anything else is read, so a file for another
 * bill yields only the wrong-bill failure.
 */
#include "backoffice/checkout/pay_bill_ini.h"

#include <charconv>

#include "platform/files/ini_file.h"
#include "platform/money/money_text.h"

namespace backoffice::checkout {

using platform::core::Failure;
using platform::money::Money;

namespace {

constexpr std::string_view kPayInfo = "PayInfo";
// Failure texts returned to the caller as they are; the header documents which condition gives
// which.
constexpr std::string_view kWrongBill = "单号错误，请稍候再试...";
constexpr std::string_view kAmountMismatch = "付款金额不符.";

// A money key: 0 when missing or blank, nullopt when not a number.
std::optional<Money> MoneyKey(const platform::files::IniFile& ini,
                              std::string_view section, std::string_view key) {
  const std::string text = ini.ReadString(section, key, "");
  // A blank key and a missing key are not told apart: both give zero money, never nullopt.
  if (text.empty()) return Money();
  return platform::money::ParseMoney(text);
}

// An integer key: 0 when missing or blank, nullopt when not an integer.
std::optional<int> IntKey(const platform::files::IniFile& ini,
                          std::string_view section, std::string_view key) {
  const std::string text = ini.ReadString(section, key, "");
  if (text.empty()) return 0;
  const char* begin = text.data();
  // from_chars does not accept a leading '+', so it is skipped by hand: "+7" reads as 7, while "+"
  // alone leaves an empty range and fails.
  if (*begin == '+') ++begin;
  int value = 0;
  const auto [end, error] =
      std::from_chars(begin, text.data() + text.size(), value);
  // Text after the digits makes the key invalid: "12abc" parses 12, but end stops short of the
  // string's end, so the result is nullopt. An out-of-range value also gives nullopt.
  if (error != std::errc() || end != text.data() + text.size()) {
    return std::nullopt;
  }
  return value;
}

}  // namespace

std::filesystem::path PayBillIniPath(const std::filesystem::path& app_dir) {
  return app_dir / "OptFile" / "PayBill.ini";
}

platform::core::Result<PayBillFile> ReadPayBillIni(
    const std::filesystem::path& file, std::string_view bill_id) {
  const platform::files::IniFile ini(file, platform::text::FileEncoding::kGbk);
  PayBillFile pay;
  pay.Billid = ini.ReadString(kPayInfo, "Billid", "");
  // An exact comparison, so a Billid that differs from bill_id only in letter case is refused.
  if (pay.Billid != bill_id) return Failure{std::string(kWrongBill)};
  pay.id = ini.ReadString(kPayInfo, "id", "");
  pay.payway = ini.ReadString(kPayInfo, "payway", "");
  pay.trid = ini.ReadString(kPayInfo, "trid", "");
  pay.mbaccid = ini.ReadString(kPayInfo, "mbaccid", "");
  pay.mbcardno = ini.ReadString(kPayInfo, "mbcardno", "");
  pay.mbcardname = ini.ReadString(kPayInfo, "mbcardname", "");
  pay.mblevel = ini.ReadString(kPayInfo, "mblevel", "");
  pay.pay_mc_ye = MoneyKey(ini, kPayInfo, "pay_mc_ye");
  pay.amt = MoneyKey(ini, kPayInfo, "amt");

  // Only the keys of [PayWay] matter; their values are ignored. The test shows that a key finds
  // its section without regard to case.
  for (const auto& [section, unused] : ini.ReadSectionValues("PayWay")) {
    // A key without its section is a line of mode 0 and amount 0.
    const std::optional<int> mode = IntKey(ini, section, "paymode");
    const std::optional<Money> amount = MoneyKey(ini, section, "moneys");
    // One bad line fails the whole read, and lines already collected are dropped with it.
    if (!mode || !amount) return Failure{std::string(kAmountMismatch)};
    PayBillLine line;
    line.paymode = *mode;
    line.name = ini.ReadString(section, "name", "");
    line.moneys = *amount;
    pay.lines.push_back(std::move(line));
  }
  return pay;
}

}  // namespace backoffice::checkout
