/*
 * Tests the demo restaurant and the schema tools on SQLite and, when a server is configured, on
 * PostgreSQL, and runs the built qv_make_demo_db program. For each parameterised test, SetUp fills
 * spec_ with a fresh scratch SQLite file or a TestPgDatabase. The test then opens its own
 * Connection, builds or alters the schema, and checks rows with the same SQL the modules run.
 * Program tests spawn the binary through RunProgram and then read its database back through a new
 * Connection. The command-line test needs no database and uses its own scratch folder.
 */
#include "db/demo_data.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "db/schema_catalogue.h"
#include "db/schema_upgrade.h"
#include "platform/db/pg_test_database.h"
#include "tests/build_tree.h"

// Declared so that posix_spawn can hand the test's own environment to the child program.
extern char** environ;

namespace db {
namespace {

using platform::db::Backend;
using platform::db::Connection;
using platform::db::ConnectionSpec;
using platform::db::DbError;
using platform::db::TestPgDatabase;
using platform::money::Money;

// The folder name carries the pid and the test name, so concurrent runs and different tests never
// share a file. A parameterised test's name, such as "X/Sqlite", becomes a nested folder that
// create_directories makes.
std::filesystem::path ScratchDir() {
  const auto dir =
      std::filesystem::temp_directory_path() /
      ("qv-demo-test-" + std::to_string(::getpid()) + "-" +
       ::testing::UnitTest::GetInstance()->current_test_info()->name());
  // Clears anything left at this path, so each test starts with no demo.db; the program tests rely
  // on the file being absent on the first run.
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir;
}

// Runs a program with arguments (no shell), its standard output and error
// into `out` and `err` when they are given; its exit code.
int RunProgram(std::vector<std::string> args,
               const std::filesystem::path& out = {},
               const std::filesystem::path& err = {}) {
  // argv points into `args`, which is taken by value and outlives the spawn; argv[0] is run as a
  // path, with no PATH search.
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Only fd 1 and fd 2 can be redirected, and each only when its path is non-empty; otherwise the
  // child inherits the test's stream. Files are truncated and created with mode 0600.
  for (const auto& [fd, file] : {std::pair{1, &out}, std::pair{2, &err}}) {
    if (!file->empty()) {
      posix_spawn_file_actions_addopen(&actions, fd, file->c_str(),
                                       O_WRONLY | O_CREAT | O_TRUNC, 0600);
    }
  }
  pid_t pid = 0;
  const int spawned =
      posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // -1 cannot be an exit status, so it marks a failed spawn here and a signal death below.
  if (spawned != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class DemoDatabaseTest : public ::testing::TestWithParam<Backend> {
 protected:
  // The parameter picks the backend; on PostgreSQL, spec_ comes from the test database, and on
  // SQLite it names demo.db in a scratch folder.
  void SetUp() override {
    if (GetParam() == Backend::kPostgresql) {
      const auto server = TestPgDatabase::ServerFromEnvironment();
      // A skip in SetUp skips the test body too, so pg_ is never used while it is null.
      if (!server) GTEST_SKIP() << "QV_TEST_PG is not set";
      pg_ = std::make_unique<TestPgDatabase>(*server);
      spec_ = pg_->spec();
    } else {
      // dir_ is set only for SQLite, so TearDown deletes files only in that case.
      dir_ = ScratchDir();
      spec_.backend = Backend::kSqlite;
      spec_.data_source = (dir_ / "demo.db").string();
    }
  }
  void TearDown() override {
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
  }

  ConnectionSpec spec_;
  // Owns the PostgreSQL test database for the test's lifetime; the program tests also take its
  // ado_connection_string from here.
  std::unique_ptr<TestPgDatabase> pg_;
  std::filesystem::path dir_;
};

TEST_P(DemoDatabaseTest, AnswersTheQueriesTheModulesRun) {
  Connection conn = Connection::Open(spec_);
  MakeDemoDatabase(conn);

  const auto modes = conn.Query(
      "Select * from H_B_PaymentMode where ifUse = 1 Order by "
      "OrderID,PaymentIndex");
  ASSERT_FALSE(modes.empty());
  EXPECT_EQ(modes.front().AsText("PaymentName"), "现金");
  EXPECT_EQ(
      conn.QueryFirst(
              "Select PaymentName from H_B_PaymentMode where PaymentIndex=4")
          ->AsText("PaymentName"),
      "微信");
  EXPECT_EQ(
      conn.QueryFirst(
              "Select PaymentName from H_B_PaymentMode where PaymentIndex=9")
          ->AsText("PaymentName"),
      "支付宝");
  EXPECT_EQ(conn.Query("Select * from H_S_CancelDishReason where "
                       "CancelReason_ID<>Parent_ID "
                       "Order by CancelReason_ID")
                .size(),
            4u);
  // The dish export's join: one row per dish and unit, prices exact.
  const auto dishes = conn.Query(
      "Select D.*,t.DishType_Name,I.Item_Name, "
      "P.DishUnit_ID,P.Price,P.Cost,P.SpecialPrice,"
      "P.Deduct,P.Goods_ID,P.AccumulateRate,P.VipPrice,P.InGroupDish,P."
      "VipSpecialPrice,"
      "P.GroupPrice,P.VipfixedFavourable,U.DishUnit_Name from H_B_Dish D Inner "
      "Join "
      "H_B_DishPrice P on D.Dish_ID=P.Dish_ID Inner Join H_B_DishType as t on "
      "t.Dishtype_ID = D.DishType_ID Inner Join H_B_DishItem as I on "
      "I.Item_ID=D.Item_ID "
      "Inner Join H_S_DishUnit as U on U.DishUnit_ID=P.DishUnit_ID Order by "
      "D.Dish_ID");
  // Fourteen rows means one per dish-and-unit pair that the inner joins keep.
  ASSERT_EQ(dishes.size(), 14u);
  EXPECT_EQ(dishes.front().AsText("dish_id"), "01101");
  // Money units are ten-thousandths: 125000 units is 12.50, just as 112500 is 11.25.
  EXPECT_EQ(dishes.front().AsMoney("Price"), Money::FromUnits(125000));
  EXPECT_EQ(dishes.front().AsMoney("VipPrice"),
            Money::FromUnits(112500));  // 11.25
  EXPECT_EQ(dishes.front().AsText("DishUnit_Name"), "份");

  // A table number that begins with another's is a table of its own.
  EXPECT_EQ(
      conn.Query("Select * from H_B_Table where Table_ID = ?", {"A001"}).size(),
      1u);
  // A bound parameter must match A001 exactly, and the plain filter counts the seven demo tables.
  EXPECT_EQ(conn.Query("Select * from H_B_Table where UseState<=2 ").size(),
            7u);

  // Rights: 0001 may cancel dishes, 0002 may not.
  const char* right =
      "Select Pr_C from H_S_Privilege where OperateID=? and ModuleID=? and "
      "OperateType=1";
  // 0001 has a row with Pr_C above zero; 0002 has no row at all, and a missing row is what "may
  // not" means.
  EXPECT_GT(conn.QueryFirst(right, {"0001", "0302"})->AsInt(0), 0);
  EXPECT_FALSE(conn.QueryFirst(right, {"0002", "0302"}).has_value());
  EXPECT_EQ(conn.QueryFirst("Select passwords from H_B_Employee where Emp_id=?",
                            {"0001"})
                ->AsText(0),
            "1234");

  EXPECT_EQ(conn.Query("select * from H_S_HandPad").size(), 4u);
  EXPECT_EQ(conn.QueryFirst("Select * from H_S_CheckPrecision")->AsInt(0), 0);
  EXPECT_EQ(
      conn.QueryFirst("Select * from H_S_CounterComputer where Computer_ID=1")
          ->AsText("Computer_Name"),
      "POS1");
  const auto printer =
      conn.QueryFirst("Select * from H_S_PrinterModel where PrinterModel_ID=1");
  // The control byte must survive the round trip through the database unchanged.
  EXPECT_EQ(printer->AsText("CmdInit"), "\x1b@");
  EXPECT_EQ(printer->AsInt("NrCHarNum"), 42);
  EXPECT_TRUE(
      conn.QueryFirst("Select Selected from H_S_Character where Character_ID=?",
                      {"SB19"})
          ->AsBool(0));
  EXPECT_FALSE(
      conn.QueryFirst("Select Selected from H_S_Character where Character_ID=?",
                      {"SC12"})
          ->AsBool(0));
  // The set meal for two: four members in order.
  const auto members = conn.Query(
      "Select * from H_B_DishGroup where Group_ID=? and GroupUnit_ID=? Order "
      "by OrderID",
      {"05001", 5});
  ASSERT_EQ(members.size(), 4u);
  EXPECT_EQ(members[2].AsMoney("Dish_Quantity"), Money::FromYuan(2));
}

// A database an earlier build made lacks what this build adds: the start
// step makes exactly that, once, and the owner's statements for a role that
// may not make them name each table, its indexes and the role's rights.
TEST_P(DemoDatabaseTest, TheStartStepMakesOnlyWhatAnEarlierBuildLacks) {
  Connection conn = Connection::Open(spec_);
  CreateSchema(conn);
  // Dropping two tables and one index mimics a database from an earlier build.
  conn.Execute("DROP TABLE H_C_CodePayUse");
  conn.Execute("DROP TABLE H_C_ScanTrade");
  conn.Execute("DROP INDEX IX_H_C_BillPayment_2");
  SchemaUpgrade upgrade = UpgradeSchema(conn);
  EXPECT_EQ(upgrade.made,
            (std::vector<std::string>{"H_C_CodePayUse", "H_C_ScanTrade"}));
  EXPECT_TRUE(upgrade.missing.empty());
  EXPECT_TRUE(upgrade.index_failures.empty());
  // An index of a table that is made again comes with it; the index dropped from a surviving table
  // is restored too, yet it is not listed in `made`.
  EXPECT_TRUE(conn.IndexExists("IX_H_C_ScanTrade_2"));
  EXPECT_TRUE(conn.IndexExists("IX_H_C_BillPayment_2"));
  // A second run finds nothing to make.
  upgrade = UpgradeSchema(conn);
  EXPECT_TRUE(upgrade.made.empty());
  EXPECT_TRUE(upgrade.missing.empty());

  // The role name holds a double quote, to check quoting: Clerk"1 must appear as "Clerk""1".
  // SQLite has no roles, so it gets three lines and no GRANT.
  const std::string sql = UpgradeSql({"H_C_ScanTrade"}, GetParam(), "Clerk\"1");
  std::vector<std::string> lines;
  std::istringstream in(sql);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  const bool pg = GetParam() == platform::db::Backend::kPostgresql;
  ASSERT_EQ(lines.size(), pg ? 4u : 3u) << sql;
  // rfind at position 0 is a starts-with test.
  EXPECT_EQ(lines[0].rfind("CREATE TABLE H_C_ScanTrade (", 0), 0u);
  EXPECT_EQ(lines[1],
            "CREATE INDEX IX_H_C_ScanTrade_1 ON H_C_ScanTrade "
            "(Bill_ID, TradeState);");
  EXPECT_EQ(lines[2],
            "CREATE INDEX IX_H_C_ScanTrade_2 ON H_C_ScanTrade "
            "(PayID);");
  if (pg) {
    EXPECT_EQ(lines[3],
              "GRANT SELECT, INSERT, UPDATE, DELETE ON "
              "H_C_ScanTrade TO \"Clerk\"\"1\";");
  }
  // The statements as the owner runs them, one a line.
  conn.Execute("DROP TABLE H_C_ScanTrade");
  // Runs only the table and index lines, without the trailing ";", as an owner would; the
  // PostgreSQL GRANT line is not run.
  for (std::size_t i = 0; i < 3; ++i) {
    std::string statement = lines[i];
    statement.pop_back();  // the ";"
    conn.Execute(statement);
  }
  // What the owner's statements made is exactly what UpgradeSchema looks for.
  EXPECT_TRUE(UpgradeSchema(conn).made.empty());

  // A column a later build adds to a table that holds rows: made with its
  // default, and its statement for the owner.
  conn.Execute("ALTER TABLE H_C_BillPayment DROP COLUMN MoneyParam2");
  // The row exists before the column comes back, so the added column must fill an existing row
  // from its DEFAULT 0.
  conn.Execute("INSERT INTO H_C_BillPayment (Bill_ID) VALUES ('B1')");
  const AddedColumn columns[] = {{"H_C_BillPayment", "MoneyParam2"}};
  // Only the column list is given; its entry in `made` reads "Table.Column".
  const SchemaAdditions additions{{}, columns, {}};
  EXPECT_EQ(UpgradeSchema(conn, additions).made,
            (std::vector<std::string>{"H_C_BillPayment.MoneyParam2"}));
  EXPECT_EQ(conn.QueryFirst("SELECT MoneyParam2 FROM H_C_BillPayment")
                ->AsMoney(std::size_t{0}),
            platform::money::Money());
  EXPECT_TRUE(UpgradeSchema(conn, additions).made.empty());
  // A column statement carries no GRANT, so the role given here does not appear in the text.
  EXPECT_EQ(UpgradeSql({"H_C_BillPayment.MoneyParam2"}, GetParam(), "qv"),
            "ALTER TABLE H_C_BillPayment ADD COLUMN MoneyParam2 "
            "NUMERIC(19,4) DEFAULT 0;\n");
}

TEST_P(DemoDatabaseTest, SchemaIsMadeOnceAndTablesCanBeAddedLater) {
  Connection conn = Connection::Open(spec_);
  CreateSchema(conn);
  // A second CreateSchema fails, and it leaves no transaction open behind it.
  EXPECT_THROW(CreateSchema(conn), DbError);
  EXPECT_FALSE(conn.InTransaction());
  EXPECT_TRUE(conn.TableExists("H_S_HandPad"));
  conn.Execute("DROP TABLE H_S_HandPad");
  // CreateTable looks the name up without regard to case.
  CreateTable(conn, "h_s_handpad");  // any case
  EXPECT_EQ(
      conn.Execute(
          "INSERT INTO H_S_HandPad (HandSet_ID, PayBillComputer) VALUES (?, ?)",
          {1, 1}),
      1);
  // The second insert repeats HandSet_ID 1, and the key rejects it.
  EXPECT_THROW(
      conn.Execute("INSERT INTO H_S_HandPad (HandSet_ID, PayBillComputer) "
                   "VALUES (?, ?)",
                   {1, 2}),
      DbError);  // the key holds
  EXPECT_THROW(CreateTable(conn, "H_X_Nothing"), DbError);
  // A database made by an earlier build gets the indexes it lacks, once.
  ASSERT_TRUE(conn.IndexExists("IX_H_C_BillPayment_2"));
  conn.Execute("DROP INDEX IX_H_C_BillPayment_2");
  // IndexExists also matches without regard to case.
  EXPECT_FALSE(conn.IndexExists("ix_h_c_billpayment_2"));
  CreateMissingIndexes(conn, "H_C_BillPayment");
  // Called twice to show that a second call makes nothing and does not fail.
  CreateMissingIndexes(conn, "H_C_BillPayment");
  EXPECT_TRUE(conn.IndexExists("IX_H_C_BillPayment_2"));
  EXPECT_THROW(CreateMissingIndexes(conn, "H_X_Nothing"), DbError);
  // Bill numbers are unique.
  conn.Execute("INSERT INTO H_C_BillInfo (Bill_ID, Table_ID) VALUES (?, ?)",
               {"24010100001", "A001"});
  EXPECT_THROW(
      conn.Execute("INSERT INTO H_C_BillInfo (Bill_ID, Table_ID) VALUES (?, ?)",
                   {"24010100001", "A002"}),
      DbError);
  // Numbers default to 0, so sums and "=0" tests see no NULL.
  const auto bill = conn.QueryFirst("Select * from H_C_BillInfo");
  EXPECT_FALSE(bill->IsNull("CurrentStatus"));
  EXPECT_EQ(bill->AsMoney("TotalMealMoney"), Money());
}

// On SQLite: the first run makes the file, a second run without --force fails, and --force
// rebuilds it. On PostgreSQL, a second run on the same database fails as well.
TEST_P(DemoDatabaseTest, ProgramMakesTheDemoDatabase) {
  const std::string program = std::string(QV_APP_DIR) + "/qv_make_demo_db";
  if (GetParam() == Backend::kSqlite) {
    const std::string file = spec_.data_source;
    EXPECT_EQ(RunProgram({program, "--counter", "CASHIER-7", file}), 0);
    EXPECT_NE(RunProgram({program, file}), 0);  // an existing file is kept
    EXPECT_EQ(RunProgram({program, "--force", "--counter", "CASHIER-7", file}),
              0);
  } else {
    EXPECT_EQ(RunProgram({program, "--counter", "CASHIER-7", "--connection",
                          pg_->ado_connection_string()}),
              0);
    EXPECT_NE(
        RunProgram({program, "--connection", pg_->ado_connection_string()}), 0);
  }
  // The name checked is the one from the last successful run.
  Connection conn = Connection::Open(spec_);
  EXPECT_EQ(
      conn.QueryFirst("Select Computer_Name from H_S_CounterComputer where "
                      "Computer_ID=1")
          ->AsText(0),
      "CASHIER-7");
  EXPECT_EQ(conn.Query("Select * from H_B_Table").size(), 7u);
}

// Without --counter, counter 1 is this computer by its host name, so that
// the programs of a folder without a ComputerName setting find it.
TEST_P(DemoDatabaseTest, ProgramMakesThisComputerTheCounter) {
  const std::string program = std::string(QV_APP_DIR) + "/qv_make_demo_db";
  ASSERT_EQ(
      RunProgram(GetParam() == Backend::kSqlite
                     ? std::vector<std::string>{program, spec_.data_source}
                     : std::vector<std::string>{program, "--connection",
                                                pg_->ado_connection_string()}),
      0);
  // The buffer is zeroed and gethostname gets one byte less, so the name stays NUL-terminated even
  // when truncated.
  char host[256] = {};
  ASSERT_EQ(::gethostname(host, sizeof host - 1), 0);
  Connection conn = Connection::Open(spec_);
  EXPECT_EQ(conn.QueryFirst("Select Computer_Name from H_S_CounterComputer "
                            "where Computer_ID=1")
                ->AsText(0),
            host);
}

// The command line is read before anything is made: --help answers on
// standard output with exit 0, a wrong call says what is wrong in one line on
// standard error and exits 2.
TEST(MakeDemoDbCommandTest, HelpAnswersAndAWrongCallMakesNothing) {
  const std::string program = std::string(QV_APP_DIR) + "/qv_make_demo_db";
  // This test is not parameterised and has no fixture, so it makes and removes its own folder.
  const std::filesystem::path dir = ScratchDir();
  const std::string file = (dir / "demo.db").string();
  struct Case {
    std::vector<std::string> args;
    int status;
    bool on_stdout;  // the usage, else on standard error
  };
  const Case cases[] = {
      {{"--help"}, 0, true},
      {{"-h"}, 0, true},
      {{}, 2, false},  // neither a file nor a connection
      {{"--verbose", file}, 2, false},
      {{"--help", file}, 2, false},  // help takes nothing more
      {{file, "--connection", "dbname=qv"}, 2, false},  // both
      {{"--counter"}, 2, false},                        // a name missing
  };
  const auto read = [](const std::filesystem::path& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {program};
    args.insert(args.end(), c.args.begin(), c.args.end());
    // Failures are labelled with each case's first argument.
    SCOPED_TRACE(c.args.empty() ? "(none)" : c.args.front());
    EXPECT_EQ(RunProgram(args, dir / "out.txt", dir / "err.txt"), c.status);
    const std::string out = read(dir / "out.txt");
    const std::string err = read(dir / "err.txt");
    EXPECT_EQ(out.rfind("usage: qv_make_demo_db", 0) == 0, c.on_stdout) << out;
    EXPECT_EQ(err.rfind("qv_make_demo_db: ", 0) == 0, !c.on_stdout) << err;
    // A wrong call writes exactly one line to standard error; help writes nothing there.
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), c.on_stdout ? 0 : 1)
        << err;
    // No case may create demo.db, not even the cases that name it, because the command line is
    // rejected before anything is made.
    EXPECT_FALSE(std::filesystem::exists(file));
  }
  std::filesystem::remove_all(dir);
}

// Test names end in /Sqlite or /Postgresql; the PostgreSQL ones skip unless QV_TEST_PG is set.
INSTANTIATE_TEST_SUITE_P(Backends, DemoDatabaseTest,
                         ::testing::Values(Backend::kSqlite,
                                           Backend::kPostgresql),
                         [](const auto& info) {
                           return info.param == Backend::kSqlite ? "Sqlite"
                                                                 : "Postgresql";
                         });

}  // namespace
}  // namespace db
