// Start with the desktop session: an XDG autostart entry "<name>.desktop" in
// $XDG_CONFIG_HOME/autostart (default ~/.config/autostart). Any thread.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace platform::proc {

// The autostart folder of the current user (it may not exist yet).
std::filesystem::path AutostartFolder();

// Returns the program that entry `name` starts, or nullopt when there is none.
// `name` is a plain file name without ".desktop"; a name with '/' or ".." is
// refused with platform::core::FormatError.
[[nodiscard]] std::optional<std::filesystem::path> ReadAutostartEntry(
    std::string_view name,
    const std::filesystem::path& folder = AutostartFolder());

// Makes entry `name` start `executable` (an absolute path). Leaves the file
// alone when it already says so; otherwise writes it atomically, creating the
// folder. Throws platform::core::IoError when it cannot be written.
void WriteAutostartEntry(
    std::string_view name, const std::filesystem::path& executable,
    const std::filesystem::path& folder = AutostartFolder());

// Removes entry `name`. Returns whether there was one. Throws
// platform::core::IoError when it exists and cannot be removed.
bool RemoveAutostartEntry(
    std::string_view name,
    const std::filesystem::path& folder = AutostartFolder());

}  // namespace platform::proc
