// The menu board's line files inside AppDir (hidden dishes, menus, dish
// descriptions): GBK on disk, one UTF-8 text per line here, lines ended by
// CR LF. Any thread; callers serialise writes to one file.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace gateway::menuboard {

// The lines of AppDir + `relative_name`, without their line ends; a missing
// or unreadable file, or a refused name, gives none. Never throws.
std::vector<std::string> ReadTextLines(std::string_view relative_name);

// Replaces AppDir + `relative_name` by `lines`, each followed by CR LF (no
// lines: an empty file). Throws platform::core::IoError naming the file.
void WriteTextLines(std::string_view relative_name,
                    const std::vector<std::string>& lines);

}  // namespace gateway::menuboard
