#include "platform/db/connection.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/db/connection_pool.h"
#include "platform/db/insert_row.h"
#include "platform/db/pg_test_database.h"
#include "platform/db/statement_observer.h"
#include "platform/db/transaction.h"
#include "platform/files/atomic_file.h"

namespace platform::db {
namespace {

using money::Money;

// Waits for `condition` up to a generous deadline; false when it never held.
template <typename F>
bool WaitFor(F condition) {
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// One fresh database per test: a SQLite file in a scratch folder, or a new
// database on the PostgreSQL server of QV_TEST_PG.
class ConnectionTest : public ::testing::TestWithParam<Backend> {
 protected:
  void SetUp() override {
    if (GetParam() == Backend::kPostgresql) {
      const auto server = TestPgDatabase::ServerFromEnvironment();
      if (!server) GTEST_SKIP() << "QV_TEST_PG is not set";
      pg_ = std::make_unique<TestPgDatabase>(*server);
      spec_ = pg_->spec();
    } else {
      dir_ = std::filesystem::temp_directory_path() /
             ("qv-db-test-" + std::to_string(::getpid()) + "-" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name());
      std::filesystem::remove_all(dir_);
      std::filesystem::create_directories(dir_);
      spec_.backend = Backend::kSqlite;
      spec_.data_source = (dir_ / "test.db").string();
    }
  }
  void TearDown() override {
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
  }

  Connection Open() const { return Connection::Open(spec_); }

  ConnectionSpec spec_;
  std::unique_ptr<TestPgDatabase> pg_;
  std::filesystem::path dir_;
};

TEST_P(ConnectionTest, ConditionalUpdateReportsTheRowsItChanged) {
  Connection conn = Open();
  EXPECT_EQ(
      conn.Execute("CREATE TABLE bills (Bill_ID VARCHAR(12), CurrentStatus "
                   "INTEGER, PayingCounterID INTEGER)"),
      0);
  EXPECT_EQ(conn.Execute("INSERT INTO bills VALUES (?, 0, 0)", {"24010100001"}),
            1);
  EXPECT_EQ(conn.Execute("INSERT INTO bills VALUES (?, 0, 0)", {"24010100002"}),
            1);
  const char* take =
      "UPDATE bills SET CurrentStatus=10, PayingCounterID=:counter "
      "WHERE Bill_ID=:bill AND CurrentStatus=0";
  // The first counter takes the bill; the second finds it taken.
  EXPECT_EQ(conn.Execute(take, {{"counter", 1}, {"bill", "24010100001"}}), 1);
  EXPECT_EQ(conn.Execute(take, {{"counter", 2}, {"bill", "24010100001"}}), 0);
  EXPECT_EQ(conn.Execute("DELETE FROM bills"), 2);
  EXPECT_EQ(conn.Execute("DELETE FROM bills"), 0);
}

TEST_P(ConnectionTest, RoundTripsValuesExactly) {
  Connection conn = Open();
  conn.Execute(
      "CREATE TABLE t (id INTEGER, name VARCHAR(100), amount NUMERIC(19,4), "
      "at_time TIMESTAMP, flag SMALLINT, big BIGINT, ratio FLOAT)");
  const Money amounts[] = {
      Money::FromUnits(2900),             // 0.29
      Money::FromUnits(123456789012345),  // 12345678901.2345
      Money::FromUnits(-15250), Money::FromYuan(7), Money()};
  const DateTime when = *MakeDateTime(2024, 3, 5, 18, 30, 1);
  int id = 0;
  for (const Money amount : amounts) {
    conn.Execute(
        "INSERT INTO t (id, name, amount, at_time, flag, big, ratio) "
        "VALUES (?, ?, ?, ?, ?, ?, ?)",
        {++id, "宫保鸡丁 'x'", amount, when, true,
         std::int64_t{9007199254740993}, 0.5});
  }
  conn.Execute("INSERT INTO t (id) VALUES (?)", {++id});
  const Rows rows = conn.Query("SELECT * FROM t ORDER BY id");
  ASSERT_EQ(rows.size(), 6u);
  for (std::size_t i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(rows[i].AsMoney("amount"), amounts[i]);
    EXPECT_EQ(rows[i].AsText("name"), "宫保鸡丁 'x'");
    EXPECT_EQ(rows[i].AsDateTime("at_time"), when);
    EXPECT_TRUE(rows[i].AsBool("flag"));
    EXPECT_EQ(rows[i].AsInt("big"), 9007199254740993);
    EXPECT_DOUBLE_EQ(rows[i].AsDouble("ratio"), 0.5);
  }
  const Row& empty = rows[5];
  EXPECT_TRUE(empty.IsNull("amount"));
  EXPECT_EQ(empty.AsMoney("amount"), Money());
  EXPECT_EQ(empty.AsText("name"), "");
  EXPECT_EQ(empty.AsDateTime("at_time"), ZeroDateTime());
  // A sum of amounts compares exactly with a bound amount.
  const auto sum = conn.QueryFirst(
      "SELECT SUM(amount) AS total FROM t WHERE amount > ? OR amount < ?",
      {Money::FromUnits(2899), Money()});
  ASSERT_TRUE(sum.has_value());
  EXPECT_EQ(sum->AsMoney("total"),
            Money::FromUnits(2900 + 123456789012345 - 15250 + 70000));
  EXPECT_EQ(
      conn.Query("SELECT id FROM t WHERE amount = ?", {Money::FromUnits(2900)})
          .size(),
      1u);
}

TEST_P(ConnectionTest, BoundValuesNeverBecomeStatementText) {
  Connection conn = Open();
  conn.Execute("CREATE TABLE t (name VARCHAR(100))");
  const std::string evil = "x'); DROP TABLE t; --";
  conn.Execute("INSERT INTO t (name) VALUES (:name)", {{"name", evil}});
  EXPECT_TRUE(conn.TableExists("t"));
  EXPECT_EQ(
      conn.QueryFirst("SELECT name FROM t WHERE name = ?", {evil})->AsText(0),
      evil);
  EXPECT_FALSE(conn.TableExists("t' OR '1'='1"));
  // Two statements in one text are refused rather than run.
  EXPECT_THROW(conn.Execute("DELETE FROM t; DROP TABLE t"), DbError);
  EXPECT_TRUE(conn.TableExists("t"));
}

TEST_P(ConnectionTest, FindsColumnsAndTablesWithoutRegardToCase) {
  Connection conn = Open();
  conn.Execute(
      "CREATE TABLE H_C_BillInfo (Bill_ID VARCHAR(12), CurrentStatus INTEGER)");
  conn.Execute(
      "INSERT INTO h_c_billinfo (BILL_ID, currentstatus) VALUES (?, ?)",
      {"24010100001", 10});
  const auto row = conn.QueryFirst("SELECT * FROM H_C_BILLINFO");
  ASSERT_TRUE(row.has_value());
  EXPECT_EQ(row->AsText("Bill_ID"), "24010100001");
  EXPECT_EQ(row->AsInt("CURRENTSTATUS"), 10);
  // The columns of an empty result too, for copying rows by column name.
  const auto columns = conn.TableColumns("h_c_billinfo");
  ASSERT_EQ(columns.size(), 2u);
  EXPECT_TRUE(columns[1] == "CurrentStatus" || columns[1] == "currentstatus");
  EXPECT_THROW(conn.TableColumns("H_C_Nothing"), DbError);
  EXPECT_THROW(conn.TableColumns("t WHERE 1=1; --"), DbError);
  EXPECT_TRUE(conn.TableExists("h_c_billinfo"));
  EXPECT_TRUE(conn.TableExists("H_C_BillInfo"));
  EXPECT_FALSE(conn.TableExists("H_S_HandPad"));
}

TEST_P(ConnectionTest, TransactionRollsBackOnAnyException) {
  Connection conn = Open();
  conn.Execute("CREATE TABLE t (n INTEGER)");
  try {
    Transaction tx(conn);
    conn.Execute("INSERT INTO t VALUES (1)");
    throw std::runtime_error("printer on fire");
  } catch (const std::runtime_error&) {
  }
  EXPECT_FALSE(conn.InTransaction());
  EXPECT_TRUE(conn.Query("SELECT * FROM t").empty());

  {
    Transaction tx(conn);
    conn.Execute("INSERT INTO t VALUES (2)");
    EXPECT_THROW(Transaction{conn}, DbError);  // one at a time
    tx.Commit();
    EXPECT_THROW(tx.Commit(), DbError);
  }
  EXPECT_EQ(conn.Query("SELECT * FROM t").size(), 1u);

  // A failed statement inside the transaction: the commit fails and keeps
  // nothing of it.
  {
    Transaction tx(conn);
    conn.Execute("INSERT INTO t VALUES (3)");
    EXPECT_THROW(conn.Execute("INSERT INTO no_such_table VALUES (1)"), DbError);
    if (GetParam() == Backend::kPostgresql) {
      EXPECT_THROW(tx.Commit(), DbError);
    } else {
      tx.Rollback();
    }
  }
  EXPECT_FALSE(conn.InTransaction());
  EXPECT_EQ(conn.Query("SELECT * FROM t").size(), 1u);
}

TEST_P(ConnectionTest, DialectHooksRunOnTheServer) {
  Connection conn = Open();
  const DateTime now = conn.ServerClock();
  EXPECT_GT(now, *MakeDateTime(2000, 1, 1));
  conn.Execute("CREATE TABLE t (n INTEGER)");
  for (int n = 1; n <= 5; ++n) conn.Execute("INSERT INTO t VALUES (?)", {n});
  const Rows first =
      conn.Query(conn.dialect().FirstRows("SELECT n FROM t ORDER BY n", 2));
  ASSERT_EQ(first.size(), 2u);
  EXPECT_EQ(first[1].AsInt("n"), 2);
  // The clock expression also serves inside other statements.
  const auto row =
      conn.QueryFirst("SELECT " + conn.dialect().NowExpression() +
                          " AS CurrentDateTime, n FROM t WHERE n = ?",
                      {3});
  ASSERT_TRUE(row.has_value());
  EXPECT_GT(row->AsDateTime("currentdatetime"), *MakeDateTime(2000, 1, 1));

  EXPECT_THROW(conn.LockTableExclusive("t"), DbError);  // no transaction
  Transaction tx(conn);
  EXPECT_THROW(conn.LockTableExclusive("t; DROP TABLE t"), DbError);
  conn.LockTableExclusive("t");
  tx.Commit();
}

// Two handlers that lock the bill table: the second waits until the first
// commits, then sees its work.
TEST_P(ConnectionTest, ExclusiveLockMakesTheSecondConnectionWait) {
  {
    Connection setup = Open();
    setup.Execute(
        "CREATE TABLE H_S_MaxIDRule (ProName VARCHAR(20), BillID INTEGER)");
    setup.Execute("INSERT INTO H_S_MaxIDRule VALUES ('BillID', 0)");
  }
  Connection first = Open();
  Transaction first_tx(first);
  first.LockTableExclusive("H_S_MaxIDRule");
  first.Execute("UPDATE H_S_MaxIDRule SET BillID = BillID + 1");

  std::atomic<bool> second_locked{false};
  std::atomic<int> second_saw{-1};
  std::thread second([&] {
    Connection conn = Open();
    Transaction tx(conn);
    conn.LockTableExclusive("H_S_MaxIDRule");
    // The first statement after the lock runs once the lock is held (on
    // PostgreSQL the lock travels with it).
    const int saw = static_cast<int>(
        conn.QueryFirst("SELECT BillID FROM H_S_MaxIDRule")->AsInt("BillID"));
    second_locked = true;
    second_saw = saw;
    conn.Execute("UPDATE H_S_MaxIDRule SET BillID = BillID + 1");
    tx.Commit();
  });
  if (GetParam() == Backend::kPostgresql) {
    // Wait until the server shows the second connection waiting for the lock.
    Connection watcher = Open();
    EXPECT_TRUE(WaitFor([&] {
      return watcher
          .QueryFirst(
              "SELECT 1 AS w FROM pg_stat_activity WHERE datname = ? AND "
              "wait_event_type = 'Lock'",
              {pg_->name()})
          .has_value();
    }));
  } else {
    // A third connection that does not wait is refused while the lock is held.
    ConnectionSpec impatient = spec_;
    impatient.busy_timeout_ms = 0;
    Connection third = Connection::Open(impatient);
    EXPECT_THROW(third.Begin(), DbError);
    // One that waits a while gives up once its time is over.
    ConnectionSpec brief = spec_;
    brief.busy_timeout_ms = 30;
    Connection fourth = Connection::Open(brief);
    EXPECT_THROW(fourth.Begin(), DbError);
  }
  EXPECT_FALSE(second_locked);
  first_tx.Commit();
  second.join();
  EXPECT_TRUE(second_locked);
  EXPECT_EQ(second_saw, 1);
  EXPECT_EQ(first.QueryFirst("SELECT BillID FROM H_S_MaxIDRule")->AsInt(0), 2);
}

// A pool hands back the session its user closed cleanly: what that session
// holds (a temporary table) is still there, and an open transaction is gone.
TEST_P(ConnectionTest,
       APoolReusesACleanlyClosedConnectionWithoutItsTransaction) {
  ConnectionPool pool;
  {
    Connection conn = pool.Take(spec_);
    conn.Execute("CREATE TEMPORARY TABLE mark (n INTEGER)");
    conn.Begin();
    conn.Execute("INSERT INTO mark VALUES (1)");
  }
  ASSERT_EQ(pool.idle_count(), 1u);
  Connection again = pool.Take(spec_);
  EXPECT_EQ(pool.idle_count(), 0u);
  EXPECT_FALSE(again.InTransaction());
  EXPECT_TRUE(again.Query("SELECT n FROM mark").empty());
}

// A session whose statement failed, or one its server dropped, is never
// handed out again; a connection to another database is not shared.
TEST_P(ConnectionTest, APoolClosesFailedAndDroppedConnections) {
  ConnectionPool pool;
  {
    Connection conn = pool.Take(spec_);
    EXPECT_THROW(conn.Execute("SELECT * FROM no_such_table"), DbError);
  }
  EXPECT_EQ(pool.idle_count(), 0u);
  ConnectionSpec other = spec_;
  other.busy_timeout_ms += 1;
  { Connection conn = pool.Take(other); }
  EXPECT_EQ(pool.idle_count(), 1u);
  { Connection conn = pool.Take(spec_); }
  EXPECT_EQ(pool.idle_count(), 2u);
  if (GetParam() == Backend::kPostgresql) {
    int pid = 0;
    {
      Connection conn = pool.Take(spec_);
      pid = static_cast<int>(
          conn.QueryFirst("SELECT pg_backend_pid() AS pid")->AsInt("pid"));
    }
    Connection killer = Open();
    killer.Query("SELECT pg_terminate_backend(CAST(? AS INTEGER))", {pid});
    ASSERT_TRUE(WaitFor([&] {
      return killer
          .Query(
              "SELECT 1 FROM pg_stat_activity WHERE pid = CAST(? AS INTEGER)",
              {pid})
          .empty();
    }));
    Connection fresh = pool.Take(spec_);
    EXPECT_NE(fresh.QueryFirst("SELECT pg_backend_pid() AS pid")->AsInt("pid"),
              pid);
  }
}

// A statement run again is the kept one: it takes new values each time,
// works again after it failed, also inside a transaction that failed and was
// rolled back, and after more other statements than a connection keeps.
TEST_P(ConnectionTest, KeptStatementsRunAgainWithNewValues) {
  Connection conn = Open();
  conn.Execute(
      "CREATE TABLE bills (Bill_ID VARCHAR(12) PRIMARY KEY, n INTEGER)");
  const char* insert = "INSERT INTO bills VALUES (?, ?)";
  const char* find = "SELECT n FROM bills WHERE Bill_ID = ?";
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(conn.Execute(insert, {"B" + std::to_string(i), i}), 1);
    EXPECT_EQ(conn.QueryFirst(find, {"B" + std::to_string(i)})->AsInt("n"), i);
  }
  // The same text with a value of another kind, and with none.
  EXPECT_EQ(conn.Execute(insert, {"B7", std::string("7")}), 1);
  EXPECT_EQ(conn.Execute(insert, {"B8", Value()}), 1);
  EXPECT_TRUE(conn.QueryFirst(find, {"B8"})->IsNull("n"));
  EXPECT_THROW(conn.Execute(insert, {"B1", 9}), DbError);
  EXPECT_EQ(conn.Execute(insert, {"B9", 9}), 1);
  {
    Transaction tx(conn);
    EXPECT_EQ(conn.Execute(insert, {"C1", 1}), 1);
    EXPECT_THROW(conn.Execute(insert, {"C1", 2}), DbError);
  }
  EXPECT_EQ(conn.Execute(insert, {"C1", 1}), 1);
  {
    // Statements first prepared inside a transaction that is rolled back.
    Transaction tx(conn);
    EXPECT_EQ(conn.Query("SELECT n FROM bills WHERE n > ?", {100}).size(), 0u);
  }
  EXPECT_EQ(conn.Query("SELECT n FROM bills WHERE n > ?", {8}).size(), 1u);
  for (int i = 0; i < 300; ++i) {
    EXPECT_EQ(
        conn.QueryFirst("SELECT " + std::to_string(i) + " AS k")->AsInt("k"),
        i);
  }
  EXPECT_EQ(conn.QueryFirst(find, {"B3"})->AsInt("n"), 3);
  EXPECT_EQ(conn.QueryFirst("SELECT 0 AS k")->AsInt("k"), 0);
}

// A kept "SELECT *" follows the table when it is changed, by this connection
// or another one, and a kept query holds no snapshot: it sees what another
// connection committed since.
TEST_P(ConnectionTest, KeptStatementsFollowChangedTables) {
  Connection conn = Open();
  Connection other = Open();
  conn.Execute("CREATE TABLE dishes (Dish_ID VARCHAR(8))");
  conn.Execute("INSERT INTO dishes VALUES ('01101')");
  const char* all = "SELECT * FROM dishes";
  EXPECT_EQ(conn.TableColumns("dishes").size(), 1u);
  ASSERT_EQ(conn.Query(all).size(), 1u);
  other.Execute("INSERT INTO dishes VALUES ('01102')");
  EXPECT_EQ(conn.Query(all).size(), 2u);
  other.Execute("ALTER TABLE dishes ADD Dish_Name VARCHAR(20)");
  other.Execute("UPDATE dishes SET Dish_Name = 'tea'");
  const Rows rows = conn.Query(all);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].AsText("Dish_Name"), "tea");
  EXPECT_EQ(conn.TableColumns("dishes").size(), 2u);
  // Also inside a transaction, whose earlier work the change undoes
  // nothing of (PostgreSQL fails a kept plan whose columns changed).
  other.Execute("ALTER TABLE dishes ADD Dish_Price NUMERIC(18, 4)");
  {
    Transaction tx(conn);
    conn.Execute("INSERT INTO dishes (Dish_ID) VALUES ('01103')");
    const Rows changed = conn.Query(all);
    ASSERT_EQ(changed.size(), 3u);
    EXPECT_EQ(changed[0].AsText("Dish_Price"), "");
    tx.Commit();
  }
  EXPECT_EQ(other.Query(all).size(), 3u);
  conn.Execute("DROP TABLE dishes");
  conn.Execute(
      "CREATE TABLE dishes (Code INTEGER, Unit VARCHAR(4), n INTEGER)");
  conn.Execute("INSERT INTO dishes VALUES (1, 'cup', 2)");
  ASSERT_EQ(conn.Query(all).size(), 1u);
  EXPECT_EQ(conn.Query(all)[0].AsText("Unit"), "cup");
  EXPECT_EQ(conn.TableColumns("dishes").size(), 3u);
}

