#include "backend/service/server_data.h"

#include <exception>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "backend/print/kitchen_outbox.h"
#include "backend/service/hand_set_list.h"
#include "backend/service/run_list.h"
#include "backend/service/server_time.h"
#include "backend/service/startup_error.h"
#include "backoffice/common/data/counter_info.h"
#include "backoffice/common/data/database_start.h"
#include "backoffice/common/data/scan_trades.h"
#include "db/schema_catalogue.h"
#include "platform/core/error.h"
#include "platform/db/connection_string.h"
#include "platform/files/app_dir.h"

namespace backend {

namespace {

using platform::db::Connection;
using platform::db::ConnectionSpec;

constexpr std::string_view kSystem = "系统";

void LoadShop(Connection& conn, ServerData& data) {
  const auto shop = conn.QueryFirst("SELECT * FROM H_S_BasicInfo");
  if (!shop) return;
  data.BranchID = shop->AsText("BranchID");
  data.ShortName = shop->AsText("ShortName");
  data.tel = shop->AsText("tel");
}

void LoadNotifier(Connection& conn, ServerData& data) {
  const auto socket = conn.QueryFirst("SELECT * FROM H_B_SocketInfo");
  if (!socket) return;
  data.FSocketHost = socket->AsText("BandingIp");
  data.FSocketPort = static_cast<int>(socket->AsInt("SocketPort"));
}

// `LoadCheckPrecision`: the first column of the first row, when there is one.
void LoadCheckPrecision(Connection& conn, ServerData& data) {
  const auto row = conn.QueryFirst("SELECT * FROM H_S_CheckPrecision");
  if (row && row->size() > 0) {
    data.precision_mode = static_cast<int>(row->AsInt(std::size_t{0}));
  }
}

void LoadHandSets(Connection& conn, HandSetList& hand_sets) {
  std::vector<HandSetRow> rows;
  for (const auto& row : conn.Query("SELECT * FROM H_S_HandPad")) {
    rows.push_back(
        {row.AsText("HandSet_ID"), "", "", row.AsText("PayBillComputer")});
  }
  hand_sets.Reset(std::move(rows));
}

// The database of the settings as a start-up line names it, in either
// language: a SQLite file by its path, a server's database by its name and
// its server, and the setting that names it.
struct NamedDatabase {
  bool file = false;
  std::string chinese;  // "数据库文件 <path>"
  std::string english;  // "the database file <path> named by <setting> ..."
  std::string where;    // "SystemSet/handSet.ini 的 <setting>"
};

NamedDatabase NameDatabase(const HandSetSettings& settings,
                           const ConnectionSpec& spec) {
  const std::string setting = settings.ConnString.empty()
                                  ? "ServerName/UserID/Psd"
                                  : std::string("ConnString");
  NamedDatabase named;
  named.file = spec.backend == platform::db::Backend::kSqlite;
  const std::string database =
      named.file ? spec.data_source
                 : spec.initial_catalog + " (" + spec.data_source + ")";
  named.chinese = (named.file ? "数据库文件 " : "数据库 ") + database;
  named.english = (named.file ? "the database file " : "the database ") +
                  database + " named by " + setting +
                  " in SystemSet/handSet.ini";
  named.where = "SystemSet/handSet.ini 的 " + setting;
  return named;
}

// What the database said in `message`, as a start-up line gives it: the
// server's (or the file's) own reason, without the statement it came in,
// the connection string (the line names the database) or the driver's
// words around it.
std::string DatabaseReason(std::string message, const ConnectionSpec& spec) {
  const std::string connection =
      " (" + platform::db::RedactedConnectionString(spec) + ")";
  if (message.size() >= connection.size() &&
      message.compare(message.size() - connection.size(), connection.size(),
                      connection) == 0) {
    message.resize(message.size() - connection.size());
  }
  if (const std::size_t statement = message.find(" in: ");
      statement != std::string::npos) {
    message.resize(statement);
  }
  // libpq: "connection to server ... failed: FATAL:  <the server's reason>".
  if (const std::size_t failed = message.rfind("failed: ");
      failed != std::string::npos) {
    message.erase(0, failed + 8);
  }
  return message;
}

// The database of the settings cannot be used as it stands: the one line
// names it and the setting that names it.
StartupError UnusableDatabase(const HandSetSettings& settings,
                              const ConnectionSpec& spec,
                              std::string_view message) {
  const NamedDatabase db = NameDatabase(settings, spec);
  const std::string why = DatabaseReason(std::string(message), spec);
  if (db.file) {
    return StartupError(db.chinese + " 不是数据库或已损坏 (" + db.where + ")",
                        db.english + " is not a database or is damaged", why);
  }
  return StartupError(db.chinese + " 无法使用 (" + db.where + ")",
                      db.english + " cannot be used", why);
}

// The tables the start-up load (the base-data export and the sold-out table
// included, whatever AutoUpdateDishs says), every login and the gate
// commands read, H_S_HandPad (the handsets) among them. A database without
// them was made but never given its schema: it answers, and trying again
// will not mend it. The tables this build adds are made by the start step
// (backoffice/common/data/database_start.h).
constexpr std::string_view kServiceTables[] = {
    "H_S_BasicInfo",
    "H_B_SocketInfo",
    "H_S_Character",
    "H_S_IDNumSet",
    "H_S_CheckPrecision",
    "H_S_CancelDishReason",
    "H_B_Hall",
    "H_B_Table",
    "H_B_DishFlavor",
    "H_B_Dish",
    "H_B_DishPrice",
    "H_B_DishType",
    "H_B_DishItem",
    "H_S_DishUnit",
    "H_B_DishGroup",
    "H_B_DishGroupItem",
    "H_B_DishGroupItemDetail",
    "H_C_DishLack",
    "H_B_Employee",
    "H_S_Privilege",
    "H_S_CounterComputer",
    "H_S_PrinterModel",
    "H_C_BillInfo",
    "H_S_HandPad",
    "H_C_BillDetail",
    "H_C_BillGroupDetail",
    "H_C_BillPayment",
    "H_C_CancelDishDetail",
    "H_C_PrintDishDetail",
    "H_C_MergeChangeTableDishDetail",
    "H_S_MaxIDRule",
    "H_B_PaymentMode",
    "H_C_ArchivesBillIndex",
    "H_C_CollectTimes",
};

// Throws StartupError naming the database, the tables it lacks and the
// command that makes them, unless it has every table of kServiceTables.
void CheckServiceTables(Connection& conn, const HandSetSettings& settings,
                        const ConnectionSpec& spec) {
  std::vector<std::string_view> missing;
  for (const std::string_view table : kServiceTables) {
    if (!conn.TableExists(table)) missing.push_back(table);
  }
  if (missing.empty()) return;
  const NamedDatabase db = NameDatabase(settings, spec);
  if (missing.size() == std::size(kServiceTables)) {
    const std::string command =
        db.file ? "qv_make_demo_db" : "qv_make_demo_db --connection";
    throw StartupError(
        db.chinese + " 中没有本系统的表 (" + db.where + "; " + command +
            (db.file ? " 建立新的数据库)" : " 在空数据库中建表)"),
        db.english + " holds none of the suite's tables (" + command +
            (db.file ? " makes a new one)"
                     : " makes them in an empty database)"));
  }
  std::string tables;
  for (const std::string_view table : missing) {
    tables += (tables.empty() ? "" : ", ") + std::string(table);
  }
  throw StartupError(db.chinese + " 缺少表 " + tables + " (" + db.where + ")",
                     db.english + " lacks the tables " + tables);
}

void LoadServerData(const std::filesystem::path& app_dir, StartUp& start,
                    ServerData& data) {
  RunList& run = start.run_list;
  run.AddRunInfo(kSystem, "启动");
  run.AddRunInfo(kSystem, "连接服务器数据库");
  data.connection = BackendConnectionSpec(start.settings, app_dir);
  data.FConnString = platform::db::FormatConnectionString(data.connection);
  Connection conn = OpenBackendConnection(data);
  run.AddRunInfo(kSystem, "服务器数据库已连接");
  CheckServiceTables(conn, start.settings, data.connection);
  // What this build adds to the database, and the scan charges an older
  // checkout of this folder kept, before anything is served.
  try {
    for (const std::string& note : backoffice::common::StartDatabase(
             conn, app_dir, data.computer_name, data.connection.user_id)) {
      run.AddRunInfo(kSystem, note);
    }
    // The scan charges that wait for a person, at every start (and once a
    // day while the service runs).
    for (const backoffice::common::ScanRelease& release :
         backoffice::common::ListWaitingScanReleases(conn)) {
      run.AddRunInfo(kSystem,
                     backoffice::common::WaitingScanReleaseText(release));
    }
  } catch (const backoffice::common::SchemaNotMadeError& error) {
    const NamedDatabase db = NameDatabase(start.settings, data.connection);
    throw StartupError(db.chinese + " " + error.Chinese(),
                       db.english + " " + error.English(),
                       DatabaseReason(error.reason(), data.connection));
  }

  start.server_time.Set(ToCivil(conn.ServerClock()));
  LoadShop(conn, data);
  LoadNotifier(conn, data);
  data.switches = backoffice::common::LoadSystemFlags(conn);
  data.id_lengths = backoffice::common::LoadIDLengths(conn);
  LoadCheckPrecision(conn, data);

  if (start.base_tables) {
    start.base_tables(conn, data);
  } else {
    data.cancel_reasons = QueryCancelReasons(conn);
  }

  run.AddRunInfo(kSystem, "初始化员工资料");
  // The handlers read the employees they need themselves; the count shows
  // the table is readable.
  (void)conn.Query("SELECT Emp_id, Emp_Name FROM H_B_Employee");
  run.AddRunInfo(kSystem, "初始化员工资料完成");

  run.AddRunInfo(kSystem, "初始化手持资料");
  LoadHandSets(conn, start.hand_sets);
  // The gateway's registration checks handset numbers against this table.
  std::vector<std::string> hand_set_ids;
  for (const HandSetRow& row : start.hand_sets.rows())
    hand_set_ids.push_back(row.HandSet_ID);
  ExportHandSetTable(hand_set_ids,
                     [&run](std::string_view source, std::string_view text) {
                       run.AddRunInfo(source, text);
                     });
  run.AddRunInfo(kSystem, "初始化手持资料完成");
  data.records_since = backoffice::common::FirstStartOf(
      conn, backoffice::common::kRequestRecordsStep);
}

}  // namespace

ConnectionSpec BackendConnectionSpec(const HandSetSettings& settings,
                                     const std::filesystem::path& app_dir) {
  if (settings.ConnString.empty()) {
    ConnectionSpec spec;
    spec.backend = platform::db::Backend::kSqlServer;
    spec.provider = "SQLOLEDB.1";
    spec.data_source = settings.ServerName;
    spec.initial_catalog = std::string(kBackendCatalog);
    spec.user_id = settings.UserID;
    spec.password = settings.Psd;
    return spec;
  }
  auto parsed = platform::db::ParseConnectionString(settings.ConnString);
  if (!parsed) throw platform::db::DbError("ConnString: " + parsed.reason());
  ConnectionSpec spec = std::move(parsed).value();
  if (spec.password.empty()) spec.password = settings.Psd;
  if (spec.backend == platform::db::Backend::kSqlite &&
      !std::filesystem::path(spec.data_source).is_absolute()) {
    auto file = platform::files::ResolvePath(app_dir, spec.data_source);
    if (!file) {
      throw platform::core::IoError("ConnString Data Source: " + file.reason());
    }
    spec.data_source = file.value().string();
  }
  return spec;
}

void CheckDatabaseSetting(const HandSetSettings& settings,
                          const std::filesystem::path& app_dir) {
  const std::string ini = "SystemSet/handSet.ini";
  ConnectionSpec spec;
  try {
    spec = BackendConnectionSpec(settings, app_dir);
  } catch (const std::exception& error) {
    throw StartupError(ini + " 的 ConnString 不能使用",
                       "ConnString in " + ini + " cannot be used",
                       error.what());
  }
  std::error_code error;
  if (spec.backend == platform::db::Backend::kSqlite &&
      !std::filesystem::is_regular_file(spec.data_source, error)) {
    throw StartupError("数据库文件 " + spec.data_source + " 不存在 (" + ini +
                           " 的 ConnString; 新数据库用 qv_make_demo_db 建立)",
                       "the database file " + spec.data_source +
                           " named by ConnString in " + ini +
                           " does not exist (qv_make_demo_db makes a new one)");
  }
}

Connection OpenBackendConnection(const ServerData& data) {
  // Opening would make a missing SQLite file anew, empty; a kept connection
  // has just been found on the file it opened.
  const auto check_file = [&data] {
    std::error_code error;
    if (data.connection.backend == platform::db::Backend::kSqlite &&
        !std::filesystem::is_regular_file(data.connection.data_source, error)) {
      throw platform::db::DbUnreachableError(
          "数据库文件 " + data.connection.data_source + " 不存在");
    }
  };
  if (data.pool) return data.pool->Take(data.connection, check_file);
  check_file();
  return Connection::Open(data.connection);
}

bool InitServerData(const std::filesystem::path& app_dir, StartUp start,
                    ServerData& data) {
  try {
    LoadServerData(app_dir, start, data);
    data.loaded = true;
    return true;
  } catch (const platform::db::DbUnusableError& error) {
    throw UnusableDatabase(start.settings, data.connection, error.what());
  } catch (const StartupError&) {
    throw;
  } catch (const std::exception& error) {
    start.run_list.AddRunInfo(kSystem, error.what());
    return false;
  }
}

void LoadCounterPrinters(ServerData& data) {
  Connection conn = OpenBackendConnection(data);
  // Counter k is entry k-1, in the order the libraries read them.
  const auto counters =
      conn.Query("SELECT * FROM H_S_CounterComputer ORDER BY Computer_ID");
  data.FCounterNames.clear();
  data.FCounterIPs.clear();
  for (const auto& row : counters) {
    data.FCounterNames.push_back(row.AsText("Computer_Name"));
    data.FCounterIPs.push_back(row.AsText("Computer_IP"));
  }
  // This computer's counter; the first one stands in when none has its name.
  const platform::db::Row* own_row =
      backoffice::common::FindCounterComputer(counters, data.computer_name);
  std::string own =
      own_row != nullptr ? own_row->AsText("Computer_Name") : std::string();
  if (own.empty() && !data.FCounterNames.empty()) {
    own = data.FCounterNames.front();
  }
  std::string printer_name;  // each ticket chooses its own printer
  data.printer_profile =
      backoffice::common::GetPrinterSetting(conn, own, printer_name);
}

platform::db::DateTime ToDateTime(std::chrono::sys_seconds civil) {
  return platform::db::DateTime(
      std::chrono::duration_cast<std::chrono::milliseconds>(
          civil.time_since_epoch()));
}

std::chrono::sys_seconds ToCivil(platform::db::DateTime time) {
  return std::chrono::sys_seconds(
      std::chrono::floor<std::chrono::seconds>(time.time_since_epoch()));
}

}  // namespace backend
