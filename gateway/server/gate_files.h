// Where the gateway finds the gate files: the shared folder TXT of AppDir and
// the files in it, matched without regard to case. The files' names, lines
// and write rule are the gate contract's (gate/gate_files.h). Any thread; the
// request lock keeps two exchanges from using the files at once.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>
#include <system_error>

#include "gate/gate_files.h"
#include "gate/gate_lines.h"

namespace gateway::server {

// The gate contract's lines and file rule, by the names the gateway uses.
using gate::GateLines;
using gate::JoinGateLines;
using gate::LoadGateLines;
using gate::SaveGateLines;
using gate::SplitGateLines;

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

}  // namespace gateway::server
