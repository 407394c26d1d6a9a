// Fuzz target (libFuzzer, clang): any bytes as a settings file read without a
// crash, and every listed key reads back with the value the listing gave.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/files/fuzz_scratch_file.h"
#include "platform/files/ini_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  using platform::files::IniFile;
  static platform::files::FuzzScratchFile file("settings.ini");
  const IniFile ini(
      file.Write(std::string_view(reinterpret_cast<const char*>(data), size)));
  for (const std::string& section : ini.ReadSections()) {
    for (const auto& [key, value] : ini.ReadSectionValues(section)) {
      // A name that does not survive GBK (bytes read as '?') may find
      // another key; only names made of ASCII are checked.
      bool ascii = true;
      for (const char c : section + key) ascii = ascii && c > 0 && c != '?';
      if (ascii && ini.ReadString(section, key, "\x01") != value) std::abort();
    }
  }
  return 0;
}
