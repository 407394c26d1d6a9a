// libFuzzer target: any bytes as the collection hand-over file. It reads for
// the bill it names (read as GBK, as the hand-over file always is), never
// crashes, and every value stays in its range.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "backoffice/summary/collect_ini.h"
#include "platform/files/fuzz_scratch_file.h"
#include "platform/files/ini_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  static platform::files::FuzzScratchFile scratch("Collect.ini");
  const auto& file = scratch.Write(
      std::string_view(reinterpret_cast<const char*>(data), size));
  const std::string bill =
      platform::files::IniFile(file, platform::text::FileEncoding::kGbk)
          .ReadString("Collection", "billid", "");

  const auto read = backoffice::summary::ReadCollectIni(file, bill);
  if (!read.ok() || read->billid != bill) __builtin_trap();
  if (read->CollectType < 0 || read->CollectType > 2) __builtin_trap();
  if (read->ServiceRate < 0) __builtin_trap();
  if (read->DisCountRate < 0 || read->DisCountRate > 100) __builtin_trap();
  if (backoffice::summary::ReadCollectIni(file, bill + "?").ok()) {
    __builtin_trap();
  }
  return 0;
}
