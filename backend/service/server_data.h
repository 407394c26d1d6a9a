// The back-end's start-up data (`InitServerData`, `LoadCounterPrinters`):
// the connection every gate handler opens, the shop data, the socket
// notifier's address, the switches, the code lengths, the precision, the
// cancel reasons, the handset list and the counters with the ticket printer
// profile. Loaded once when the main form is created and kept for the run.
// Text is UTF-8. Main thread.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "backend/tables/base_tables.h"
#include "backend/service/hand_set_settings.h"
#include "backoffice/common/data/counter_printer.h"
#include "backoffice/common/data/system_params.h"
#include "platform/db/connection.h"
#include "platform/db/connection_pool.h"
#include "platform/db/date_time.h"
#include "platform/db/row.h"

namespace backend {

class HandSetList;
class RunList;
class ServerTime;

// The catalog of the SQL Server connection the back-end builds.
inline constexpr std::string_view kBackendCatalog = "PXCY";

struct ServerData {
  // What each handler connects with (`FConnString` parsed); holds the
  // password: never logged.
  platform::db::ConnectionSpec connection;
  // The same as an ADO string, for the libraries' calls.
  std::string FConnString;
  // When set, handlers take their connection from here and give it back
  // when they are done (the service keeps a few open between requests).
  std::shared_ptr<platform::db::ConnectionPool> pool;

  std::string BranchID;   // H_S_BasicInfo: new bills and lines
  std::string ShortName;  // ticket titles
  std::string tel;        // ticket feet

  std::string FSocketHost;  // H_B_SocketInfo: NotifySocketServer
  int FSocketPort = 0;

  backoffice::common::SystemFlags switches;  // H_S_Character
  backoffice::common::IdLengths id_lengths;  // dish code 4, type 1 unless set
  int precision_mode = 1;                    // H_S_CheckPrecision
  std::vector<CancelReason> cancel_reasons;  // `dstDishCancel`

  // H_S_CounterComputer in table order: entry k-1 is counter k.
  std::vector<std::string> FCounterNames;
  std::vector<std::string> FCounterIPs;
  backoffice::common::PrinterProfile printer_profile;
  std::string computer_name;  // this computer (H_S_CounterComputer key)
  // The first start of a build that records the handheld requests
  // (H_S_FirstStart): rows the builds before wrote matter for a window after
  // it (EarlierBuildRowsMatter). nullopt when not recorded.
  std::optional<platform::db::DateTime> records_since;
  // The start-up load ran every step (InitServerData): the handset list is
  // the database's. False while the database has not answered yet.
  bool loaded = false;

  // Whether switch `code` is on (a missing row is off).
  bool On(std::string_view code) const { return switches.On(code); }
};

// The connection of the settings: ConnString when it is given (a relative
// SQLite file is taken inside `app_dir`; Psd is its password when it has
// none), else SQL Server ("SQLOLEDB.1") with Data Source ServerName, User ID
// UserID, password Psd and the catalog "PXCY". Throws platform::db::DbError
// for a ConnString that does not parse, or platform::core::IoError for a
// SQLite file outside the program folder's reach ("..").
platform::db::ConnectionSpec BackendConnectionSpec(
    const HandSetSettings& settings, const std::filesystem::path& app_dir);

// The database setting checked before the service starts: ConnString must
// parse (a known Provider) and a SQLite file must exist (the service never
// makes one; qv_make_demo_db does). Throws StartupError naming the setting or
// the file; a database that does not answer is no such problem.
void CheckDatabaseSetting(const HandSetSettings& settings,
                          const std::filesystem::path& app_dir);

// A handler's own connection: from `data.pool` when set, else newly
// opened. A SQLite file that is not there is not made anew. Throws DbError.
platform::db::Connection OpenBackendConnection(const ServerData& data);

// The start-up step of the base-data text tables: the export when
// AutoUpdateDishs is on, else only the cancel reasons, then the sold-out
// table. Empty: only the cancel reasons are read. May throw, which ends the
// start-up load.
using BaseTablesStep =
    std::function<void(platform::db::Connection& conn, ServerData& data)>;

struct StartUp {
  const HandSetSettings& settings;
  RunList& run_list;
  HandSetList& hand_sets;
  ServerTime& server_time;
  BaseTablesStep base_tables;
};

// `InitServerData`: fills `data` (connection first, so that handlers can
// still open theirs when the database is down), reads the server clock by
// its own statement, the shop, the notifier, the switches, the code lengths
// and the precision, the cancel reasons (or the base-data export), the
// sold-out table, and the handset list, with the run-list rows of each step
// under "系统". Before them, once the tables the service reads are found,
// the start step (backoffice/common/data/database_start.h) makes what this
// build adds and takes in the folder's older scan records, a run-list row
// for each. Any failure ends the load at that step with one "系统" row
// holding its message; the values not loaded keep their defaults. True when
// every step was done. A database that cannot be used as it is named (it
// does not exist, the login is refused, the file is not a database or is
// damaged, it answers but lacks the tables the service or a command reads,
// H_S_HandPad among them, or lacks tables this build adds and its role may
// not make them: trying again will not mend it) throws StartupError naming
// it and its setting instead; nothing else throws.
bool InitServerData(const std::filesystem::path& app_dir, StartUp start,
                    ServerData& data);

// `LoadCounterPrinters`: the counter lists and the ticket printer profile
// of this computer's counter (its H_S_CounterComputer row by name, any case;
// the first row when none has the name), through the counter it shares a
// printer with. Throws platform::core::Refusal for a counter or printer
// model without its row, DbError for a database error.
void LoadCounterPrinters(ServerData& data);

// A civil time of the server clock and back.
platform::db::DateTime ToDateTime(std::chrono::sys_seconds civil);
std::chrono::sys_seconds ToCivil(platform::db::DateTime time);

}  // namespace backend
