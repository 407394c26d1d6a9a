/*
 * Tests the WAL-batching VFS through the platform's Connection on a SQLite file in a fresh
 * directory per test, reading its counts from WalWrites. The cases check that a commit's frames
 * reach the log in one system write, and that another connection and the sqlite3 program see each
 * commit at once. They also check that commits stand when a process ends without closing, that a
 * failed write fails only its own transaction, and that a transaction larger than the cache reads
 * back what it wrote out early. The fork-based tests run the risky part in a child and check the
 * outcome from the parent.
 */
#include "platform/db/sqlite_wal_batching.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <string>

#include "platform/db/connection.h"
#include "platform/db/connection_string.h"
#include "platform/db/transaction.h"
#include "platform/proc/process.h"

namespace platform::db {
namespace {

namespace fs = std::filesystem;

class WalBatchingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The directory is named after the test, so tests never share files; it is removed first so
    // that files from an earlier run cannot change the counts.
    dir_ =
        fs::temp_directory_path() /
        ("wal_batching_" +
         std::string(
             ::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    spec_.backend = Backend::kSqlite;
    spec_.data_source = (dir_ / "t.db").string();
    spec_.busy_timeout_ms = 5000;
  }
  void TearDown() override { fs::remove_all(dir_); }

  Connection Open() const { return Connection::Open(spec_); }

  // The table name is pasted into the SQL, so only the fixed names used by these tests belong
  // here.
  static long long Count(Connection& conn, const std::string& table) {
    return conn.QueryFirst("SELECT COUNT(*) AS n FROM " + table)->AsInt("n");
  }

  fs::path dir_;
  ConnectionSpec spec_;
};

TEST_F(WalBatchingTest, ACommitsFramesReachTheLogInOneWrite) {
  Connection conn = Open();
  conn.Execute("CREATE TABLE t (id INTEGER PRIMARY KEY, a TEXT, b TEXT)");
  conn.Execute("CREATE INDEX t_a ON t (a)");
  conn.Execute("CREATE INDEX t_b ON t (b)");
  for (int round = 0; round < 3; ++round) {
    // The counts are taken per round, so the schema statements and earlier rounds are not counted;
    // exactly one issued write means the commit's whole held run went out in one Flush chunk,
    // which needs its frames to total under 64 KiB.
    const internal::WalWriteCounts before = internal::WalWrites();
    Transaction tx(conn);
    for (int i = 0; i < 60; ++i) {
      conn.Execute("INSERT INTO t (a, b) VALUES (?, ?)",
                   {std::string(40, static_cast<char>('a' + i % 26)) +
                        std::to_string(round * 1000 + i),
                    std::to_string(i * 7919 % 1000)});
    }
    tx.Commit();
    const internal::WalWriteCounts after = internal::WalWrites();
    // Several pages, each a header and a page, went out as one write (a
    // commit of fewer than 64 KiB).
    EXPECT_GE(after.gathered - before.gathered, 6u);
    EXPECT_EQ(after.issued - before.issued, 1u) << "round " << round;
  }
  // Three rounds of 60 rows each give 180.
  EXPECT_EQ(Count(conn, "t"), 180);
}

TEST_F(WalBatchingTest, AnotherProcessSeesEachCommitAtOnce) {
  Connection conn = Open();
  conn.Execute("CREATE TABLE t (id INTEGER PRIMARY KEY, v TEXT)");
  Connection reader = Open();
  // Each row carries 3000 bytes, so every commit writes frames; the other connection and the
  // separate process can only count row i if the commit's held frames were written before the
  // log's index said they were there.
  for (int i = 1; i <= 5; ++i) {
    conn.Execute("INSERT INTO t (v) VALUES (?)", {std::string(3000, 'x')});
    // Another connection of this process, and the sqlite3 program, which
    // reads the files with SQLite's own file access.
    EXPECT_EQ(Count(reader, "t"), i);
    platform::proc::StartOptions capture;
    capture.capture_output = true;
    platform::proc::Process cli = platform::proc::Process::Start(
        "/usr/bin/sqlite3", {spec_.data_source, "SELECT COUNT(*) FROM t;"},
        capture);
    std::string output;
    // Output is read while the program runs and once more after it ends, so that text written just
    // before it exits is kept; the expected output is the count followed by a newline.
    while (cli.IsRunning()) {
      output += cli.ReadOutput();
      (void)cli.WaitFor(std::chrono::milliseconds(20));
    }
    output += cli.ReadOutput();
    EXPECT_EQ(output, std::to_string(i) + "\n");
  }
}

TEST_F(WalBatchingTest, CommitsStandWhenTheProcessEndsWithoutClosing) {
  {
    Connection conn = Open();
    conn.Execute("CREATE TABLE t (id INTEGER PRIMARY KEY, v TEXT)");
  }
  // The first connection is closed before the fork, so the child opens its own.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Killed before anything is closed: what was committed is in the log.
    Connection conn = Open();
    for (int i = 0; i < 50; ++i) {
      conn.Execute("INSERT INTO t (v) VALUES (?)", {std::to_string(i)});
    }
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  Connection conn = Open();
  EXPECT_EQ(Count(conn, "t"), 50);
  EXPECT_EQ(conn.QueryFirst("PRAGMA integrity_check")->AsText(std::size_t{0}),
            "ok");
}

TEST_F(WalBatchingTest, AWriteThatFailedFailsItsTransactionOnly) {
  {
    Connection conn = Open();
    conn.Execute("CREATE TABLE t (id INTEGER PRIMARY KEY, v TEXT)");
    conn.Execute("INSERT INTO t (v) VALUES ('before')");
  }
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The files may not grow past a limit (the disk is full, say), then may
    // again: the transaction that hit it fails, the connection's next one
    // stands.
    Connection conn = Open();
    (void)Count(conn, "t");
    // With SIGXFSZ ignored, a write past RLIMIT_FSIZE fails with an error instead of killing the
    // child.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{};
    ::getrlimit(RLIMIT_FSIZE, &limit);
    const rlim_t unlimited = limit.rlim_cur;
    // The limit is the larger file's size plus 16384 bytes, while the transaction adds about 200 ×
    // 2000 = 400000 bytes, so its writes must hit the limit.
    limit.rlim_cur = static_cast<rlim_t>(
        std::max(fs::file_size(spec_.data_source),
                 fs::file_size(spec_.data_source + "-wal")) +
        16384);
    ::setrlimit(RLIMIT_FSIZE, &limit);
    bool failed = false;
    try {
      Transaction tx(conn);
      for (int i = 0; i < 200; ++i) {
        conn.Execute("INSERT INTO t (v) VALUES (?)", {std::string(2000, 'x')});
      }
      tx.Commit();
    } catch (const DbError&) {
      failed = true;
    }
    limit.rlim_cur = unlimited;
    ::setrlimit(RLIMIT_FSIZE, &limit);
    bool later = false;
    try {
      conn.Execute("INSERT INTO t (v) VALUES ('after')");
      // Two rows means 'before' and 'after': none of the failed transaction's 200 rows stands, and
      // the connection's next write succeeded.
      later = Count(conn, "t") == 2;
    } catch (const DbError&) {
    }
    ::_exit(!failed ? 1 : !later ? 2 : 0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0)
      << "1: the transaction over the limit stood; 2: the next one failed";
  Connection conn = Open();
  EXPECT_EQ(Count(conn, "t"), 2);
  EXPECT_EQ(conn.QueryFirst("PRAGMA integrity_check")->AsText(std::size_t{0}),
            "ok");
}

TEST_F(WalBatchingTest, ALargeTransactionReadsBackWhatItWroteOut) {
  Connection conn = Open();
  // A small cache makes the transaction write pages to the log before its
  // commit and read them again.
  conn.Execute("PRAGMA cache_size = 10");
  conn.Execute("CREATE TABLE t (id INTEGER PRIMARY KEY, v TEXT)");
  {
    Transaction tx(conn);
    for (int i = 0; i < 3000; ++i) {
      conn.Execute("INSERT INTO t (v) VALUES (?)",
                   {std::string(900, static_cast<char>('a' + i % 26))});
    }
    conn.Execute("UPDATE t SET v = 'changed' WHERE id % 7 = 0");
    tx.Commit();
  }
  // The ids 7, 14, … 2996 are multiples of 7, which gives 3000 / 7 rounded down, 428.
  EXPECT_EQ(conn.QueryFirst("SELECT COUNT(*) AS n FROM t WHERE v = 'changed'")
                ->AsInt("n"),
            428);
  EXPECT_EQ(conn.QueryFirst("PRAGMA integrity_check")->AsText(std::size_t{0}),
            "ok");
  (void)conn.Query("PRAGMA wal_checkpoint(TRUNCATE)");
  Connection other = Open();
  EXPECT_EQ(Count(other, "t"), 3000);
  EXPECT_EQ(other.QueryFirst("PRAGMA integrity_check")->AsText(std::size_t{0}),
            "ok");
}

}  // namespace
}  // namespace platform::db