// A kept SQLite connection serves only the file it opened: once that file
// is removed and another one made under its name, the pool opens the new one.
TEST_P(ConnectionTest, APoolDropsASqliteConnectionWhoseFileWasReplaced) {
  if (GetParam() != Backend::kSqlite) GTEST_SKIP() << "a SQLite file only";
  ConnectionPool pool;
  {
    Connection conn = pool.Take(spec_);
    conn.Execute("CREATE TABLE old_file (n INTEGER)");
  }
  { Connection conn = pool.Take(spec_); }
  ASSERT_EQ(pool.idle_count(), 1u);
  for (const char* suffix : {"", "-wal", "-shm"}) {
    std::filesystem::remove(spec_.data_source + suffix);
  }
  Open().Execute("CREATE TABLE new_file (n INTEGER)");
  Connection conn = pool.Take(spec_);
  EXPECT_TRUE(conn.TableExists("new_file"));
  EXPECT_FALSE(conn.TableExists("old_file"));
}

// The statement observer sees each statement with its values before it
// runs, and nothing once it is switched off.
TEST_P(ConnectionTest, TheStatementObserverSeesStatementsWithTheirValues) {
  Connection conn = Open();
  conn.Execute("CREATE TABLE seen (n INTEGER)");
  std::vector<std::string> seen;
  SetStatementObserver(
      [&seen](Backend backend, std::string_view sql, const Params& params) {
        EXPECT_EQ(backend, GetParam());
        seen.push_back(std::string(sql) + " " +
                       std::to_string(params.positional().size()));
      });
  conn.Execute("INSERT INTO seen VALUES (?)", {1});
  EXPECT_THROW(conn.Query("SELECT * FROM not_there"), DbError);
  SetStatementObserver({});
  conn.Query("SELECT n FROM seen");
  EXPECT_EQ(seen, (std::vector<std::string>{"INSERT INTO seen VALUES (?) 1",
                                            "SELECT * FROM not_there 0"}));
}

