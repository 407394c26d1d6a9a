// Scripted answers for the companions' dialogs, for tests and unattended
// demonstrations: instead of a person at a screen, a settings file names what
// that person would type or choose. Only inputs can be scripted: a scripted
// employee number and password still go through qvSq's check against the
// database, and a scripted card or table through the same checks as a typed
// one, so a script grants nothing a person could not.
//
// The file is named by the environment variable QV_COMPANION_SCRIPT. It is an
// INI file (GBK, like every settings file of the system) with one section per
// companion and the person's inputs as keys:
//   [qvSq]         Employee=9999  Password=8888
//   [qvCardTypes]  Method=2
//   [qvInputCard]  Card=800001
//   [qvTableList]  Table=A001
// and in any section Cancel=1 for pressing Cancel. A companion whose section is
// missing cancels. Because it may hold a password, the file must be a regular
// file (not a link) owned by this process's user and closed to group and
// others (mode 0600 or 0400); any other file is refused and every dialog
// cancels. Read on the calling thread.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/core/result.h"

namespace backoffice::companions {

inline constexpr char kScriptVariable[] = "QV_COMPANION_SCRIPT";

// The scripted inputs of one companion's dialog.
class ScriptSection {
 public:
  ScriptSection() = default;
  explicit ScriptSection(
      std::vector<std::pair<std::string, std::string>> values)
      : present_(true), values_(std::move(values)) {}

  // Whether the script has a section for the companion at all.
  bool present() const { return present_; }
  // The value of `key` (any ASCII case), nullopt when the key is missing.
  std::optional<std::string> Value(std::string_view key) const;
  // Cancel=1 (any non-zero number): the person presses Cancel.
  bool cancel() const;

 private:
  bool present_ = false;
  std::vector<std::pair<std::string, std::string>> values_;
};

// The section `companion` ("qvSq") of the script file `file`. Failure when
// the file is missing, unreadable or refused (see above).
[[nodiscard]] platform::core::Result<ScriptSection> LoadScriptSection(
    const std::filesystem::path& file, std::string_view companion);

// The script requested by QV_COMPANION_SCRIPT: nullopt when the variable is
// unset or empty (no scripted mode), else LoadScriptSection of that file.
std::optional<platform::core::Result<ScriptSection>> ScriptFromEnvironment(
    std::string_view companion);

}  // namespace backoffice::companions
