/*
 * Turns the script file into the inputs for one companion. LoadScriptSection first checks with
 * lstat that the path is a regular file owned by the effective user with no group or other
 * permission bits. Only then does it read the file with IniFile, and any exception from that read
 * becomes a Failure. ScriptFromEnvironment takes the path from QV_COMPANION_SCRIPT and returns
 * nullopt to mean there is no scripted mode. ScriptSection answers lookups by key name, ignoring
 * ASCII case.
 */
#include "backoffice/companions/companion_script.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <exception>

#include "platform/files/ini_file.h"
#include "platform/text/ascii_case.h"
#include "platform/text/number_text.h"

namespace backoffice::companions {

std::optional<std::string> ScriptSection::Value(std::string_view key) const {
  for (const auto& [name, value] : values_) {
    // When two keys differ only in case, the first one in the stored order wins.
    if (platform::text::EqualsIgnoringAsciiCase(name, key)) return value;
  }
  return std::nullopt;
}

bool ScriptSection::cancel() const {
  const std::optional<std::string> value = Value("Cancel");
  // A missing key means no cancel; Cancel=1 or Cancel=-1 cancels, Cancel=0 does not.
  return value && platform::text::StrToIntDefault(*value, 0) != 0;
}

platform::core::Result<ScriptSection> LoadScriptSection(
    const std::filesystem::path& file, std::string_view companion) {
  using platform::core::Failure;
  struct stat info {};
  // lstat rather than stat: a symbolic link is examined itself and then fails the regular-file
  // test below.
  if (::lstat(file.c_str(), &info) != 0) {
    return Failure{"script file " + file.string() + " not found"};
  }
  if (!S_ISREG(info.st_mode)) {
    return Failure{"script file " + file.string() + " is not a regular file"};
  }
  // 077 masks the group and other bits, so 0600 and 0400 pass while 0640 or 0602 are refused.
  if (info.st_uid != ::geteuid() || (info.st_mode & 077) != 0) {
    return Failure{"script file " + file.string() +
                   " must be this user's own, closed to others (0600)"};
  }
  try {
    const platform::files::IniFile script(file);
    // A file without this section is a success with present() false, which is not the same as a
    // failure.
    if (!script.SectionExists(companion)) return ScriptSection();
    return ScriptSection(script.ReadSectionValues(companion));
  } catch (const std::exception& error) {
    return Failure{error.what()};
  }
}

std::optional<platform::core::Result<ScriptSection>> ScriptFromEnvironment(
    std::string_view companion) {
  const char* file = std::getenv(kScriptVariable);
  // An empty value counts as unset, so the load is never tried on an empty path.
  if (file == nullptr || *file == '\0') return std::nullopt;
  return LoadScriptSection(file, companion);
}

}  // namespace backoffice::companions
