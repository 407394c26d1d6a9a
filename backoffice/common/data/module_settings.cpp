/*
 * Turns the C arguments of a library entry call into ModuleSettings, derives a connection spec
 * from them and hands out pooled connections. The first connection taken in this process for each
 * distinct formatted connection string runs StartDatabase under a mutex. That string is then added
 * to a set, so later takes skip the step. Small helpers split the ";"-separated parameter text
 * into the call mode and the bill number.
 */
#include "backoffice/common/data/module_settings.h"

#include <cctype>
#include <set>
#include <stdexcept>
#include <string>

#include "backoffice/common/data/database_start.h"
#include "platform/core/mutex.h"
#include "platform/db/connection_pool.h"
#include "platform/db/connection_string.h"
#include "platform/db/db_error.h"
#include "platform/files/app_dir.h"
#include "platform/lib/c_export.h"
#include "platform/proc/computer_name.h"
#include "platform/text/ascii_case.h"
#include "platform/text/number_text.h"

namespace backoffice::common {
namespace {

// "Provider=..." at the start, any case, blanks before it allowed.
bool IsConnectionString(std::string_view text) {
  // For "  provider = x", start lands on 'p', the key matches, and the next non-blank after it is
  // '=', giving true; "Providerx=" gives false because the next non-blank is 'x'.
  const std::size_t start = text.find_first_not_of(' ');
  if (start == std::string_view::npos) return false;
  constexpr std::string_view kKey = "provider";
  if (!platform::text::StartsWithIgnoringAsciiCase(text.substr(start), kKey)) {
    return false;
  }
  const std::size_t equals = text.find_first_not_of(' ', start + kKey.size());
  return equals != std::string_view::npos && text[equals] == '=';
}

// The connections this library keeps between its calls (each library holds
// its own copy of this unit). A few, for calls on several threads at once.
platform::db::ConnectionPool& LibraryConnections() {
  // A function-local static, built once on first use, so every call in this library shares one
  // pool.
  static platform::db::ConnectionPool pool(4);
  return pool;
}

// The databases this process ran the start step on (database_start.h), by
// their connection strings.
struct StartedDatabases {
  platform::core::Mutex mutex;
  std::set<std::string> started QV_GUARDED_BY(mutex);
};

StartedDatabases& Started() {
  static StartedDatabases started;
  return started;
}

// The library's connection to `spec`; its first one in this process runs
// the start step before any call of the library uses the database. Throws
// DbError, std::runtime_error with the one line of a database that lacks
// tables this build needs and may not make them.
platform::db::Connection TakeLibraryConnection(
    const platform::db::ConnectionSpec& spec) {
  platform::db::Connection conn = LibraryConnections().Take(spec);
  const std::string key = platform::db::FormatConnectionString(spec);
  StartedDatabases& started = Started();
  // Held across StartDatabase, so two threads opening the same database for the first time cannot
  // both run the start step; it also serialises the check for every database.
  const platform::core::MutexLock lock(started.mutex);
  if (started.started.count(key) != 0) return conn;
  try {
    const std::filesystem::path app_dir = GetAppDir();
    (void)StartDatabase(
        conn, app_dir, platform::proc::SiteComputerName(app_dir), spec.user_id);
  } catch (const SchemaNotMadeError& error) {
    // Only SchemaNotMadeError is turned into a one-line runtime_error; DbError and IoError pass
    // through unchanged, and in every failing case the key is not recorded, so the next take runs
    // the step again.
    throw std::runtime_error("数据库" + error.Chinese());
  }
  // Recorded only after the step succeeded.
  started.started.insert(key);
  return conn;
}

}  // namespace

int CallModeOf(std::string_view params) {
  const std::size_t end = params.find(';');
  const std::string_view first =
      end == std::string_view::npos ? params : params.substr(0, end);
  // "3;B1;" yields "3" and so 3; an empty text or a first field that is not a number falls back to
  // 1.
  return platform::text::StrToIntDefault(first, 1);
}

EntryParams ParseEntryParams(std::string_view params) {
  EntryParams parsed;
  parsed.mode = CallModeOf(params);
  const std::size_t first = params.find(';');
  if (first == std::string_view::npos) return parsed;
  const std::string_view rest = params.substr(first + 1);
  const std::size_t second = rest.find(';');
  // "2;B7;" gives rest "B7;" and bill "B7", while "2;B7" has no second ';' and leaves the bill
  // empty.
  if (second != std::string_view::npos) {
    parsed.bill_value = std::string(rest.substr(0, second));
  }
  return parsed;
}

ModuleSettings FillModuleSettings(const EntryCallArgs& args) {
  ModuleSettings settings;
  settings.AppHandle = args.app_handle;
  settings.DbUser = platform::lib::CopyCText(args.db_user);
  settings.DbPassword = platform::lib::CopyCText(args.db_password);
  const std::string db_name = platform::lib::CopyCText(args.db_name);
  if (!db_name.empty()) settings.DbName = db_name;
  settings.DbServer = platform::lib::CopyCText(args.db_server);
  // The text moves to ConnectionString and DbServer is cleared, so ConnectionSpecOf takes its
  // connection-string branch.
  if (IsConnectionString(settings.DbServer)) {
    settings.ConnectionString = settings.DbServer;
    settings.DbServer.clear();
  }
  settings.CashierID = platform::lib::CopyCText(args.cashier_id);
  settings.CashierName = platform::lib::CopyCText(args.cashier_name);
  settings.SkinIndex = args.skin_index;
  // Only the mode is kept from the parameters; the bill field is left to ParseEntryParams.
  settings.CallMode = CallModeOf(platform::lib::CopyCText(args.params));
  settings.AppDir = GetAppDir();
  settings.LocalComputer = GetLocalComputerName();
  return settings;
}

platform::db::ConnectionSpec ConnectionSpecOf(const ModuleSettings& settings) {
  if (!settings.ConnectionString.empty()) {
    auto spec = platform::db::ParseConnectionString(settings.ConnectionString);
    if (!spec) {
      // The message carries the parser's reason, not the connection string itself.
      throw platform::db::DbError("connection string not readable: " +
                                  spec.reason());
    }
    return *spec;
  }
  // Without a connection string the spec is built from the parts as they are, even when DbServer
  // is empty.
  platform::db::ConnectionSpec spec;
  spec.backend = platform::db::Backend::kSqlServer;
  spec.provider = "SQLOLEDB.1";
  spec.data_source = settings.DbServer;
  spec.initial_catalog = settings.DbName;
  spec.user_id = settings.DbUser;
  spec.password = settings.DbPassword;
  return spec;
}

platform::db::Connection OpenModuleConnection(const ModuleSettings& settings) {
  return TakeLibraryConnection(ConnectionSpecOf(settings));
}

platform::db::Connection OpenLibraryConnection(
    std::string_view ado_connection_string) {
  auto spec = platform::db::ParseConnectionString(ado_connection_string);
  if (!spec) throw platform::db::DbError(spec.reason());
  return TakeLibraryConnection(*spec);
}

std::filesystem::path GetAppDir() { return platform::files::AppDir(); }

std::string GetLocalComputerName(std::string_view override_name) {
  constexpr std::size_t kBufferChars = 255;  // 256 bytes with the NUL
  std::string name = override_name.empty()
                         ? platform::proc::SiteComputerName(GetAppDir())
                         : std::string(override_name);
  // A name longer than 255 characters yields "" rather than being cut short; exactly 255 is kept.
  if (name.size() > kBufferChars) return "";
  return name;
}

}  // namespace backoffice::common
