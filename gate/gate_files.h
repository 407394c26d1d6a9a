// The gate files in the folder TXT of the program folder: their names and how
// they are written and read. A gate file is GBK lines each ended by CR LF,
// replaced atomically, so that a reader sees the old file or the whole new
// one; it is not synced to disk, as it lives for one exchange. Any thread; the
// exchange's own lock keeps two exchanges from using the files at once.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "gate/gate_lines.h"
#include "platform/files/atomic_file.h"

namespace gate {

// The folder of the gate files in the program folder (matched without regard
// to case).
inline constexpr std::string_view kGateFolder = "TXT";
// The gateway's request and the back-end's answer (LParam kGateFileReady).
inline constexpr std::string_view kRequestFile = "T1.TXT";
inline constexpr std::string_view kAnswerFile = "R1.TXT";
// The back-end's request to the gateway and its answer (kGateReverse).
inline constexpr std::string_view kReverseRequestFile = "T20.TXT";
inline constexpr std::string_view kReverseAnswerFile = "R20.TXT";

// Replaces `file` with the lines, each followed by CR LF, by a rename (not
// synced). The file is made 0600; a missing folder is made 0700. Throws
// platform::core::IoError; the old file then stays.
void SaveGateLines(const std::filesystem::path& file, const GateLines& lines);

// As SaveGateLines, for the request and the answer file of every exchange
// (T1.TXT, R1.TXT): the new file trades places with a spare one of the
// writer's (platform::files::ReplaceHandOffFile), so an exchange makes and
// removes no file, and every save leaves another file (identity) under the
// name, by which a reader tells a new answer from the one it read before.
// `modified_ns` (ns since the epoch), when given, becomes the file's
// modification time: the gateway gives every request a time no other request
// has, and the back-end gives its answer the time of the request it answers,
// so that the gateway knows which request an answer file is for (the lines
// cannot say so: two requests may have the same first line).
void SaveExchangeLines(const std::filesystem::path& file,
                       const GateLines& lines,
                       std::optional<std::int64_t> modified_ns = std::nullopt);

// As SaveExchangeLines for the file `name` in the open folder `folder` (its
// descriptor); `shown` names it in errors.
void SaveExchangeLinesAt(
    int folder, const std::string& name, const GateLines& lines,
    const std::filesystem::path& shown,
    std::optional<std::int64_t> modified_ns = std::nullopt);

// The lines of `file` as GBK. A file that begins with the byte FF (UTF-16LE
// with its mark) is read as UTF-16LE and converted. Throws
// platform::core::IoError when the file is missing, cannot be read or is far
// larger than any gate file (16 MiB).
GateLines LoadGateLines(const std::filesystem::path& file);

// As LoadGateLines, with the identity and the modification time (ns since
// the epoch) of the file that was read, but nullopt when the file does not
// exist.
struct GateFileContent {
  GateLines lines;
  platform::files::FileIdentity identity;
  std::int64_t modified_ns = 0;
};
std::optional<GateFileContent> LoadGateFileContentIfExists(
    const std::filesystem::path& file);
// As LoadGateFileContentIfExists for the file `name` in the open folder
// `folder`; `shown` names it in errors.
std::optional<GateFileContent> LoadGateFileContentAtIfExists(
    int folder, const std::string& name, const std::filesystem::path& shown);

}  // namespace gate
