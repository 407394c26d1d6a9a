/*
 * Helpers that the site tests share: reading the keys of a systemd unit, finding the site's
 * package file, and listing the ELF files of a folder. Each works alone, with no shared state.
 */
#include "tests/e2e/site_install.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <system_error>

#include "tests/e2e/suite_app_dir.h"

namespace e2e {

namespace fs = std::filesystem;

std::map<std::string, std::string> UnitKeys(const std::string& text) {
  std::map<std::string, std::string> keys;
  std::istringstream in(text);
  // Values keep everything after the first '=' with no trimming, so "ExecStart=/a b=c" maps
  // ExecStart to "/a b=c".
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#' || line[0] == '[') continue;
    const std::size_t equals = line.find('=');
    if (equals != std::string::npos) {
      keys[line.substr(0, equals)] = line.substr(equals + 1);
    }
  }
  return keys;
}

std::optional<fs::path> SitePackage() {
  const char* named = std::getenv("QV_PACKAGE");
  if (named != nullptr && named[0] != '\0') return fs::path(named);
  const fs::path folder = BuiltAppDir().parent_path().parent_path() / "package";
  std::optional<fs::path> newest;
  fs::file_time_type newest_time;
  std::error_code error;
  // A folder that cannot be read ends the scan with what was found so far, so a missing
  // build/package gives nullopt.
  for (fs::directory_iterator it(folder, error), end; !error && it != end;
       it.increment(error)) {
    const std::string name = it->path().filename().string();
    if (name.rfind("qvhandset_", 0) != 0 || it->path().extension() != ".deb") {
      continue;
    }
    const fs::file_time_type time = fs::last_write_time(it->path(), error);
    // Only a strictly newer file replaces the one kept, so of two with equal times the first
    // listed stays.
    if (!newest || time > newest_time) {
      newest = it->path();
      newest_time = time;
    }
  }
  return newest;
}

std::vector<fs::path> ElfFiles(const fs::path& folder) {
  std::vector<fs::path> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    // Links are skipped, so a library reached through a link is listed once.
    if (!entry.is_regular_file() || entry.is_symlink()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    char magic[4] = {};
    // Files under four bytes fail the read and are skipped.
    if (in.read(magic, 4) && std::string_view(magic, 4) ==
                                 "\x7f"
                                 "ELF") {
      files.push_back(entry.path());
    }
  }
  std::sort(files.begin(), files.end());
  return files;
}

}  // namespace e2e
