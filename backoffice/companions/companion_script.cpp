#include "backoffice/companions/companion_script.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <exception>

#include "platform/files/ini_file.h"
#include "platform/text/number_text.h"

namespace backoffice::companions {
namespace {

bool SameKey(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i];
    char y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

}  // namespace

std::optional<std::string> ScriptSection::Value(std::string_view key) const {
  for (const auto& [name, value] : values_) {
    if (SameKey(name, key)) return value;
  }
  return std::nullopt;
}

bool ScriptSection::cancel() const {
  const std::optional<std::string> value = Value("Cancel");
  return value && platform::text::StrToIntDefault(*value, 0) != 0;
}

platform::core::Result<ScriptSection> LoadScriptSection(
    const std::filesystem::path& file, std::string_view companion) {
  using platform::core::Failure;
  struct stat info {};
  if (::lstat(file.c_str(), &info) != 0) {
    return Failure{"script file " + file.string() + " not found"};
  }
  if (!S_ISREG(info.st_mode)) {
    return Failure{"script file " + file.string() + " is not a regular file"};
  }
  if (info.st_uid != ::geteuid() || (info.st_mode & 077) != 0) {
    return Failure{"script file " + file.string() +
                   " must be this user's own, closed to others (0600)"};
  }
  try {
    const platform::files::IniFile script(file);
    if (!script.SectionExists(companion)) return ScriptSection();
    return ScriptSection(script.ReadSectionValues(companion));
  } catch (const std::exception& error) {
    return Failure{error.what()};
  }
}

std::optional<platform::core::Result<ScriptSection>> ScriptFromEnvironment(
    std::string_view companion) {
  const char* file = std::getenv(kScriptVariable);
  if (file == nullptr || *file == '\0') return std::nullopt;
  return LoadScriptSection(file, companion);
}

}  // namespace backoffice::companions
