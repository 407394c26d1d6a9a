/*
 * Reads one [KESTRIM] integer from zqkvr.ini and falls back to the setting's default, with a
 * notice line, when the text is no number or lies outside the setting's range.
 */
#include "gateway/data/numeric_settings.h"

#include <limits>

#include "platform/files/ini_file.h"

namespace gateway::data {

NumericValue ReadNumericSetting(const platform::files::IniFile& ini,
                                const NumericSetting& setting) {
  constexpr std::string_view kSection = "KESTRIM";
  NumericValue result{setting.default_value, {}};
  if (!ini.ValueExists(kSection, setting.key)) return result;
  // A number reads the same whatever the default; text that is none reads as
  // either default.
  const int low =
      ini.ReadInteger(kSection, setting.key, std::numeric_limits<int>::min());
  const int high =
      ini.ReadInteger(kSection, setting.key, std::numeric_limits<int>::max());
  // For example MaxDevices=many reads as INT_MIN and INT_MAX, which differ, while MaxDevices=0
  // reads 0 both times but is below the lower end 1; both get the notice.
  if (low == high && low >= setting.min && low <= setting.max) {
    result.value = low;
    return result;
  }
  result.notice = "zqkvr.ini [KESTRIM] " + std::string(setting.key) + "=" +
                  ini.ReadString(kSection, setting.key, "") + " 不在 " +
                  std::to_string(setting.min) + " 至 " +
                  std::to_string(setting.max) + " 之间，按默认值 " +
                  std::to_string(setting.default_value) +
                  " (setting out of range: its default is used)";
  return result;
}

}  // namespace gateway::data