// A full pool closes the connection idle longest, not the one coming back.
TEST_P(ConnectionTest, AFullPoolClosesTheConnectionIdleLongest) {
  ConnectionPool pool(1);
  ConnectionSpec other = spec_;
  other.busy_timeout_ms += 1;
  {
    Connection conn = pool.Take(spec_);
    conn.Execute("CREATE TEMPORARY TABLE mark (n INTEGER)");
  }
  { Connection conn = pool.Take(other); }
  ASSERT_EQ(pool.idle_count(), 1u);
  { Connection conn = pool.Take(other); }
  EXPECT_EQ(pool.idle_count(), 1u);
  Connection conn = pool.Take(spec_);
  EXPECT_EQ(pool.idle_count(), 1u);
  EXPECT_THROW(conn.Query("SELECT n FROM mark"), DbError);
}

// Used one at a time, a pool keeps handing out the same connection.
TEST_P(ConnectionTest, APoolHandsOutTheConnectionGivenBackLast) {
  ConnectionPool pool(4);
  {
    Connection first = pool.Take(spec_);
    Connection second = pool.Take(spec_);
    first.Execute("CREATE TEMPORARY TABLE first_mark (n INTEGER)");
    second.Execute("CREATE TEMPORARY TABLE second_mark (n INTEGER)");
    // `second` goes back before `first` (destroyed in reverse order).
  }
  for (int round = 0; round < 3; ++round) {
    Connection conn = pool.Take(spec_);
    EXPECT_NO_THROW(conn.Query("SELECT n FROM first_mark"));
  }
  EXPECT_EQ(pool.idle_count(), 2u);
}

