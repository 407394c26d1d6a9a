// The order benchmark's smoke run against the real suite (the built
// QvHandSet and ZQ), on SQLite and on PostgreSQL (QV_TEST_PG): it ends well,
// every request is answered and none refused, also past the demo's four
// handsets, and its figures stand beside a replay floor whose requests all
// ran again and the gate floor measured in the same run.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/db/pg_test_database.h"
#include "platform/proc/process.h"
#include "tests/build_tree.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string RunToEnd(platform::proc::Process& process) {
  std::string output;
  const auto deadline = std::chrono::steady_clock::now() + 10min;
  while (process.IsRunning() && std::chrono::steady_clock::now() < deadline) {
    output += process.ReadOutput();
    (void)process.WaitFor(50ms);
  }
  return output + process.ReadOutput();
}

class OrderBenchTest : public ::testing::TestWithParam<bool> {};

TEST_P(OrderBenchTest, QuickRunPrintsItsFiguresBesideTheReplayFloor) {
  const bool postgres = GetParam();
  std::vector<std::string> args = {"--quick", "--handhelds", "1,6", "--rounds",
                                   "12"};
  std::optional<platform::db::TestPgDatabase> database;
  if (postgres) {
    const auto server = platform::db::TestPgDatabase::ServerFromEnvironment();
    if (!server) GTEST_SKIP() << "QV_TEST_PG is not set";
    database.emplace(*server);
    args.push_back("--connection");
    args.push_back(database->ado_connection_string());
  }
  platform::proc::StartOptions capture;
  capture.capture_output = true;
  platform::proc::Process bench = platform::proc::Process::Start(
      fs::path(QV_APP_DIR) / "order_bench", args, capture);
  const std::string output = RunToEnd(bench);
  ASSERT_EQ(bench.exit_code(), 0) << output;
  for (const char* wanted :
       {"1 handheld, 10 bills: ", "6 handhelds, ", " | replay p50 ", " + gate ",
        "gate floor: p50 ", "the disk: "}) {
    EXPECT_NE(output.find(wanted), std::string::npos) << wanted << "\n"
                                                      << output;
  }
  for (const char* unwanted :
       {"refused", "failed", "stopped early", "replay: "}) {
    EXPECT_EQ(output.find(unwanted), std::string::npos) << unwanted << "\n"
                                                        << output;
  }
}

INSTANTIATE_TEST_SUITE_P(Databases, OrderBenchTest,
                         ::testing::Values(false, true), [](const auto& info) {
                           return info.param ? "PostgreSQL" : "SQLite";
                         });

}  // namespace
