// Fuzz target (libFuzzer, clang): any bytes as a settings file read without a
// crash, and every listed key reads back with the value the listing gave.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/files/atomic_file.h"
#include "platform/files/ini_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  using platform::files::IniFile;
  static const std::filesystem::path file =
      std::filesystem::temp_directory_path() /
      ("ini_fuzz_" + std::to_string(::getpid()) + ".ini");
  platform::files::WriteFileAtomically(
      file, std::string(reinterpret_cast<const char*>(data), size));
  const IniFile ini(file);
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