// The pool may go before the connections it handed out.
TEST_P(ConnectionTest, AConnectionOutlivesItsPool) {
  auto pool = std::make_unique<ConnectionPool>();
  Connection conn = pool->Take(spec_);
  pool.reset();
  EXPECT_EQ(conn.QueryFirst("SELECT 1 AS one")->AsInt("one"), 1);
}

// Rows inserted in batches land in their order, each value in its column,
// also when a batch ends on the bind limit or one row past it.
TEST_P(ConnectionTest, InsertRowsKeepsOrderAndValuesAcrossBatches) {
  Connection conn = Open();
  conn.Execute(GetParam() == Backend::kPostgresql
                   ? "CREATE TABLE t (seq SERIAL PRIMARY KEY, n INTEGER, "
                     "s VARCHAR(20), m NUMERIC(18, 4))"
                   : "CREATE TABLE t (seq INTEGER PRIMARY KEY AUTOINCREMENT, "
                     "n INTEGER, s VARCHAR(20), m NUMERIC(18, 4))");
  const std::size_t per_statement = kMaxInsertValues / 3;
  for (const std::size_t count : {std::size_t{1}, per_statement,
                                  per_statement + 1, 2 * per_statement + 5}) {
    conn.Execute("DELETE FROM t");
    std::vector<std::vector<ColumnValue>> rows;
    for (std::size_t i = 0; i < count; ++i) {
      rows.push_back(
          {{"n", static_cast<long long>(i)},
           {"s", i % 7 == 0 ? Value() : Value("x'" + std::to_string(i))},
           {"m", Money::FromUnits(static_cast<std::int64_t>(i) * 25)}});
    }
    ASSERT_EQ(InsertRows(conn, "t", rows), static_cast<std::int64_t>(count))
        << count;
    const Rows stored = conn.Query("SELECT n, s, m FROM t ORDER BY seq");
    ASSERT_EQ(stored.size(), count);
    for (std::size_t i = 0; i < count; ++i) {
      ASSERT_EQ(stored[i].AsInt("n"), static_cast<long long>(i)) << count;
      if (i % 7 == 0) {
        EXPECT_TRUE(stored[i].IsNull("s"));
      } else {
        EXPECT_EQ(stored[i].AsText("s"), "x'" + std::to_string(i));
      }
      EXPECT_EQ(stored[i].AsMoney("m"),
                Money::FromUnits(static_cast<std::int64_t>(i) * 25));
    }
  }
  EXPECT_EQ(InsertRows(conn, "t", {}), 0);
  // Rows that name other columns are refused before anything is written.
  conn.Execute("DELETE FROM t");
  EXPECT_THROW(
      InsertRows(conn, "t", {{{"n", 1}, {"s", "a"}}, {{"s", "b"}, {"n", 2}}}),
      DbError);
  EXPECT_EQ(conn.QueryFirst("SELECT COUNT(*) AS c FROM t")->AsInt("c"), 0);
}

