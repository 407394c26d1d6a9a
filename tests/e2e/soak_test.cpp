// Short runs of the soak driver qv_soak against the real suite: ten
// handhelds for about 30 s with three kill -9's of the back-end or the
// gateway, on SQLite and on PostgreSQL; its checker must find the database
// and the printer folder in order.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/db/pg_test_database.h"
#include "tests/e2e/running_program.h"
#include "tests/e2e/suite_app_dir.h"

namespace e2e {
namespace {

using namespace std::chrono_literals;

class SoakTest : public testing::Test {
 protected:
  void Soak(std::vector<std::string> more) {
    if (!SuiteAppDir::HasBuiltProgram("qv_soak") ||
        !SuiteAppDir::HasBuiltProgram("ZQ")) {
      GTEST_SKIP() << "qv_soak or ZQ is not built in " << BuiltAppDir();
    }
    SuiteAppDir scratch;  // a window folder of its own
    std::vector<std::string> args = {
        "--handhelds", "10", "--seconds", "30",
        "--kill",      "3",  "--bin",     BuiltAppDir().string()};
    args.insert(args.end(), more.begin(), more.end());
    RunningProgram soak(BuiltAppDir() / "qv_soak", args, scratch.path());
    const std::optional<int> status = soak.WaitForExit(240s);
    std::printf("%s", soak.output().c_str());
    EXPECT_EQ(status, 0) << soak.output();
  }
};

TEST_F(SoakTest, OrdersStayWholeThroughKillsOnSqlite) { Soak({}); }

TEST_F(SoakTest, OrdersStayWholeThroughKillsOnPostgresql) {
  const auto server = platform::db::TestPgDatabase::ServerFromEnvironment();
  if (!server) GTEST_SKIP() << "QV_TEST_PG is not set";
  platform::db::TestPgDatabase database(*server);
  Soak({"--connection", database.ado_connection_string()});
}

}  // namespace
}  // namespace e2e
