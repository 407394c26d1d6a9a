// The gate files in the shared folder TXT: GBK text lines, each ended by
// CR LF, written atomically (a reader never sees half a request). Any thread;
// the request lock keeps two exchanges from using the files at once.
#pragma once

#include <filesystem>
#include <string_view>
#include <vector>

#include "platform/text/gbk_text.h"

namespace gateway::server {

using GateLines = std::vector<platform::text::GbkText>;

// The shared folder AppDir + "TXT\", matched without regard to case. Throws
// platform::core::IoError when AppDir is unknown.
std::filesystem::path GateFolder();

// The file `name` (a plain file name of the system's own) in `folder`: the
// existing file whose name matches without regard to ASCII case, else `name`
// as it is spelt.
std::filesystem::path GateFileIn(const std::filesystem::path& folder,
                                 std::string_view name);

// GateFileIn(GateFolder(), name).
std::filesystem::path GateFile(std::string_view name);

// The lines, each followed by CR LF.
platform::text::GbkText JoinGateLines(const GateLines& lines);

// Splits text at CR LF, LF or CR; a final line end adds no empty line.
GateLines SplitGateLines(std::string_view bytes);

// Replaces `file` with the lines by a rename (readers see the old or the whole
// new file; not synced to disk). Throws platform::core::IoError.
void SaveGateLines(const std::filesystem::path& file, const GateLines& lines);

// The lines of `file` as GBK; a file that begins with the byte FF (UTF-16LE
// with its mark) is read as UTF-16LE. Throws platform::core::IoError when the
// file is missing or cannot be read.
GateLines LoadGateLines(const std::filesystem::path& file);

// The lines of a UTF-16LE file (a leading mark dropped, an odd last byte
// ignored) converted to GBK. Throws platform::core::IoError.
GateLines LoadUnicodeTextFile(const std::filesystem::path& file);

}  // namespace gateway::server
