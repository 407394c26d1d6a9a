/*
 * Tests how the back-end's start-up data is built: the connection spec from the settings, the
 * database check made before the service starts, the full start-up load against the demo database,
 * and which values keep their defaults when rows or the database are missing. The loads run either
 * through BackEndFixture or through InitServerData with a fresh RunList, HandSetList and
 * ServerTime in a StartUp. Each test then checks the ServerData fields, the handset list and the
 * run-list rows. A last sweep drops each schema table in turn, runs once per backend (SQLite and
 * PostgreSQL), and skips PostgreSQL when its demo database cannot be made.
 */
#include "backend/service/server_data.h"

#include <gtest/gtest.h>

#include "backend/commands/back_end_fixture.h"
#include "backend/commands/login_commands.h"
#include "backend/gate/handler_services.h"
#include "backend/service/hand_set_list.h"
#include "backend/service/request_log.h"
#include "backend/service/run_list.h"
#include "backend/service/server_time.h"
#include "backend/service/startup_error.h"
#include "backoffice/common/data/demo_database.h"
#include "db/schema_catalogue.h"
#include "gate/gate_line_builder.h"
#include "gate/gate_request.h"
#include "platform/core/error.h"
#include "platform/db/connection_string.h"
#include "platform/files/app_dir.h"
#include "platform/print/raw_printer.h"
#include "platform/text/cp936.h"

