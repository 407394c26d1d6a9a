#include "backend/service/server_data.h"

#include <exception>

#include "backend/print/kitchen_outbox.h"
#include "backend/service/hand_set_list.h"
#include "backend/service/run_list.h"
#include "backend/service/server_time.h"
#include "backend/service/startup_error.h"
#include "db/schema_catalogue.h"
#include "platform/core/error.h"
#include "platform/db/connection_string.h"
#include "platform/files/app_dir.h"
#include "platform/text/ascii_case.h"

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
  if (!conn.TableExists("H_S_HandPad")) db::CreateTable(conn, "H_S_HandPad");
  std::vector<HandSetRow> rows;
  for (const auto& row : conn.Query("SELECT * FROM H_S_HandPad")) {
    rows.push_back(
        {row.AsText("HandSet_ID"), "", "", row.AsText("PayBillComputer")});
  }
  hand_sets.Reset(std::move(rows));
}

// The database of the settings cannot be used as it stands: the one line
// names it and the setting that names it.
StartupError UnusableDatabase(const HandSetSettings& settings,
                              const ConnectionSpec& spec,
                              std::string_view message) {
  // The server's text may run over several lines; the line is one.
  std::string why;
  for (const char c : message) {
    const bool blank = c == '\n' || c == '\r' || c == '\t' || c == ' ';
    if (!blank) {
      why += c;
    } else if (!why.empty() && why.back() != ' ') {
      why += ' ';
    }
  }
  while (!why.empty() && why.back() == ' ') why.pop_back();
  const std::string setting = settings.ConnString.empty()
                                  ? "ServerName/UserID/Psd"
                                  : std::string("ConnString");
  const std::string where = "SystemSet/handSet.ini 的 " + setting;
  const std::string named = setting + " in SystemSet/handSet.ini";
  if (spec.backend == platform::db::Backend::kSqlite) {
    return StartupError("数据库文件 " + spec.data_source +
                            " 不是数据库或已损坏 (" + where + "): " + why,
                        "the database file " + spec.data_source + " named by " +
                            named + " is not a database or is damaged: " + why);
  }
  const std::string database =
      spec.initial_catalog + " (" + spec.data_source + ")";
  return StartupError(
      "数据库 " + database + " 无法使用 (" + where + "): " + why,
      "the database " + database + " named by " + named +
          " cannot be used: " + why);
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
  EnsureKitchenJobTable(conn);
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
    throw StartupError(
        ini + " 的 ConnString 不能使用 (" + std::string(error.what()) + ")",
        "ConnString in " + ini + " cannot be used: " + error.what());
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
      throw platform::db::DbError("数据库文件 " + data.connection.data_source +
                                  " 不存在");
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
    return true;
  } catch (const platform::db::DbUnusableError& error) {
    throw UnusableDatabase(start.settings, data.connection, error.what());
  } catch (const std::exception& error) {
    start.run_list.AddRunInfo(kSystem, error.what());
    return false;
  }
}

void LoadCounterPrinters(ServerData& data) {
  Connection conn = OpenBackendConnection(data);
  const auto counters = conn.Query("SELECT * FROM H_S_CounterComputer");
  data.FCounterNames.clear();
  data.FCounterIPs.clear();
  for (const auto& row : counters) {
    data.FCounterNames.push_back(row.AsText("Computer_Name"));
    data.FCounterIPs.push_back(row.AsText("Computer_IP"));
  }
  // This computer's counter; the first one stands in when none has its name.
  std::string own;
  for (const std::string& name : data.FCounterNames) {
    if (name == data.computer_name) own = name;
  }
  if (own.empty()) {
    for (const std::string& name : data.FCounterNames) {
      if (own.empty() &&
          platform::text::EqualsIgnoringAsciiCase(name, data.computer_name)) {
        own = name;
      }
    }
  }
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
