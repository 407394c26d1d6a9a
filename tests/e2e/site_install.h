// What the site tests share about an installed program folder: the keys of
// its systemd unit, the site's Debian package, and the ELF files of a folder.
// Test thread only.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace e2e {

// The "Key=value" lines of a unit file (the last of a key counts).
std::map<std::string, std::string> UnitKeys(const std::string& text);

// The site's package the tests install: $QV_PACKAGE when set, else the
// newest qvhandset_*.deb in build/package (beside the build of the programs,
// where `./dev package` puts it); nullopt when there is none.
std::optional<std::filesystem::path> SitePackage();

// The ELF files under `folder` (programs and libraries), sorted.
std::vector<std::filesystem::path> ElfFiles(
    const std::filesystem::path& folder);

}  // namespace e2e