namespace backend {
namespace {

using platform::db::Backend;
using platform::db::Connection;
using testing::BackEndFixture;

TEST(BackendConnectionSpecTest, BuildsTheSqlServerStringOrTakesConnString) {
  HandSetSettings settings;
  settings.ServerName = "POS1\\SQL";
  settings.UserID = "cashier";
  settings.Psd = "p;w=d";
  // The settings have no ConnString, so the SQL Server branch is taken: each field comes straight
  // from ServerName, UserID and Psd, and the catalog is fixed to kBackendCatalog.
  const auto sql = BackendConnectionSpec(settings, "/opt/qv");
  EXPECT_EQ(sql.backend, Backend::kSqlServer);
  EXPECT_EQ(sql.provider, "SQLOLEDB.1");
  EXPECT_EQ(sql.data_source, "POS1\\SQL");
  EXPECT_EQ(sql.initial_catalog, "PXCY");
  EXPECT_EQ(sql.user_id, "cashier");
  EXPECT_EQ(sql.password, "p;w=d");
  // The string handed on reads back to the same parts, a password with ';'
  // and '=' included.
  const auto again = platform::db::ParseConnectionString(
      platform::db::FormatConnectionString(sql));
  // ASSERT rather than EXPECT, so that the comparison below runs only on a string that parsed;
  // reason() gives the parse failure.
  ASSERT_TRUE(again) << again.reason();
  EXPECT_EQ(again.value(), sql);

  // Once ConnString is set it wins over ServerName and the rest. The relative path with a
  // backslash is resolved under app_dir, which gives /opt/qv/data/qvdemo.db.
  settings.ConnString = "Provider=SQLite;Data Source=data\\qvdemo.db";
  const auto lite = BackendConnectionSpec(settings, "/opt/qv");
  EXPECT_EQ(lite.backend, Backend::kSqlite);
  EXPECT_EQ(lite.data_source, "/opt/qv/data/qvdemo.db");  // in the folder

  // A server provider other than SQLite is also taken from ConnString. Psd keeps its value from
  // the first case.
  settings.ConnString =
      "Provider=PostgreSQL;Data Source=db1;Port=5433;Initial Catalog=qv;"
      "User ID=qv";
  const auto pg = BackendConnectionSpec(settings, "/opt/qv");
  EXPECT_EQ(pg.backend, Backend::kPostgresql);
  EXPECT_EQ(pg.password, "p;w=d");  // Psd when the string has none

  // A SQLite path that climbs out of the program folder with .. is refused as an IoError, while an
  // unknown Provider fails the parse as a DbError.
  settings.ConnString = "Provider=SQLite;Data Source=..\\other.db";
  EXPECT_THROW(BackendConnectionSpec(settings, "/opt/qv"),
               platform::core::IoError);
  settings.ConnString = "Provider=Jet;Data Source=x";
  EXPECT_THROW(BackendConnectionSpec(settings, "/opt/qv"),
               platform::db::DbError);
}

// The service never makes a database: a SQLite file that is not there is a
// setting to mend, said at the start, and no empty database appears.
TEST(CheckDatabaseSettingTest, RefusesAnUnknownProviderAndAMissingFile) {
  // mkdtemp replaces the XXXXXX in place, so pattern must be a writable buffer; the folder it
  // makes is unique to this run.
  std::string pattern =
      (std::filesystem::temp_directory_path() / "qv-db-XXXXXX").string();
  const std::filesystem::path dir = ::mkdtemp(pattern.data());
  // Gives the StartupError's line, or an empty string when CheckDatabaseSetting accepted the
  // setting.
  const auto refusal = [&dir](const std::string& conn) -> std::string {
    HandSetSettings settings;
    settings.ConnString = conn;
    try {
      CheckDatabaseSetting(settings, dir);
    } catch (const StartupError& error) {
      return error.Line();
    }
    return "";
  };
  // The refusal line must name the setting, the unknown provider and handSet.ini.
  const std::string unknown = refusal("Provider=Oracle;Data Source=x");
  EXPECT_NE(unknown.find("ConnString"), std::string::npos) << unknown;
  EXPECT_NE(unknown.find("Oracle"), std::string::npos) << unknown;
  EXPECT_NE(unknown.find("handSet.ini"), std::string::npos) << unknown;

  // A relative SQLite file is looked for inside dir. The line carries its full path followed by
  // 不存在, and the English words as well.
  const std::string missing = refusal("Provider=SQLite;Data Source=qvdemo.db");
  EXPECT_NE(missing.find((dir / "qvdemo.db").string() + " 不存在"),
            std::string::npos)
      << missing;
  EXPECT_NE(missing.find("does not exist"), std::string::npos);
  // Opening through OpenBackendConnection must fail too, and must leave no file behind.
  ServerData data;
  HandSetSettings settings;
  settings.ConnString = "Provider=SQLite;Data Source=qvdemo.db";
  data.connection = BackendConnectionSpec(settings, dir);
  EXPECT_THROW(OpenBackendConnection(data), platform::db::DbError);
  EXPECT_FALSE(std::filesystem::exists(dir / "qvdemo.db"));

  { (void)Connection::Open(data.connection); }  // made by someone else
  // Once other code has made the file by opening it directly, the same setting passes the check.
  EXPECT_EQ(refusal("Provider=SQLite;Data Source=qvdemo.db"), "");
  // A server that does not answer yet is waited for, not refused.
  EXPECT_EQ(refusal("Provider=PostgreSQL;Data Source=/nonexistent;"
                    "Initial Catalog=qv;User ID=qv"),
            "");
  std::filesystem::remove_all(dir);
}

TEST(InitServerDataTest, LoadsTheDemoRestaurant) {
  // BackEndFixture::Make builds a SQLite demo database and loads it; the checks below read what
  // that load filled in.
  auto f = BackEndFixture::Make(Backend::kSqlite);
  const ServerData& data = f->data();
  EXPECT_EQ(data.BranchID, "01");
  EXPECT_EQ(data.ShortName, "千味小馆");
  EXPECT_EQ(data.tel, "0571-88886666");
  EXPECT_EQ(data.FSocketHost, "127.0.0.1");
  EXPECT_EQ(data.FSocketPort, 7258);
  EXPECT_TRUE(data.On("SB19"));
  EXPECT_FALSE(data.On("SB52"));
  EXPECT_FALSE(data.On("SX99"));  // no row: off
  EXPECT_EQ(data.id_lengths.DishTypeLen, 2);
  EXPECT_EQ(data.id_lengths.DishCodeLen, 5);  // 2 + 1 + 2
  EXPECT_EQ(data.precision_mode, 0);
  EXPECT_EQ(data.cancel_reasons.size(), 4u);  // the group row is no reason
  // Row(4) is valid with four rows, so Row counts from 1: Row(1) and Row(4) are the first and the
  // last handset.
  ASSERT_EQ(f->hand_sets().size(), 4u);
  EXPECT_EQ(f->hand_sets().Row(1)->HandSet_ID, "1");
  EXPECT_EQ(f->hand_sets().Row(4)->PayBillComputer, "1");
  // Right after the load, no operator is recorded on a handset.
  EXPECT_TRUE(f->hand_sets().Row(1)->operator_id.empty());
  EXPECT_EQ(data.FCounterNames, (std::vector<std::string>{"POS1", "POS2"}));
  EXPECT_EQ(data.FCounterIPs,
            (std::vector<std::string>{"127.0.0.1", "127.0.0.2"}));
  EXPECT_EQ(data.printer_profile.PrinterModelId, 1);
  EXPECT_EQ(data.printer_profile.NrCHarNum, 42);
  EXPECT_EQ(data.printer_profile.WdCHarNum, 21);
  EXPECT_EQ(data.printer_profile.SpaceCount, 4);
  // The server clock was read, not left at the zero date.
  EXPECT_NE(f->server_time().RunText().substr(0, 4), "1899");

  // Every row of a load that went through is under 系统. The seven texts are the exact order of the
  // steps, so a new step or a failure changes this list.
  std::vector<std::string> rows;
  for (const RunRow& row : f->run_list().rows()) {
    EXPECT_EQ(row.source, "系统");
    rows.push_back(row.text);
  }
  EXPECT_EQ(rows, (std::vector<std::string>{
                      "启动", "连接服务器数据库", "服务器数据库已连接",
                      "初始化员工资料", "初始化员工资料完成", "初始化手持资料",
                      "初始化手持资料完成"}));
}

TEST(InitServerDataTest, ReadsLengthsOnlyAlongTheirChainAndKeepsDefaults) {
  // The callback edits the demo database before the load: it removes the DishB length row, the
  // whole precision table and switch SB19, and rewires which counter shares a printer.
  auto f = BackEndFixture::Make(Backend::kSqlite, [](Connection& conn) {
    conn.Execute("DELETE FROM H_S_IDNumSet WHERE IDType = 'DishB'");
    conn.Execute("DELETE FROM H_S_CheckPrecision");
    conn.Execute("DELETE FROM H_S_Character WHERE Character_ID = 'SB19'");
    // Counter 1 shares the printer of counter 2, whose type is 0.
    conn.Execute(
        "UPDATE H_S_CounterComputer SET ShareCounter = 2 WHERE "
        "Computer_ID = 1");
    // Counter 2 no longer shares onward, so the chain from counter 1 stops at counter 2, and its
    // PrinterType decides the model.
    conn.Execute(
        "UPDATE H_S_CounterComputer SET ShareCounter = 0, PrinterType = 0 "
        "WHERE Computer_ID = 2");
  });
  const ServerData& data = f->data();
  // The type length row is kept, so only the code length falls back to its default of 4.
  EXPECT_EQ(data.id_lengths.DishTypeLen, 2);
  EXPECT_EQ(data.id_lengths.DishCodeLen, 4);  // no DishB: Dish is not read
  EXPECT_EQ(data.precision_mode, 1);          // an empty table
  EXPECT_FALSE(data.On("SB19"));              // a missing row is off
  EXPECT_EQ(data.printer_profile.PrinterModelId, 1);  // type 0 is model 1
}

TEST(InitServerDataTest, AnUnreachableDatabaseLeavesTheDefaults) {
  HandSetSettings settings;
  const auto dir = std::filesystem::temp_directory_path();
  // The folder qv-no-such-dir does not exist, so opening the SQLite file fails at the connect
  // step.
  settings.ConnString = "Provider=SQLite;Data Source=" +
                        (dir / "qv-no-such-dir" / "x.db").string();
  RunList run_list(platform::core::SystemClock::Instance());
  HandSetList hand_sets;
  ServerTime server_time;
  ServerData data;
  // An empty BaseTablesStep is passed. For an unreachable database the load returns instead of
  // throwing, and it stops after the connect row.
  InitServerData(dir, StartUp{settings, run_list, hand_sets, server_time, {}},
                 data);
  ASSERT_EQ(run_list.rows().size(), 3u);  // 启动, 连接服务器数据库, the error
  EXPECT_EQ(run_list.rows()[2].source, "系统");
  EXPECT_FALSE(run_list.rows()[2].text.empty());
  // The connection is known all the same: handlers try it themselves.
  EXPECT_EQ(data.connection.backend, Backend::kSqlite);
  EXPECT_FALSE(data.FConnString.empty());
  // Each value the load never reached keeps its default: code length 4, precision 1, the zero date
  // and no handsets.
  EXPECT_EQ(data.id_lengths.DishCodeLen, 4);
  EXPECT_EQ(data.precision_mode, 1);
  EXPECT_EQ(server_time.RunText(), "1899-12-30 00:00:00");
  EXPECT_EQ(hand_sets.size(), 0u);
}

TEST(InitServerDataTest, RunsTheBaseTablesStepInPlaceOfTheReasons) {
  auto db = backoffice::common::testing::DemoDatabase::Make(Backend::kSqlite);
  HandSetSettings settings;
  settings.ConnString = db->connection_string();
  RunList run_list(platform::core::SystemClock::Instance());
  HandSetList hand_sets;
  ServerTime server_time;
  ServerData data;
  // calls counts the runs of the step. The step sets nothing, so empty cancel reasons show that it
  // took the place of the reason read.
  int calls = 0;
  InitServerData(db->dir(),
                 StartUp{settings, run_list, hand_sets, server_time,
                         [&](Connection&, ServerData&) { ++calls; }},
                 data);
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(data.cancel_reasons.empty());
  // Four handsets show that the load went on past the step.
  EXPECT_EQ(hand_sets.size(), 4u);
}

class StartTablesTest : public ::testing::TestWithParam<Backend> {};

// Each table of the schema taken away in turn: the start-up load (with the
// base-data export, as AutoUpdateDishs runs it) and a login then work as
// ever (the load makes the table anew, or needs none), or the start ends
// with the one line naming the table. A failing load would be tried again
// for ever as if the database did not answer, and the handhelds told of a
// handset list never read.
TEST_P(StartTablesTest, ATableTheStartOrALoginReadsIsCheckedFirst) {
  // Make returns null for PostgreSQL when QV_TEST_PG is not set, and the test is then skipped.
  const auto db = backoffice::common::testing::DemoDatabase::Make(GetParam());
  if (!db) GTEST_SKIP() << "QV_TEST_PG is not set";
  // ScopedAppDir points the program folder at the database's folder for this test. TXT is made
  // there before the loads, which run the base-data export.
  const platform::files::ScopedAppDir app_dir(db->dir());
  std::filesystem::create_directories(db->dir() / "TXT");
  HandSetSettings settings;
  settings.ConnString = db->connection_string();
  Connection admin = db->Open();
  // The loop body ends by rebuilding the table from the schema and putting its rows back, so each
  // round starts from the full database.
  for (const ::db::Table& table : ::db::Catalogue()) {
    SCOPED_TRACE(table.name);
    // Its rows kept aside; its indexes go with it.
    admin.Execute("CREATE TABLE qv_away AS SELECT * FROM " + table.name);
    admin.Execute("DROP TABLE " + table.name);
    RunList run_list(platform::core::SystemClock::Instance());
    RequestLog request_log;
    HandSetList hand_sets;
    ServerTime server_time;
    ServerData data;
    // The computer name is set so that LoadCounterPrinters looks for the POS1 counter row.
    data.computer_name = "POS1";
    const AddRunInfoFn add_run_info = [&](std::string_view source,
                                          std::string_view text) {
      run_list.AddRunInfo(source, text);
    };
    std::string start_line;
    std::string login;
    try {
      // The step runs the base-data refresh with the export switched on (true) and keeps the
      // cancel reasons it gives back.
      const bool loaded = InitServerData(
          db->dir(),
          StartUp{settings, run_list, hand_sets, server_time,
                  [&](Connection& conn, ServerData& loading) {
                    loading.cancel_reasons = RefreshBaseTablesAtStart(
                        conn, loading.FConnString, true,
                        {loading.id_lengths.DishTypeLen, false}, add_run_info,
                        server_time.RunText());
                  }},
          data);
      // With no StartupError, the load must have run every step; the message of the last run-list
      // row shows the step that failed.
      EXPECT_TRUE(loaded) << run_list.rows().back().text;
      LoadCounterPrinters(data);
      platform::print::RawPrinter printer({});
      HandlerServices services{data,        hand_sets,   run_list,
                               request_log, server_time, printer};
      // A login for employee 0001 with password 1234 is built; after DoLogin, a second line, if
      // there is one, is the answer, decoded from GBK.
      gate::GateRequest request("DL", "1");
      request.Add(gate::GateLineBuilder("DL", gate::LineKind::kHead)
                      .Set("employee", "0001")
                      .Set("password", "1234"));
      GateLines lines = request.lines();
      DoLogin(services, GateCall{platform::text::ToGbk("DL"), lines[0]}, lines);
      if (lines.size() > 1) login = platform::text::FromGbk(lines[1]);
    } catch (const StartupError& error) {
      start_line = error.Line();
    }
    // Whether the table exists again after the run tells a table the load made anew from one that
    // nothing needed.
    const bool made_anew = admin.TableExists(table.name);
    // There are three outcomes. A start-up refusal must name the missing table; otherwise a table
    // not made anew must still allow a successful login; a table made anew needs no login check.
    if (!start_line.empty()) {
      EXPECT_NE(start_line.find("缺少表 " + table.name), std::string::npos)
          << start_line;
    } else if (!made_anew) {
      EXPECT_EQ(login, "1 登录成功");
    }
    // A table made anew is dropped, so that CreateTable builds it from the schema before the kept
    // rows go back in.
    if (made_anew) admin.Execute("DROP TABLE " + table.name);
    ::db::CreateTable(admin, table.name);
    admin.Execute("INSERT INTO " + table.name + " SELECT * FROM qv_away");
    admin.Execute("DROP TABLE qv_away");
  }
}

// The name generator turns each backend into its test-name suffix.
INSTANTIATE_TEST_SUITE_P(Backends, StartTablesTest,
                         ::testing::Values(Backend::kSqlite,
                                           Backend::kPostgresql),
                         [](const auto& info) {
                           return backoffice::common::testing::BackendName(
                               info.param);
                         });

}  // namespace
}  // namespace backend
