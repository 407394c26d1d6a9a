/*
 * These tests run a real connection on a temporary database and read the log back line by line.
 * The fixture gives each process its own directory, and TearDown clears the observer so that no
 * later statement writes to a removed log.
 */
#include "backend/service/statement_log.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/core/error.h"
#include "platform/db/connection.h"
#include "platform/db/statement_observer.h"
#include "platform/db/statement_record.h"

namespace backend {
namespace {

namespace fs = std::filesystem;

class StatementLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The pid in the name keeps concurrent test processes apart. remove_all clears anything left
    // by an earlier run.
    dir_ = fs::temp_directory_path() /
           ("qv-statement-log-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override {
    platform::db::SetStatementObserver({});
    fs::remove_all(dir_);
  }

  std::vector<std::string> Lines(const fs::path& file) {
    std::ifstream in(file);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  fs::path dir_;
};

// A log that was there (readable by others) is added to and becomes the
// user's alone; the statements land in it with their values, ready to run
// again.
TEST_F(StatementLogTest, AppendsEachStatementWithItsValuesToAPrivateFile) {
  const fs::path log = dir_ / "statements.log";
  { std::ofstream(log) << "earlier\n"; }
  // The file is 0644 beforehand, so the 0600 check below shows StartStatementLog narrowing an
  // existing file.
  fs::permissions(log, fs::perms::owner_read | fs::perms::owner_write |
                           fs::perms::group_read | fs::perms::others_read);
  StartStatementLog(log);
  platform::db::ConnectionSpec spec;
  spec.data_source = (dir_ / "test.db").string();
  {
    platform::db::Connection conn = platform::db::Connection::Open(spec);
    conn.Execute("CREATE TABLE t (a INTEGER, b VARCHAR(20))");
    conn.Execute("INSERT INTO t (a, b) VALUES (?, ?)", {7, "宫保\t鸡丁"});
  }
  // The observer is detached before the log is read, so nothing else is appended during the
  // checks.
  platform::db::SetStatementObserver({});

  struct stat st {};
  ASSERT_EQ(::stat(log.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600);
  const std::vector<std::string> lines = Lines(log);
  // This is GE rather than EQ because Open may run statements of its own besides CREATE and
  // INSERT.
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines.front(), "earlier");
  // The insert is the last record. Parsing it back with a tab and Chinese text shows that the
  // record keeps such values exactly.
  const auto insert = platform::db::ParseStatementRecord(lines.back());
  ASSERT_TRUE(insert);
  EXPECT_EQ(insert->sql, "INSERT INTO t (a, b) VALUES (?, ?)");
  ASSERT_EQ(insert->params.positional().size(), 2u);
  EXPECT_EQ(insert->params.positional()[0].variant(),
            platform::db::Value(7).variant());
  EXPECT_EQ(insert->params.positional()[1].variant(),
            platform::db::Value("宫保\t鸡丁").variant());
}

// A gate request's statements go out in one append when its batch ends; a
// batch inside it changes nothing, and a thread without one writes at once.
TEST_F(StatementLogTest, ABatchWritesItsStatementsWhenItEnds) {
  const fs::path log = dir_ / "statements.log";
  StartStatementLog(log);
  platform::db::ConnectionSpec spec;
  spec.data_source = (dir_ / "test.db").string();
  platform::db::Connection conn = platform::db::Connection::Open(spec);
  conn.Execute("CREATE TABLE t (a INTEGER)");
  // `before` counts every line written unbatched so far, including the CREATE.
  const std::size_t before = Lines(log).size();
  ASSERT_GE(before, 1u);
  {
    const StatementLogBatch request;
    conn.Execute("INSERT INTO t (a) VALUES (?)", {1});
    {
      const StatementLogBatch inner;
      conn.Execute("INSERT INTO t (a) VALUES (?)", {2});
    }
    // Nothing is written yet, even though the inner batch has ended, because only the outer batch
    // writes.
    EXPECT_EQ(Lines(log).size(), before);
    conn.Execute("INSERT INTO t (a) VALUES (?)", {3});
  }
  const std::vector<std::string> lines = Lines(log);
  // Exactly three more lines arrive, in the order they ran: 1, 2, 3.
  ASSERT_EQ(lines.size(), before + 3);
  for (std::size_t k = 0; k < 3; ++k) {
    const auto insert = platform::db::ParseStatementRecord(lines[before + k]);
    ASSERT_TRUE(insert);
    EXPECT_EQ(insert->params.positional()[0].variant(),
              platform::db::Value(static_cast<int>(k + 1)).variant());
  }
  // With no batch open, a statement appears in the file at once.
  conn.Execute("INSERT INTO t (a) VALUES (?)", {4});
  EXPECT_EQ(Lines(log).size(), before + 4);
}

TEST_F(StatementLogTest, RefusesALinkAndAFolder) {
  fs::create_directories(dir_ / "folder");
  { std::ofstream(dir_ / "target") << ""; }
  // The link points to an existing regular file, so only O_NOFOLLOW refuses it. The folder is
  // refused because it cannot be opened for writing.
  fs::create_symlink(dir_ / "target", dir_ / "link");
  for (const char* name : {"link", "folder"}) {
    EXPECT_THROW(StartStatementLog(dir_ / name), platform::core::IoError)
        << name;
  }
}

}  // namespace
}  // namespace backend
