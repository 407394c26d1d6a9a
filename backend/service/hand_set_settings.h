// The back-end's program settings: SystemSet\handSet.ini, section
// [HandSetInfo], read once at start. Text is UTF-8. Any thread.
#pragma once

#include <filesystem>
#include <string>

namespace backend {

struct HandSetSettings {
  std::string ServerName = ".";  // SQL Server instance (Data Source)
  std::string UserID = "sa";     // SQL Server login
  std::string Psd;               // SQL Server password, in the clear here
  // A complete ADO connection string given instead of ServerName, UserID and
  // the fixed catalog: "Provider=SQLite;Data Source=qvdemo.db" (the embedded
  // database; a relative file lies in the program folder) or
  // "Provider=PostgreSQL;Data Source=HOST;Port=5432;Initial Catalog=DB;
  // User ID=USER". Empty: the SQL Server string of the three keys. It holds
  // no password: one found in it is moved to Psd (protected) and the key is
  // written back without it; a string without one takes Psd.
  std::string ConnString;
  std::string ZqName = "ZQ.EXE";  // the gateway program in the program folder
  bool AutoRun = false;           // start with the desktop session
  bool AutoUpdateDishs = false;   // rewrite the base-data tables at start
  bool ShowVipPrice = false;      // the dish table carries the member price
  int StartWait = 5;              // seconds to wait before the start; 0 = none
  int LogKeepDays = 90;           // day logs older than this are removed

  // Set when the password stays in the clear in the file because the file
  // could not be rewritten: a line for the run list, naming the file, never
  // the value. Empty otherwise.
  std::string PsdNotice;
  // The lines of the file that read both ways (GBK and UTF-8) and how each
  // was read: a line for the run list at start. Empty when there are none.
  std::string TwoWayNotice;
};

// The checks of the settings file before the service starts: it must exist,
// be readable and hold the section [HandSetInfo] (without it the service
// would quietly try a SQL Server of its built-in defaults). Throws
// StartupError naming the file.
void CheckHandSetIni(const std::filesystem::path& ini_file);

// Reads the settings from `ini_file` (a missing file or key gives the
// default). `Psd` is opened from its protected form with the machine key of
// `key_file`; a value found in the clear is taken as it is and written back
// protected. A password inside `ConnString` becomes `Psd` and is stored as
// Psd is. When the file cannot be rewritten the clear value is still used and
// PsdNotice says so. Throws StartupError naming the file when a protected Psd
// does not open (its key file is missing, not the key it was made with, or
// the value is damaged; no new key is made then) and when the key file is
// there but cannot be read or holds no key; platform::core::IoError when the
// settings file exists but cannot be read.
HandSetSettings ReadHandSetSettings(const std::filesystem::path& ini_file,
                                    const std::filesystem::path& key_file);

// The file of the gateway program `zq_name` inside `app_dir`: a Windows name
// ending in ".EXE" (any case) names the Linux program without it ("ZQ.EXE" is
// the file ZQ); matched without regard to case. Throws platform::core::IoError
// for a name that is no plain file name of the folder (a folder part with '/'
// or '\', "..", control bytes).
std::filesystem::path GatewayProgram(const std::filesystem::path& app_dir,
                                     const std::string& zq_name);

}  // namespace backend
