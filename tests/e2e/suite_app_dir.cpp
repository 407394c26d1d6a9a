/*
 * Builds a throwaway program folder under the system temp folder: an "app" folder for the programs
 * and a sibling "msg" folder for their windows. For the object's lifetime, QV_MSG_DIR points at
 * the "msg" folder; afterwards the earlier value comes back. Programs are hard-linked from the
 * built folder, or copied when linking fails. Reads and writes go through ResolveIn, so relative
 * paths match existing names. LogsText walks the log folders and gathers every file into one text
 * for failure reports.
 */
#include "tests/e2e/suite_app_dir.h"

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <system_error>

#include "platform/files/app_dir.h"
#include "platform/files/atomic_file.h"
#include "tests/build_tree.h"

namespace e2e {

namespace fs = std::filesystem;

// A set, non-empty QV_RELEASE_APP_DIR wins; an empty value falls back to QV_APP_DIR, just as an
// unset one does.
fs::path BuiltAppDir() {
  const char* release = std::getenv("QV_RELEASE_APP_DIR");
  if (release != nullptr && release[0] != '\0') return release;
  return QV_APP_DIR;
}

SuiteAppDir::SuiteAppDir() {
  // mkdtemp rewrites the trailing six X's in place, so the string must keep that suffix and be
  // writable through data().
  std::string pattern = (fs::temp_directory_path() / "qv-e2e-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    throw std::runtime_error("cannot make a folder for the test");
  }
  root_ = pattern;
  dir_ = root_ / "app";
  fs::create_directories(dir_);
  const fs::path windows = root_ / "msg";
  ::mkdir(windows.c_str(), 0700);
  // The old value is saved before setenv overwrites it, so the destructor can restore it, or unset
  // the variable when there was none.
  if (const char* old = std::getenv("QV_MSG_DIR")) previous_msg_dir_ = old;
  ::setenv("QV_MSG_DIR", windows.c_str(), 1);
}

SuiteAppDir::~SuiteAppDir() {
  if (previous_msg_dir_) {
    ::setenv("QV_MSG_DIR", previous_msg_dir_->c_str(), 1);
  } else {
    ::unsetenv("QV_MSG_DIR");
  }
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::error_code error;
  fs::remove_all(root_, error);
}

bool SuiteAppDir::HasBuiltProgram(std::string_view name) {
  return fs::is_regular_file(BuiltAppDir() / name);
}

fs::path SuiteAppDir::AddProgram(std::string_view name) {
  const fs::path built = BuiltAppDir() / name;
  if (!fs::is_regular_file(built)) {
    throw std::runtime_error("program not built: " + built.string());
  }
  return AddProgramAs(built, name);
}

fs::path SuiteAppDir::AddProgramAs(const fs::path& program,
                                   std::string_view name) {
  const fs::path target = dir_ / name;
  std::error_code error;
  // A hard link fails across file systems or where links are not allowed; a copy is made then,
  // replacing any file of that name.
  fs::create_hard_link(program, target, error);
  if (error)
    fs::copy_file(program, target, fs::copy_options::overwrite_existing);
  return target;
}

// Folder names are compared without case, as the programs do ("txt" is "TXT").
static fs::path ResolveIn(const fs::path& dir, std::string_view relative) {
  auto resolved = platform::files::ResolvePath(dir, relative);
  // When nothing resolves, the plain joined path is used, so new files can still be written there.
  return resolved ? resolved.value() : dir / relative;
}

void SuiteAppDir::WriteFile(std::string_view relative,
                            std::string_view bytes) const {
  platform::files::WriteFileAtomically(ResolveIn(dir_, relative), bytes);
}

std::optional<std::string> SuiteAppDir::ReadFile(
    std::string_view relative) const {
  std::ifstream in(ResolveIn(dir_, relative), std::ios::binary);
  // A missing or unreadable file gives nullopt, while an empty file gives an empty string.
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), {});
}

bool SuiteAppDir::Exists(std::string_view relative) const {
  return fs::exists(ResolveIn(dir_, relative));
}

std::string SuiteAppDir::LogsText(bool gate_files) const {
  std::string text;
  // Both spellings of the gate folder are walked, since either may be the one on disk.
  for (const char* folder : {"log", "RunLog", "TXT", "txt"}) {
    if (!gate_files && (folder == std::string_view("TXT") ||
                        folder == std::string_view("txt"))) {
      continue;
    }
    std::error_code error;
    // A missing folder sets `error` when the iterator is made, so that folder is skipped; an error
    // while walking ends only that folder.
    for (fs::recursive_directory_iterator it(dir_ / folder, error), end;
         !error && it != end; it.increment(error)) {
      if (!it->is_regular_file()) continue;
      // The path is made relative to dir_ again so ReadFile can resolve it; an unreadable file
      // adds an empty body.
      const auto bytes = ReadFile(fs::relative(it->path(), dir_).string());
      text += "----- " + it->path().string() + "\n" + bytes.value_or("") + "\n";
    }
  }
  return text;
}

}  // namespace e2e
