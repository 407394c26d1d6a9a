// The gateway's two process-wide names: AppDir, the program folder every
// gateway file name is built on (platform/files keeps it), and IniFileName,
// its settings file. Set at start-up before any thread starts; read from any
// thread afterwards.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

namespace platform::files {
class IniFile;
}

namespace gateway::data {

// The program folder (platform::files::AppDir) as text with a trailing '/'.
// Callers append the system's names with '\' or '/' and resolve the result with
// platform::files (AppPath / ResolvePath), which matches names without regard
// to case. Throws platform::core::IoError when the folder is unknown.
std::string AppDir();

// Replaces the program folder for this process (tests, tools).
void SetAppDir(const std::filesystem::path& dir);

// The settings file name relative to AppDir, "zqkvr.ini" unless set.
std::string IniFileName();
void SetIniFileName(std::string name);

// The settings file of section [KESTRIM]: AppDir resolved with IniFileName.
// Every order consults the settings: a name found as it is spelt is looked
// up once for each folder and name; another one (of other case, or none) is
// looked up again when the folder has changed. Throws
// platform::core::IoError when the name is refused.
std::filesystem::path IniFilePath();

// The settings of IniFilePath as they are now (platform/files/ini_snapshot.h:
// read again only when the file changed; while the folder tells that there
// is no such file, empty without a look at the name).
std::shared_ptr<const platform::files::IniFile> SettingsSnapshot();

// Whether the relay program "HandRelay50.exe" is in AppDir (the login's
// device id and the order's tastes depend on it): looked at once for each
// folder, since a program is installed with the gateway stopped.
bool RelayIsInstalled();

}  // namespace gateway::data