// Statements whose answer is not waited for run in their order with the
// rest of the transaction; one that fails fails the statement or the commit
// that took it along, and nothing of the transaction stays. Outside a
// transaction one runs at once.
TEST_P(ConnectionTest, StatementsSentLaterRunInOrderAndFailTheirTransaction) {
  Connection conn = Open();
  conn.Execute("CREATE TABLE t (k INTEGER PRIMARY KEY, v VARCHAR(20))");
  Connection other = Open();
  const auto count = [&other] {
    return other.QueryFirst("SELECT COUNT(*) AS c FROM t")->AsInt("c");
  };
  {
    Transaction tx(conn);
    conn.ExecuteLater("INSERT INTO t VALUES (?, ?)", {1, "one"});
    conn.ExecuteLater("UPDATE t SET v = ? WHERE k = ?", {"first", 1});
    InsertRowsLater(conn, "t",
                    {{{"k", 2}, {"v", "two"}}, {{"k", 3}, {"v", Value()}}});
    // The statement that waits sees what went before it.
    EXPECT_EQ(conn.QueryFirst("SELECT v FROM t WHERE k = 1")->AsText("v"),
              "first");
    InsertRowLater(conn, "t", {{"k", 4}, {"v", "four"}});
    tx.Commit();
  }
  EXPECT_EQ(count(), 4);
  EXPECT_TRUE(other.QueryFirst("SELECT v FROM t WHERE k = 3")->IsNull("v"));

  struct Case {
    const char* what;
    bool commit;  // the failure goes with the commit, not a query
  };
  for (const Case& c : {Case{"a query takes it along", false},
                        Case{"the commit takes it along", true}}) {
    SCOPED_TRACE(c.what);
    Connection failing = Open();
    Transaction tx(failing);
    try {
      // The failure comes at the latest with the statement that takes the
      // insert along (SQLite runs it at once).
      failing.ExecuteLater("INSERT INTO t VALUES (?, ?)", {5, "five"});
      failing.ExecuteLater("INSERT INTO t VALUES (?, ?)", {1, "again"});
      failing.ExecuteLater("INSERT INTO t VALUES (?, ?)", {6, "six"});
      if (c.commit) {
        tx.Commit();
      } else {
        failing.QueryFirst("SELECT COUNT(*) AS c FROM t");
      }
      ADD_FAILURE() << "the failed insert went unnoticed";
    } catch (const DbError& error) {
      // The failure names the statement that failed.
      EXPECT_NE(std::string(error.what()).find("INSERT INTO t"),
                std::string::npos)
          << error.what();
    }
  }
  EXPECT_EQ(count(), 4);
  EXPECT_FALSE(other.QueryFirst("SELECT k FROM t WHERE k = 5").has_value());

  // A transaction that only began leaves nothing behind.
  {
    Transaction tx(conn);
    tx.Commit();
  }
  conn.ExecuteLater("INSERT INTO t VALUES (?, ?)", {7, "seven"});
  EXPECT_EQ(count(), 5);
  // The connection goes on serving, its kept statements too.
  Transaction tx(conn);
  conn.ExecuteLater("INSERT INTO t VALUES (?, ?)", {8, "eight"});
  conn.ExecuteLater("INSERT INTO t VALUES (?, ?)", {9, "nine"});
  tx.Commit();
  EXPECT_EQ(count(), 7);
}

