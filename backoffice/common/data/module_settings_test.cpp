#include "backoffice/common/data/module_settings.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "backoffice/common/data/demo_database.h"
#include "backoffice/common/data/dm.h"
#include "backoffice/common/data/sales_dm.h"
#include "platform/files/app_dir.h"
#include "platform/prompt/prompts_fake.h"

namespace backoffice::common {
namespace {

TEST(CallModeOfTest, FirstFieldOrOne) {
  struct Case {
    const char* params;
    int want;
  };
  const Case cases[] = {
      {"2;24010500001;", 2},
      {"3;", 3},
      {"", 1},         // missing
      {";A001;", 1},   // empty first field
      {"x;A001;", 1},  // not a number
      {"12", 12},      // without its ";"
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.params);
    EXPECT_EQ(CallModeOf(c.params), c.want);
  }
}

TEST(FillModuleSettingsTest, TakesTheEntryArguments) {
  const platform::files::ScopedAppDir app_dir("/tmp/qv-host");
  EntryCallArgs args;
  args.app_handle = 4242;
  args.db_user = "sa";
  args.db_password = "secret";
  args.db_name = "";  // keeps the default catalog
  args.db_server = "SHOP\\SQL2008";
  args.cashier_id = "0001";
  args.cashier_name = "张三";
  args.skin_index = 2;
  args.params = "2;A001;";
  const ModuleSettings settings = FillModuleSettings(args);
  EXPECT_EQ(settings.AppHandle, 4242);
  EXPECT_EQ(settings.DbUser, "sa");
  EXPECT_EQ(settings.DbPassword, "secret");
  EXPECT_EQ(settings.DbName, "PXCY");
  EXPECT_EQ(settings.DbServer, "SHOP\\SQL2008");
  EXPECT_TRUE(settings.ConnectionString.empty());
  EXPECT_EQ(settings.CashierID, "0001");
  EXPECT_EQ(settings.CashierName, "张三");
  EXPECT_EQ(settings.SkinIndex, 2);
  EXPECT_EQ(settings.CallMode, 2);
  EXPECT_EQ(settings.AppDir, std::filesystem::path("/tmp/qv-host"));
  EXPECT_EQ(settings.LocalComputer, GetLocalComputerName());

  const platform::db::ConnectionSpec spec = ConnectionSpecOf(settings);
  EXPECT_EQ(spec.backend, platform::db::Backend::kSqlServer);
  EXPECT_EQ(spec.data_source, "SHOP\\SQL2008");
  EXPECT_EQ(spec.initial_catalog, "PXCY");
  EXPECT_EQ(spec.user_id, "sa");
  EXPECT_EQ(spec.password, "secret");

  // Null texts read as empty ones.
  const ModuleSettings empty = FillModuleSettings(EntryCallArgs{});
  EXPECT_EQ(empty.DbUser, "");
  EXPECT_EQ(empty.CallMode, 1);
}

TEST(FillModuleSettingsTest, AWholeConnectionStringOpensItsDatabase) {
  const auto db = testing::DemoDatabase::Make(platform::db::Backend::kSqlite);
  const platform::files::ScopedAppDir app_dir(db->dir());
  const std::string text =
      " provider = SQLite;Data Source=" + (db->dir() / "demo.db").string();
  EntryCallArgs args;
  args.db_server = text.c_str();
  const ModuleSettings settings = FillModuleSettings(args);
  EXPECT_EQ(settings.ConnectionString, text);
  EXPECT_EQ(settings.DbServer, "");

  // The data modules of a call: the connection and the table list.
  platform::prompt::FakePrompts prompts;
  TDm dm(settings, prompts);
  TDmSales sales(dm.Conn());
  sales.OpenTableList(
      "SELECT Table_ID, ServiceRate FROM H_B_Table WHERE Hall_ID = ?", {2});
  EXPECT_EQ(sales.dstTable().size(), 2u);
  ASSERT_NE(sales.FindTable("B001"), nullptr);
  EXPECT_EQ(sales.FindTable("B001")->AsInt("ServiceRate"), 10);
  EXPECT_EQ(sales.FindTable("A001"), nullptr);

  ModuleSettings broken;
  broken.ConnectionString = "Provider=Nothing;password=secret";
  try {
    ConnectionSpecOf(broken);
    ADD_FAILURE() << "no error for an unknown provider";
  } catch (const platform::db::DbError& error) {
    EXPECT_EQ(std::string(error.what()).find("secret"), std::string::npos);
  }
}

// Who is behind a connection: the server process on PostgreSQL, a temporary
// table only that connection sees on SQLite.
std::string SessionMark(platform::db::Connection& conn, bool mark) {
  if (conn.backend() == platform::db::Backend::kPostgresql) {
    return conn.QueryFirst("SELECT pg_backend_pid() AS pid")->AsText("pid");
  }
  if (mark) conn.Execute("CREATE TEMPORARY TABLE this_session (n INTEGER)");
  return conn.TableExists("this_session") ? "marked" : "";
}

// A library call takes the connection an earlier call of the process closed;
// one whose server went away meanwhile is dropped and the next call works.
TEST(OpenLibraryConnectionTest, KeepsTheConnectionBetweenCalls) {
  for (const auto backend :
       {platform::db::Backend::kSqlite, platform::db::Backend::kPostgresql}) {
    SCOPED_TRACE(testing::BackendName(backend));
    const auto db = testing::DemoDatabase::Make(backend, false);
    if (!db) continue;  // QV_TEST_PG is not set
    std::string first;
    {
      platform::db::Connection conn =
          OpenLibraryConnection(db->connection_string());
      first = SessionMark(conn, true);
      // Left open by a call: rolled back, as a closed connection's.
      conn.Begin();
      conn.Execute("CREATE TABLE left_open (n INTEGER)");
    }
    {
      platform::db::Connection conn =
          OpenLibraryConnection(db->connection_string());
      EXPECT_EQ(SessionMark(conn, false), first);
      EXPECT_FALSE(conn.InTransaction());
      EXPECT_FALSE(conn.TableExists("left_open"));
    }
    if (backend != platform::db::Backend::kPostgresql) continue;
    platform::db::Connection killer = db->Open();
    killer.Query("SELECT pg_terminate_backend(CAST(? AS INTEGER))",
                 {std::stoi(first)});
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!killer
                .Query("SELECT 1 FROM pg_stat_activity WHERE pid = CAST(? AS "
                       "INTEGER)",
                       {std::stoi(first)})
                .empty() &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    platform::db::Connection conn =
        OpenLibraryConnection(db->connection_string());
    EXPECT_NE(SessionMark(conn, false), first);
    EXPECT_EQ(
        conn.QueryFirst("SELECT COUNT(*) AS n FROM H_C_BillInfo")->AsInt("n"),
        0);
  }
}

// A library's first connection to a database in this process runs the start
// step: a database of an earlier build gets the tables this build adds
// before any call uses them.
TEST(OpenLibraryConnectionTest, TheFirstConnectionMakesWhatThisBuildAdds) {
  const auto db = testing::DemoDatabase::Make(platform::db::Backend::kSqlite);
  db->Open().Execute("DROP TABLE H_C_ScanTrade");
  platform::db::Connection conn =
      OpenLibraryConnection(db->connection_string());
  EXPECT_TRUE(conn.TableExists("H_C_ScanTrade"));
}

TEST(GetLocalComputerNameTest, OverrideFirstAndNamesTooLongAreEmpty) {
  EXPECT_EQ(GetLocalComputerName("POS1"), "POS1");
  EXPECT_EQ(GetLocalComputerName(std::string(255, 'A')), std::string(255, 'A'));
  EXPECT_EQ(GetLocalComputerName(std::string(256, 'A')), "");
}

}  // namespace
}  // namespace backoffice::common
