// IniToJsonFile: the JSON copy of an INI settings file that the tablets
// download with the pictures. Secret settings are left out of the copy. Any
// thread; callers serialise exports of one file.
#pragma once

#include <filesystem>
#include <string_view>

namespace gateway::protocol {

// Writes `ini_file` as one JSON object (a member per section, in file order,
// each an object of the section's keys with their values as strings), compact
// and with every non-ASCII character as a \u escape, to AppDir + `sub_folder`
// (the system's relative name, e.g. "CaipPic\") + the INI file's name with the
// extension ".txt". The keys of secret settings, the reverse proxy's server
// address and the section [CODEPAY] (gateway/data/secret_keys.h) are left
// out. Nothing happens when
// the INI file does not exist. Throws platform::core::IoError when the copy
// cannot be written or the folder name is refused.
void IniToJsonFile(const std::filesystem::path& ini_file,
                   std::string_view sub_folder);

}  // namespace gateway::protocol
