#include "gateway/pay/merchant_order_number.h"

#include <algorithm>

#include "gateway/pay/pay_time.h"
#include "gateway/pay/settings_file_lock.h"
#include "platform/files/ini_file.h"

namespace gateway::pay {
namespace {

constexpr char kLastKey[] = "Last";

bool IsNumber(const std::string& text) {
  return text.size() == kMerchantOrderNumberDigits &&
         std::all_of(text.begin(), text.end(),
                     [](char c) { return c >= '0' && c <= '9'; });
}

// `number` plus one, in as many digits (all nines, the year 9999, roll over
// to zeros: no clock of ours gets there).
std::string Following(std::string number) {
  for (auto digit = number.rbegin(); digit != number.rend(); ++digit) {
    if (*digit != '9') {
      ++*digit;
      break;
    }
    *digit = '0';
  }
  return number;
}

}  // namespace

std::string NextMerchantOrderNumber(const std::filesystem::path& ini_file,
                                    const platform::core::Clock& clock) {
  std::string number =
      TimeText(clock, "%Y%m%d%H%M%S") + MillisText(clock) + "000";
  const SettingsFileGuard lock(ini_file);
  platform::files::IniFile ini(ini_file);
  // Equal widths: the texts compare as the numbers do.
  const std::string last = ini.ReadString(kOrderNumberSection, kLastKey, "");
  if (IsNumber(last) && number <= last) number = Following(last);
  ini.MakePrivate();
  ini.WriteString(kOrderNumberSection, kLastKey, number);
  return number;
}

}  // namespace gateway::pay
