// A fresh program folder (AppDir) for one whole-suite test: the built programs
// linked or copied in, its settings and gate files, and a private folder for
// the programs' windows (QV_MSG_DIR) so that tests never meet. Removed when
// the object goes. Test thread only.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace e2e {

// The folder of the built programs: $QV_RELEASE_APP_DIR when set, else the
// build's own app folder.
std::filesystem::path BuiltAppDir();

class SuiteAppDir {
 public:
  // Makes the folder and points QV_MSG_DIR of this process (and so of every
  // program it starts) at a private window folder.
  SuiteAppDir();
  ~SuiteAppDir();
  SuiteAppDir(const SuiteAppDir&) = delete;
  SuiteAppDir& operator=(const SuiteAppDir&) = delete;

  const std::filesystem::path& path() const { return dir_; }

  // Whether the built program `name` exists.
  static bool HasBuiltProgram(std::string_view name);
  // Puts the built program `name` into the folder (a hard link, or a copy),
  // so that the program finds this folder as its own. Returns its path.
  // Throws std::runtime_error when it was not built.
  std::filesystem::path AddProgram(std::string_view name);
  // Puts `program` into the folder under `name`.
  std::filesystem::path AddProgramAs(const std::filesystem::path& program,
                                     std::string_view name);

  // Writes `bytes` to `relative` ('/' separated), atomically.
  void WriteFile(std::string_view relative, std::string_view bytes) const;
  // The bytes of `relative`, nullopt when it does not exist.
  std::optional<std::string> ReadFile(std::string_view relative) const;
  bool Exists(std::string_view relative) const;

  // Every file of the log folders (log, RunLog) and, with `gate_files`, of
  // the gate folder TXT, for a failure report.
  std::string LogsText(bool gate_files = true) const;

 private:
  std::filesystem::path root_;  // holds dir_ and the window folder
  std::filesystem::path dir_;
  std::optional<std::string> previous_msg_dir_;
};

}  // namespace e2e
