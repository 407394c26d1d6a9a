/*
 * Runs LoadCounterInfo against a demo database on SQLite and PostgreSQL to show that counter names
 * match the same way on both.
 */
#include "backoffice/common/data/counter_info.h"

#include <gtest/gtest.h>

#include "backoffice/common/data/demo_database.h"

namespace backoffice::common {
namespace {

using platform::db::Backend;
using testing::DemoDatabase;

class CounterInfoTest : public ::testing::TestWithParam<Backend> {
 protected:
  void SetUp() override {
    db_ = DemoDatabase::Make(GetParam());
    // When Make returns null, which the skip message ties to QV_TEST_PG being unset, the case is
    // skipped rather than failed.
    if (!db_) GTEST_SKIP() << "QV_TEST_PG is not set";
  }
  std::unique_ptr<DemoDatabase> db_;
};

// Counters are found by the computer's name as a Windows site names it: a
// Chinese name exactly, ASCII letters in any case, on every database.
TEST_P(CounterInfoTest, FindsTheCounterByNameWithoutAsciiCase) {
  platform::db::Connection conn = db_->Open();
  // Counter 1 is renamed to a Chinese name, so non-ASCII bytes are compared exactly.
  conn.Execute(
      "UPDATE H_S_CounterComputer SET Computer_Name = '收银一' "
      "WHERE Computer_ID = 1");
  const struct {
    int id;
    const char* name;
  } added[] = {{3, "vm"}, {4, "VM2"}, {5, "Vm2"}, {6, "前台A"}};
  for (const auto& counter : added) {
    conn.Execute(
        "INSERT INTO H_S_CounterComputer (Computer_ID, Computer_Name, "
        "Computer_IP, ShareCounter, PrinterType, PayBillMode) "
        "VALUES (?, ?, '127.0.0.1', 0, 1, ?)",
        {counter.id, std::string(counter.name), counter.id});
  }
  struct Case {
    const char* why;
    const char* computer;
    int counter;  // 0: none
  };
  const Case cases[] = {
      {"a Chinese name", "收银一", 1},
      {"upper case against lower case", "VM", 3},
      {"the exact name", "vm", 3},
      {"the exact name before an earlier one in another case", "Vm2", 5},
      {"the first in another case", "vM2", 4},
      {"ASCII case beside Chinese", "前台a", 6},
      {"a part of a name is no name", "收银", 0},
      {"full-width letters are other letters", "ＶＭ", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const CounterInfo info = LoadCounterInfo(conn, c.computer);
    EXPECT_EQ(info.known_counter, c.counter != 0);
    EXPECT_EQ(info.CounterID, c.counter);
    // Added counters expect PayBillMode equal to their id; counter 1 and a miss expect 0.
    EXPECT_EQ(info.PayBillMode, c.counter > 2 ? c.counter : 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Backends, CounterInfoTest,
                         ::testing::Values(Backend::kSqlite,
                                           Backend::kPostgresql),
                         [](const auto& info) {
                           // Suite names come from BackendName, so each instantiation is labelled
                           // by its database.
                           return testing::BackendName(info.param);
                         });

}  // namespace
}  // namespace backoffice::common
