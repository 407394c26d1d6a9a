// The settings of a file as it was last read, shared by every reader: the
// file is read and parsed again only when it changed (its identity, size or
// modification time), so a request that consults the settings costs one
// stat, and a setting changed while the program runs is still seen at once.
// For reading only; writes go through an IniFile of their own, whose atomic
// save makes the next snapshot read the file again. Any thread.
#pragma once

#include <filesystem>
#include <memory>

#include "platform/files/ini_file.h"

namespace platform::files {

// The current settings of `file` (a missing file reads as empty). Throws
// core::IoError as IniFile does when the file cannot be read.
std::shared_ptr<const IniFile> ReadIniSnapshot(
    const std::filesystem::path& file);

}  // namespace platform::files