// Statements run together give what each would alone, in their order, with
// what ExecuteLater kept going first; the first failure is thrown and the
// statements after it change nothing. Outside a transaction each runs alone.
TEST_P(ConnectionTest, StatementsRunTogetherGiveWhatEachWouldAlone) {
  Connection conn = Open();
  conn.Execute("CREATE TABLE t (k INTEGER PRIMARY KEY, v VARCHAR(20))");
  conn.Execute("INSERT INTO t VALUES (1, 'one'), (2, 'two')");
  {
    Transaction tx(conn);
    conn.ExecuteLater("INSERT INTO t VALUES (?, ?)", {3, "three"});
    const std::vector<BatchResult> got =
        conn.RunTogether({{"SELECT v FROM t WHERE k >= ? ORDER BY k", {2}},
                          {"UPDATE t SET v = ? WHERE k <= ?", {"low", 2}},
                          {"SELECT COUNT(*) AS c FROM t WHERE v = ?", {"low"}},
                          {"SELECT v FROM t WHERE k = ?", {99}}});
    ASSERT_EQ(got.size(), 4u);
    ASSERT_EQ(got[0].rows.size(), 2u);  // the kept insert ran first
    EXPECT_EQ(got[0].rows[0].AsText("v"), "two");
    EXPECT_EQ(got[0].rows[1].AsText("v"), "three");
    EXPECT_EQ(got[1].changed, 2);
    EXPECT_EQ(got[2].rows.at(0).AsInt("c"), 2);
    EXPECT_TRUE(got[3].rows.empty());
    tx.Commit();
  }
  {
    Transaction tx(conn);
    EXPECT_THROW(
        conn.RunTogether({{"UPDATE t SET v = ? WHERE k = ?", {"x", 3}},
                          {"INSERT INTO t VALUES (?, ?)", {1, "dup"}},
                          {"UPDATE t SET v = ? WHERE k = ?", {"y", 2}}}),
        DbError);
  }  // rolled back
  Connection other = Open();
  EXPECT_EQ(other.QueryFirst("SELECT v FROM t WHERE k = 3")->AsText("v"),
            "three");
  EXPECT_EQ(other.QueryFirst("SELECT v FROM t WHERE k = 2")->AsText("v"),
            "low");
  // Outside a transaction: each at once, as Execute and Query.
  const std::vector<BatchResult> alone =
      conn.RunTogether({{"DELETE FROM t WHERE k = ?", {3}},
                        {"SELECT COUNT(*) AS c FROM t", {}}});
  EXPECT_EQ(alone[0].changed, 1);
  EXPECT_EQ(alone[1].rows.at(0).AsInt("c"), 2);
  EXPECT_EQ(other.QueryFirst("SELECT COUNT(*) AS c FROM t")->AsInt("c"), 2);
}

