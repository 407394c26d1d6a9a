// The program's download folders ("CaipPic", "Skins", "media") as the
// handhelds see them: their listings and the files a handheld may fetch by a
// plain name. Names are as the file system holds them. Reads only; any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace gateway::data {

// True when `name` is a plain name: not empty, and without "\", "/", "..",
// ":" or control bytes, so it cannot leave the folder it is looked up in.
bool IsPlainName(std::string_view name);

struct FolderEntry {
  std::string name;
  std::uint64_t size = 0;  // bytes; 0 for a folder
  std::int32_t time = -1;  // last write as DosDateTime (local time)
};

// The entries of the folder AppDir + `folder` (a system name such as
// "CaipPic"), with "." and ".." first when `with_dots`, the others sorted by
// name without regard to ASCII case (ties by the exact name). No entries when
// the folder is missing or its name is refused.
std::vector<FolderEntry> ListFolder(std::string_view folder, bool with_dots);

// The file `name` inside AppDir + `folder`, matched without regard to case;
// nullopt when `name` is no plain name or names a file that never goes to a
// handheld (the settings file, a device registry "zqlist*.dat").
std::optional<std::filesystem::path> FolderFilePath(std::string_view folder,
                                                    std::string_view name);

}  // namespace gateway::data
