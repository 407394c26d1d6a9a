// The gateway's numeric settings of "zqkvr.ini" [KESTRIM], each with its
// default and the range it may take: a value outside the range (or not a
// number) is read as the default, and the caller logs the line that says so.
// Constant data and pure functions; any thread.
#pragma once

#include <string>
#include <string_view>

namespace platform::files {
class IniFile;
}

namespace gateway::data {

struct NumericSetting {
  std::string_view key;
  int default_value;
  int min;
  int max;
};

// The device cap of the main registry.
inline constexpr NumericSetting kMaxDevicesSetting{"MaxDevices", 1000, 1,
                                                   10000};
// Seconds a handheld connection may stay without a request.
inline constexpr NumericSetting kIdleSecondsSetting{"IdleSeconds", 300, 1,
                                                    86400};
// The largest request a handheld may send, in bytes.
inline constexpr NumericSetting kMaxRequestBytesSetting{
    "MaxRequestBytes", 1 << 20, 4096, 64 << 20};
// The size at which a log file rolls over, in bytes.
inline constexpr NumericSetting kMaxLogBytesSetting{"MaxLogBytes", 20 << 20,
                                                    64 << 10, 1 << 30};
// The reverse-proxy number; the public port is ProxyNo + 10000.
inline constexpr NumericSetting kProxyNoSetting{"ProxyNo", 0, 0, 55535};
// Days of day logs kept (0: only today's).
inline constexpr NumericSetting kLogKeepDaysSetting{"LogKeepDays", 90, 0,
                                                    36500};
// What the tablets are told at a query: seconds idle before the main screen,
// minutes of the serving countdown, and the self-order mode's item (-1 none).
inline constexpr NumericSetting kIdleToBackSetting{"IdleToBack", 60, 0, 86400};
inline constexpr NumericSetting kBillTimeOutSetting{"BillTimeOut", 15, 0, 1440};
inline constexpr NumericSetting kSelfOrderDishSetting{"SelfOrderDish", 0, -1,
                                                      3};

struct NumericValue {
  int value = 0;
  // Empty, or the line naming the key, the value found and the default.
  std::string notice;
};

// `setting` of [KESTRIM] in `ini`: the default when the key is missing,
// not a number or outside the range (a notice then).
NumericValue ReadNumericSetting(const platform::files::IniFile& ini,
                                const NumericSetting& setting);

}  // namespace gateway::data