INSTANTIATE_TEST_SUITE_P(Backends, ConnectionTest,
                         ::testing::Values(Backend::kSqlite,
                                           Backend::kPostgresql),
                         [](const auto& info) {
                           return info.param == Backend::kSqlite ? "Sqlite"
                                                                 : "Postgresql";
                         });

TEST(ConnectionOpenTest, FailuresNeverShowThePassword) {
  ConnectionSpec pg;
  pg.backend = Backend::kPostgresql;
  pg.data_source = "/nonexistent-qv-socket-dir";
  pg.user_id = "qv";
  pg.password = "Secret-Pw-9";
  ConnectionSpec sql_server;
  sql_server.backend = Backend::kSqlServer;
  sql_server.data_source = "127.0.0.1,1";  // nothing listens on port 1
  sql_server.user_id = "sa";
  sql_server.password = "Secret-Pw-9";
  ConnectionSpec sqlite;
  sqlite.backend = Backend::kSqlite;
  sqlite.data_source = "/nonexistent-qv-dir/x.db";
  sqlite.password = "Secret-Pw-9";
  for (const ConnectionSpec& spec : {pg, sql_server, sqlite}) {
    SCOPED_TRACE(static_cast<int>(spec.backend));
    try {
      Connection::Open(spec);
      ADD_FAILURE() << "opened";
    } catch (const DbError& error) {
      const std::string what = error.what();
      EXPECT_EQ(what.find("Secret-Pw-9"), std::string::npos) << what;
      if (spec.backend != Backend::kSqlite) {  // the redacted string is shown
        EXPECT_NE(what.find("****"), std::string::npos) << what;
      }
    }
  }
  EXPECT_THROW(Connection::Open("Provider=Nope;password=Secret-Pw-9"), DbError);
}

