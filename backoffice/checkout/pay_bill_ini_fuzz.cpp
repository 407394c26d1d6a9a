// libFuzzer target: any bytes as the payment hand-over file. It reads for the
// bill it names, or fails with one of its two messages, never crashes; a
// read gives one line per key of [PayWay].
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "backoffice/checkout/pay_bill_ini.h"
#include "platform/files/fuzz_scratch_file.h"
#include "platform/files/ini_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  static platform::files::FuzzScratchFile scratch("PayBill.ini");
  const auto& file = scratch.Write(
      std::string_view(reinterpret_cast<const char*>(data), size));
  const platform::files::IniFile ini(file);
  const std::string bill = ini.ReadString("PayInfo", "Billid", "");

  const auto read = backoffice::checkout::ReadPayBillIni(file, bill);
  if (read.ok()) {
    if (read->Billid != bill) __builtin_trap();
    if (read->lines.size() != ini.ReadSectionValues("PayWay").size()) {
      __builtin_trap();
    }
  } else if (read.reason() != "付款金额不符.") {
    __builtin_trap();
  }
  if (backoffice::checkout::ReadPayBillIni(file, bill + "?").ok()) {
    __builtin_trap();
  }
  return 0;
}
