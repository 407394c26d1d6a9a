// ModuleSettings: the settings one back-office library call works with (the
// database connection, the operator, the skin, the call mode and the host
// folder), filled by the library's entry call before it creates its data
// modules. Texts are UTF-8. Value type; one thread (the caller's).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/db/connection.h"

namespace backoffice::common {

struct ModuleSettings {
  std::int32_t AppHandle = 0;  // the host application's window
  std::string DbUser;
  std::string DbPassword;  // held in memory only; never logged or shown
  std::string DbName = "PXCY";
  std::string DbServer;
  // A complete ADO connection string, when the caller gave one instead of
  // the parts above (the headless exports; a DbServer of the form
  // "Provider=...;..."). Holds the password too: never logged.
  std::string ConnectionString;
  std::string CashierID;
  std::string CashierName;
  int SkinIndex = 0;
  // The host's call mode: the first field of every companion request.
  int CallMode = 1;
  // The host's folder: base of "SystemSet\", "OptFile\", "RunLog\", "WkUp\"
  // and of the companion libraries.
  std::filesystem::path AppDir;
  // This computer's key in H_S_CounterComputer.
  std::string LocalComputer;
  // H_S_BasicInfo.HeadName: the shop code a member card must carry.
  std::string ShopHeadName;
};

// The arguments 2 to 10 of a CallDllOperate entry call, as C texts arrive
// (nullptr reads as "").
struct EntryCallArgs {
  std::int32_t app_handle = 0;
  const char* db_user = nullptr;
  const char* db_password = nullptr;
  const char* db_name = nullptr;
  const char* db_server = nullptr;
  const char* cashier_id = nullptr;
  const char* cashier_name = nullptr;
  std::int32_t skin_index = 0;
  const char* params = nullptr;
};

// The settings of an entry call: arguments 3 to 9 as they are, AppDir from
// GetAppDir(), LocalComputer from GetLocalComputerName(), CallMode from the
// first ";"-field of the parameters (1 when it is missing or no number). An
// empty catalog keeps "PXCY". A server text that is itself an ADO connection
// string ("Provider=...") becomes ConnectionString. Throws core::IoError when
// the program folder cannot be found.
ModuleSettings FillModuleSettings(const EntryCallArgs& args);

// The call mode of a parameter text "MODE;VALUE;...": its first field as a
// number, 1 when it is missing or not a number.
int CallModeOf(std::string_view params);

// The parameters "MODE;BILL;" of a dialog entry: the call mode (1 when
// missing or no number) and the bill number, empty unless a second ";" ends
// it.
struct EntryParams {
  int mode = 1;
  std::string bill_value;
};
EntryParams ParseEntryParams(std::string_view params);

// The connection the settings lead to: ConnectionString when given, else
// SQL Server ("SQLOLEDB.1") from DbServer, DbName, DbUser and DbPassword.
// Throws platform::db::DbError (without the password) for a connection
// string that does not parse.
platform::db::ConnectionSpec ConnectionSpecOf(const ModuleSettings& settings);

// Opens the module's own connection (ConnectionSpecOf). Throws DbError.
// Like OpenLibraryConnection, it may hand out a connection kept from an
// earlier call.
platform::db::Connection OpenModuleConnection(const ModuleSettings& settings);

// A connection to the database of an ADO connection string for one library
// call. The library keeps the connections its calls closed cleanly for the
// next calls in this process with the same string (no new connection, and on
// SQLite no checkpoint when the last one closes, per call); a kept one is
// checked before it serves again and one whose statement failed is closed.
// A transaction left open is rolled back when the connection is closed, as
// before. Throws DbError as Connection::Open.
platform::db::Connection OpenLibraryConnection(
    std::string_view ado_connection_string);

// The folder of the host executable (platform::files::AppDir()). Throws
// core::IoError when it cannot be found.
std::filesystem::path GetAppDir();

// This computer's name as the database knows it: `override_name` when
// given, else the program folder's site setting ComputerName, else
// $QV_COMPUTER_NAME, else the host name (platform::proc::SiteComputerName);
// "" when it cannot be read or does not fit the 255 characters of the
// system's buffer. Throws core::IoError when the program folder is unknown
// or its settings file cannot be read.
std::string GetLocalComputerName(std::string_view override_name = {});

}  // namespace backoffice::common
