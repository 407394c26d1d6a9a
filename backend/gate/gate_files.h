// The gate files in the TXT folder of the program folder: the request
// TXT\T1.TXT that the gateway writes and the answer TXT\R1.TXT that the
// back-end writes. GBK lines ended by CR LF. Any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

#include "backend/gate/gate_lines.h"
#include "platform/files/atomic_file.h"

namespace backend {

// The request TXT\T1.TXT as it was read: its lines, and which file it was
// (its identity and its modification time, ns since the epoch), by which a
// request read a second time is told from the next one.
struct GateRequestFile {
  GateLines lines;
  platform::files::FileIdentity identity;
  std::int64_t modified_ns = 0;
};

// TXT\T1.TXT in `app_dir`, read by the gate contract's rule
// (gate/gate_files.h) from the folder TXT that is at its path now: a folder
// emptied, removed, renamed or replaced meanwhile is found again, and one
// that leads outside `app_dir` (a link) is refused. Throws
// platform::core::IoError when the file is missing, cannot be read or its
// folder is refused.
GateRequestFile LoadGateRequest(const std::filesystem::path& app_dir);

// Removes TXT\T1.TXT from `app_dir`: a request that holds a password (a
// login's) is removed once it is read, so that the password is not left on
// disk until the next request (nothing reads the file again). Returns false
// when the file is there but cannot be removed.
[[nodiscard]] bool RemoveGateRequest(const std::filesystem::path& app_dir);

// Replaces TXT\R1.TXT in `app_dir` with `lines`, atomically (the gate
// contract's exchange files: a spare file trades places with it; not synced),
// so the gateway never reads half an answer; in the folder the last request
// was read from. The answer gets `request_modified_ns`, the modification time
// of the request it answers, as its own, by which the gateway knows which
// request it answers. Throws platform::core::IoError when it cannot be
// written (the old file stays).
void SaveGateAnswer(const std::filesystem::path& app_dir,
                    const GateLines& lines,
                    std::optional<std::int64_t> request_modified_ns);

// Removes this process's spare of TXT\R1.TXT (the file an answer trades
// places with) from the folder the last request was read from: the service
// leaves none behind when it stops. Never throws.
void RemoveGateAnswerSpare(const std::filesystem::path& app_dir);

}  // namespace backend