// A server that takes the connection and never answers (a host that hangs)
// fails the open, as a server that is down does, instead of holding the
// caller for good.
TEST(ConnectionOpenTest, AServerThatNeverAnswersFailsTheOpen) {
  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  // Listening for the whole test: the kernel takes the connection, nobody
  // reads it or answers.
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), length), 0);
  ASSERT_EQ(::listen(listener, 4), 0);
  ASSERT_EQ(
      ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length),
      0);
  ConnectionSpec silent;
  silent.backend = Backend::kPostgresql;
  silent.data_source = "127.0.0.1";
  silent.port = ntohs(address.sin_port);
  silent.initial_catalog = "pxcy";
  silent.user_id = "qv";
  EXPECT_THROW(Connection::Open(silent), DbUnreachableError);
  ::close(listener);
}

// A database that trying again will not mend (no such database or role, a
// file that is no database or is damaged) is told apart from a server that
// is not there yet (DbUnreachableError).
TEST(ConnectionOpenTest, TellsAnUnusableDatabaseFromAServerThatIsDown) {
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() /
      ("qv-unusable-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  ConnectionSpec sqlite;
  sqlite.backend = Backend::kSqlite;
  sqlite.data_source = (dir / "damaged.db").string();
  {
    Connection conn = Connection::Open(sqlite);
    conn.Execute("CREATE TABLE t (x INTEGER)");
  }
  {
    // Page 1 past the file header garbled: the schema cannot be read.
    std::string bytes = files::ReadFile(sqlite.data_source);
    ASSERT_GE(bytes.size(), 4096u);
    std::fill(bytes.begin() + 100, bytes.begin() + 4096, '\xA5');
    files::WriteFileAtomically(sqlite.data_source, bytes);
  }
  ConnectionSpec not_a_database = sqlite;
  not_a_database.data_source = (dir / "notes.db").string();
  files::WriteFileAtomically(not_a_database.data_source,
                             std::string(8192, 'n'));
  struct Case {
    const char* why;
    ConnectionSpec spec;
    bool unusable;
  };
  std::vector<Case> cases = {
      {"a damaged SQLite file", sqlite, true},
      {"a SQLite file that is no database", not_a_database, true},
  };
  if (const auto server = TestPgDatabase::ServerFromEnvironment()) {
    ConnectionSpec no_database = *server;
    no_database.initial_catalog = "qv_no_such_database";
    ConnectionSpec no_role = *server;
    no_role.user_id = "qv_no_such_role";
    ConnectionSpec down = *server;
    down.data_source = dir.string();  // no server's socket there
    cases.push_back({"a database that does not exist", no_database, true});
    cases.push_back({"a role that does not exist", no_role, true});
    cases.push_back({"a server that is not up", down, false});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    try {
      Connection conn = Connection::Open(c.spec);
      (void)conn.Query("SELECT * FROM t");
      ADD_FAILURE() << "opened";
    } catch (const DbUnusableError& error) {
      EXPECT_TRUE(c.unusable) << error.what();
    } catch (const DbUnreachableError& error) {
      // Worth trying again later, and said so to whoever waits.
      EXPECT_FALSE(c.unusable) << error.what();
    } catch (const DbError& error) {
      ADD_FAILURE() << "neither unusable nor unreachable: " << error.what();
    }
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace platform::db
