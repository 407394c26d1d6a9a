// The gate files in the TXT folder of the program folder: the request
// TXT\T1.TXT that the gateway writes and the answer TXT\R1.TXT that the
// back-end writes. GBK lines ended by CR LF. Any thread.
#pragma once

#include <filesystem>

#include "backend/gate/gate_lines.h"

namespace backend {

// The lines of TXT\T1.TXT in `app_dir`, read by the gate contract's rule
// (gate/gate_files.h). Throws platform::core::IoError when the file is
// missing or cannot be read.
GateLines LoadGateRequest(const std::filesystem::path& app_dir);

// Removes TXT\T1.TXT from `app_dir`: a request that holds a password (a
// login's) is removed once it is read, so that the password is not left on
// disk until the next request (nothing reads the file again). Returns false
// when the file is there but cannot be removed.
[[nodiscard]] bool RemoveGateRequest(const std::filesystem::path& app_dir);

// Replaces TXT\R1.TXT in `app_dir` with `lines`, atomically (the gate
// contract's exchange files: a spare file trades places with it; not synced),
// so the gateway never reads half an answer. Throws platform::core::IoError
// when it cannot be written (the old file stays).
void SaveGateAnswer(const std::filesystem::path& app_dir,
                    const GateLines& lines);

}  // namespace backend
