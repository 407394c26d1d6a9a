// Speed of the database layer on SQLite and (with QV_TEST_PG) PostgreSQL:
// opening a connection, a parameterised point query, a one-row transaction,
// the rows of an order written one statement each or as one batched insert.
// Prints only.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <memory>

#include "platform/db/connection.h"
#include "platform/db/insert_row.h"
#include "platform/db/pg_test_database.h"
#include "platform/db/transaction.h"

namespace platform::db {
namespace {

// As wide as a bill line.
constexpr int kWideColumns = 80;

// One database per backend for the whole run, with a table of 1000 bills.
struct Fixture {
  // For PostgreSQL this is filled from the test database; for SQLite it names a file in a fresh
  // temporary directory.
  ConnectionSpec spec;
  std::unique_ptr<TestPgDatabase> pg;
  std::filesystem::path dir;
  // This stays false when no PostgreSQL server is configured, and each benchmark then skips with
  // an error.
  bool ready = false;

  explicit Fixture(Backend backend) {
    if (backend == Backend::kPostgresql) {
      const auto server = TestPgDatabase::ServerFromEnvironment();
      // With no server, it returns before any table is made, so `ready` stays false.
      if (!server) return;
      pg = std::make_unique<TestPgDatabase>(*server);
      spec = pg->spec();
    } else {
      // The process id in the directory name keeps runs going on at the same time from sharing a
      // database file.
      dir = std::filesystem::temp_directory_path() /
            ("qv-db-bench-" + std::to_string(::getpid()));
      std::filesystem::create_directories(dir);
      spec.backend = Backend::kSqlite;
      spec.data_source = (dir / "bench.db").string();
    }
    Connection conn = Connection::Open(spec);
    conn.Execute(
        "CREATE TABLE bills (Bill_ID VARCHAR(12) PRIMARY KEY, Table_ID "
        "VARCHAR(6), "
        "CurrentStatus INTEGER, TotalMealMoney NUMERIC(19,4))");
    conn.Execute("CREATE TABLE journal (n INTEGER, amount NUMERIC(19,4))");
    // This builds c0 INTEGER, c1 VARCHAR(40), c2 INTEGER, and so on up to c79 VARCHAR(40). Even
    // columns hold integers and odd columns hold text, the same pattern BM_InsertOrderRows fills.
    std::string wide = "CREATE TABLE wide (c0 INTEGER";
    for (int c = 1; c < kWideColumns; ++c) {
      wide += ", c" + std::to_string(c) +
              (c % 2 == 0 ? " INTEGER" : " VARCHAR(40)");
    }
    conn.Execute(wide + ")");
    // All 1000 seed rows are committed in one transaction, not one commit per row.
    Transaction tx(conn);
    for (int i = 0; i < 1000; ++i) {
      // Bill ids run from "24010110000" to "24010110999", 11 characters that fit VARCHAR(12).
      // Table ids cycle from A0 to A49, and every bill starts with status 0.
      conn.Execute(
          "INSERT INTO bills VALUES (?, ?, 0, ?)",
          {"240101" + std::to_string(10000 + i), "A" + std::to_string(i % 50),
           money::Money::FromUnits(123400 + i)});
    }
    tx.Commit();
    ready = true;
  }
  ~Fixture() {
    // Only the SQLite fixture sets `dir`, so only its files are removed here.
    if (!dir.empty()) std::filesystem::remove_all(dir);
  }
};

// Both statics are built on the first call, whichever backend is asked for, because both
// declarations run before the return.
Fixture& FixtureFor(Backend backend) {
  static Fixture sqlite(Backend::kSqlite);
  static Fixture postgresql(Backend::kPostgresql);
  return backend == Backend::kSqlite ? sqlite : postgresql;
}

Backend BackendOf(const benchmark::State& state) {
  // Argument 0 selects SQLite; any other value selects PostgreSQL.
  return state.range(0) == 0 ? Backend::kSqlite : Backend::kPostgresql;
}

void BM_OpenConnection(benchmark::State& state) {
  Fixture& fixture = FixtureFor(BackendOf(state));
  if (!fixture.ready) {
    state.SkipWithError("QV_TEST_PG is not set");
    return;
  }
  // Each connection is opened and then destroyed within the same iteration with no pool, so every
  // iteration pays for a full open and close.
  for (auto _ : state) {
    Connection conn = Connection::Open(fixture.spec);
    benchmark::DoNotOptimize(conn);
  }
}

void BM_PointQuery(benchmark::State& state) {
  Fixture& fixture = FixtureFor(BackendOf(state));
  if (!fixture.ready) {
    state.SkipWithError("QV_TEST_PG is not set");
    return;
  }
  Connection conn = Connection::Open(fixture.spec);
  int i = 0;
  for (auto _ : state) {
    auto row = conn.QueryFirst(
        "SELECT * FROM bills WHERE Bill_ID = :bill AND CurrentStatus IN (0, "
        "10)",
        {{"bill", "240101" + std::to_string(10000 + (i++ % 1000))}});
    benchmark::DoNotOptimize(row);
  }
}

void BM_OneRowTransaction(benchmark::State& state) {
  Fixture& fixture = FixtureFor(BackendOf(state));
  if (!fixture.ready) {
    state.SkipWithError("QV_TEST_PG is not set");
    return;
  }
  Connection conn = Connection::Open(fixture.spec);
  int i = 0;
  for (auto _ : state) {
    // Each iteration begins, inserts and commits. On SQLite each commit runs with
    // synchronous=FULL, and the journal rows stay in the table.
    Transaction tx(conn);
    conn.Execute("INSERT INTO journal VALUES (?, ?)",
                 {++i, money::Money::FromUnits(2900)});
    tx.Commit();
  }
  state.SetItemsProcessed(state.iterations());
}

// range(1) rows of kWideColumns columns inside one transaction (rolled
// back, so that the table stays small): one statement per row when range(2)
// is 0, InsertRows otherwise. Items: rows.
void BM_InsertOrderRows(benchmark::State& state) {
  Fixture& fixture = FixtureFor(BackendOf(state));
  if (!fixture.ready) {
    state.SkipWithError("QV_TEST_PG is not set");
    return;
  }
  Connection conn = Connection::Open(fixture.spec);
  std::vector<std::vector<ColumnValue>> rows;
  // The rows are built once, outside the timed loop, so only the inserts are measured. For
  // example, row 2, column 4 holds 204.
  for (int r = 0; r < state.range(1); ++r) {
    std::vector<ColumnValue> row;
    for (int c = 0; c < kWideColumns; ++c) {
      if (c % 2 == 0) {
        row.emplace_back("c" + std::to_string(c), r * 100 + c);
      } else {
        row.emplace_back("c" + std::to_string(c),
                         "text of column " + std::to_string(c));
      }
    }
    rows.push_back(std::move(row));
  }
  const bool batched = state.range(2) != 0;
  for (auto _ : state) {
    Transaction tx(conn);
    if (batched) {
      InsertRows(conn, "wide", rows);
    } else {
      for (const auto& row : rows) InsertRow(conn, "wide", row);
    }
    // Rolling back leaves `wide` empty again, so every iteration inserts into the same state.
    tx.Rollback();
  }
  state.SetItemsProcessed(state.iterations() * state.range(1));
}

// Argument 0: SQLite; 1: PostgreSQL.
BENCHMARK(BM_OpenConnection)->Arg(0)->Arg(1);
BENCHMARK(BM_PointQuery)->Arg(0)->Arg(1);
BENCHMARK(BM_OneRowTransaction)->Arg(0)->Arg(1);
// This gives 16 runs: 2 backends, 4 row counts, and one-statement-per-row or batched. The names
// label range(0), range(1) and range(2) in that order.
BENCHMARK(BM_InsertOrderRows)
    ->ArgsProduct({{0, 1}, {1, 5, 50, 200}, {0, 1}})
    ->ArgNames({"pg", "rows", "batched"});

}  // namespace
}  // namespace platform::db
