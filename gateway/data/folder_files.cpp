/*
 * Lists the handheld download folders and resolves single file names inside them. FolderPath maps
 * a folder name onto a path under AppDir and is shared by both entry points. EntryOf fills size
 * and time from stat. FolderFilePath applies IsPlainName and then the private-file check before
 * any path is built.
 */
#include "gateway/data/folder_files.h"

#include <sys/stat.h>

#include <algorithm>
#include <system_error>

#include "gateway/data/app_dir.h"
#include "gateway/data/base_table.h"
#include "platform/files/app_dir.h"
#include "platform/text/ascii_case.h"

namespace gateway::data {
namespace {

using platform::text::EndsWithIgnoringAsciiCase;
using platform::text::EqualsIgnoringAsciiCase;
using platform::text::StartsWithIgnoringAsciiCase;
using platform::text::ToLowerAscii;

// Any failure, a refused name or an unknown AppDir, gives nullopt, so callers see an empty listing
// or no file.
std::optional<std::filesystem::path> FolderPath(std::string_view folder) {
  try {
    auto resolved =
        platform::files::ResolvePath(platform::files::AppDir(), folder);
    if (!resolved.ok()) return std::nullopt;
    return resolved.value();
  } catch (const std::exception&) {
    return std::nullopt;  // AppDir unknown
  }
}

// When stat fails the entry keeps size 0 and time -1; size is set only for regular files.
FolderEntry EntryOf(const std::filesystem::path& path, std::string name) {
  FolderEntry entry{.name = std::move(name)};
  struct stat info {};
  if (::stat(path.c_str(), &info) == 0) {
    if (S_ISREG(info.st_mode)) {
      entry.size = static_cast<std::uint64_t>(info.st_size);
    }
    entry.time = DosDateTime(info.st_mtime);
  }
  return entry;
}

// The registry of devices and the settings hold passwords and keys.
bool IsPrivateFile(std::string_view name) {
  // Device registries and their journals, in any letter case.
  if (StartsWithIgnoringAsciiCase(name, "zqlist") &&
      (EndsWithIgnoringAsciiCase(name, ".dat") ||
       EndsWithIgnoringAsciiCase(name, ".dat.journal"))) {
    return true;
  }
  // The settings file and "zqkvr.ini" are refused too.
  return EqualsIgnoringAsciiCase(name, IniFileName()) ||
         EqualsIgnoringAsciiCase(name, "zqkvr.ini");
}

}  // namespace

bool IsPlainName(std::string_view name) {
  // Any ".." refuses the name, even "x..".
  if (name.empty() || name.find("..") != std::string_view::npos) return false;
  return std::none_of(name.begin(), name.end(), [](char c) {
    // Control bytes and DEL are refused; bytes from 0x80 pass, so Chinese names are allowed.
    return c == '\\' || c == '/' || c == ':' ||
           static_cast<unsigned char>(c) < 0x20 || c == 0x7F;
  });
}

std::vector<FolderEntry> ListFolder(std::string_view folder, bool with_dots) {
  std::vector<FolderEntry> entries;
  const auto path = FolderPath(folder);
  std::error_code error;
  // A missing or refused folder gives an empty list, not an error.
  if (!path || !std::filesystem::is_directory(*path, error)) return entries;
  for (std::filesystem::directory_iterator it(*path, error), end;
       !error && it != end; it.increment(error)) {
    entries.push_back(EntryOf(it->path(), it->path().filename().string()));
  }
  std::sort(entries.begin(), entries.end(),
            [](const FolderEntry& a, const FolderEntry& b) {
              const std::string la = ToLowerAscii(a.name);
              const std::string lb = ToLowerAscii(b.name);
              // Names equal but for case fall back to byte order, so "B" sorts before "b".
              return la != lb ? la < lb : a.name < b.name;
            });
  if (with_dots) {
    // Inserted after sorting, so "." and ".." stay first. ".." is stat'ed on the parent folder.
    entries.insert(entries.begin(),
                   {EntryOf(*path, "."), EntryOf(path->parent_path(), "..")});
  }
  return entries;
}

std::optional<std::filesystem::path> FolderFilePath(std::string_view folder,
                                                    std::string_view name) {
  // The name is checked before joining, so it can never add a path step.
  if (!IsPlainName(name) || IsPrivateFile(name)) return std::nullopt;
  return FolderPath(std::string(folder) + "\\" + std::string(name));
}

}  // namespace gateway::data
