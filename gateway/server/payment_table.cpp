/*
 * Builds the default payment-method table from a fixed list of eight methods and writes it once,
 * when no table file exists yet. Each entry becomes one GBK line of space-padded fields of 5, 20,
 * 9 and 3 bytes plus a parameter field, with the enabled flag "1" for every method.
 */
#include "gateway/server/payment_table.h"

#include <system_error>

#include "platform/files/app_dir.h"
#include "platform/text/cp936.h"
#include "platform/text/fixed_width.h"

namespace gateway::server {
namespace {

using platform::text::FixLenStr;
using platform::text::GbkText;
using platform::text::ToGbk;

struct Method {
  const char* code;
  const char* name;
  const char* short_code;
  const char* parameter;
};

constexpr Method kMethods[] = {
    {"02", "现金支付", "Cash", ""},
    {"32", "扫码支付", "GPSM", ""},
    {"33", "拉卡拉扫码", "LKLSM", ""},
    {"34", "拉卡拉刷卡", "LKL", ""},
    {"35", "盒子支付", "IBOX", ""},
    {"36", "银商支付", "YLSW", ""},
    {"06", "会员卡支付", "HYK", "inputcard=true"},
    {"30", "消费券", "WXQ", ""},
};

}  // namespace

GateLines DefaultPaymentMethodLines() {
  GateLines lines;
  for (const Method& method : kMethods) {
    // The member-card line has always ended 124 bytes long; the others 137.
    const std::size_t parameter_width =
        std::string_view(method.short_code) == "HYK" ? 87 : 100;
    lines.push_back(
        FixLenStr(ToGbk(method.code), 5) + FixLenStr(ToGbk(method.name), 20) +
        FixLenStr(ToGbk(method.short_code), 9) + FixLenStr(ToGbk("1"), 3) +
        FixLenStr(ToGbk(method.parameter), parameter_width));
  }
  return lines;
}

bool WritePaymentMethodTableIfMissing() {
  const std::filesystem::path table =
      platform::files::AppPath("txt\\付款方式表.txt");
  std::error_code error;
  // The error_code overload does not throw; when the check itself fails it returns false, and the
  // table is then written.
  if (std::filesystem::exists(table, error)) return false;
  SaveGateLines(table, DefaultPaymentMethodLines());
  return true;
}

}  // namespace gateway::server
