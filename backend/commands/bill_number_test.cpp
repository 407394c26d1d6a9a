/*
 * Tests bill number drawing. BillNumberText joins a date as yymmdd and a counter padded to five
 * digits. NewBillID draws the next counter of a day from that day's H_S_MaxIDRule row inside the
 * caller's transaction, so a rollback gives the number back. It skips numbers already present in
 * H_C_BillInfo. The Postgresql test holds one drawer's transaction open and checks that the next
 * drawer waits on a table lock rather than taking the same number.
 */
#include "backend/commands/bill_number.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <set>
#include <thread>

#include "backoffice/common/data/demo_database.h"
#include "platform/db/transaction.h"

namespace backend {
namespace {

using platform::db::Backend;
using platform::db::Connection;
using platform::db::MakeDateTime;
using platform::db::Transaction;

TEST(BillNumberTextTest, PadsTheCounterToFiveDigits) {
  const auto day = *MakeDateTime(2026, 3, 7, 23, 59, 59);
  // 2026-03-07 gives "260307"; counter 1 padded to five digits gives "00001".
  EXPECT_EQ(BillNumberText(day, 1), "26030700001");
  EXPECT_EQ(BillNumberText(day, 99999), "26030799999");
  // A counter past five digits is not cut, so the number grows to twelve characters.
  EXPECT_EQ(BillNumberText(day, 100000), "260307100000");  // written in full
}

TEST(NewBillIDTest, StartsADayAndSkipsNumbersInUse) {
  const auto db =
      backoffice::common::testing::DemoDatabase::Make(Backend::kSqlite);
  Connection conn = db->Open();
  const auto day = *MakeDateTime(2026, 3, 7, 12, 0, 0);
  {
    Transaction tx(conn);
    // The day has no H_S_MaxIDRule row yet, so the draw starts at 1 and creates the row, which the
    // commit keeps.
    EXPECT_EQ(NewBillID(conn, day), "26030700001");
    tx.Commit();
  }
  auto rule = conn.QueryFirst(
      "SELECT * FROM H_S_MaxIDRule WHERE CurDate = '2026-03-07' AND "
      "ProName = 'BillID'");
  ASSERT_TRUE(rule);
  // BillID holds the day's counter and Code the full number last drawn.
  EXPECT_EQ(rule->AsInt("BillID"), 1);
  EXPECT_EQ(rule->AsText("Code"), "26030700001");

  // Bills 2 and 3 were made elsewhere: the counter moves past them.
  conn.Execute(
      "INSERT INTO H_C_BillInfo (Bill_ID, CurrentStatus) VALUES "
      "('26030700002', 1), ('26030700003', 0)");
  {
    Transaction tx(conn);
    // The counter stood at 1, but 2 and 3 already exist in H_C_BillInfo, whatever their status, so
    // the draw moves on to 4 and stores it.
    EXPECT_EQ(NewBillID(conn, day), "26030700004");
    tx.Commit();
  }
  rule = conn.QueryFirst(
      "SELECT * FROM H_S_MaxIDRule WHERE CurDate = '2026-03-07'");
  EXPECT_EQ(rule->AsInt("BillID"), 4);
  EXPECT_EQ(rule->AsText("Code"), "26030700004");
  // A number drawn in a transaction that rolls back is given again.
  {
    Transaction tx(conn);
    // This transaction ends without Commit, so the counter stays at 4 and the next draw yields 5
    // again.
    EXPECT_EQ(NewBillID(conn, day), "26030700005");
  }
  Transaction tx(conn);
  // The reads below run on this same connection while this last transaction is still open.
  EXPECT_EQ(NewBillID(conn, day), "26030700005");
  // The earlier day's row is left alone.
  EXPECT_EQ(conn.QueryFirst("SELECT BillID FROM H_S_MaxIDRule WHERE "
                            "CurDate = '2024-01-01'")
                ->AsInt("BillID"),
            3);
}

// Drawing without an open Transaction throws DbError instead of taking a number.
TEST(NewBillIDTest, RefusesToDrawOutsideATransaction) {
  const auto db =
      backoffice::common::testing::DemoDatabase::Make(Backend::kSqlite);
  Connection conn = db->Open();
  EXPECT_THROW(NewBillID(conn, *MakeDateTime(2026, 3, 7)),
               platform::db::DbError);
}

// Two connections drawing at once: the second waits for the first one's
// lock and gets the next number.
TEST(NewBillIDTest, TwoConnectionsNeverDrawTheSameNumberOnPostgresql) {
  const auto db =
      backoffice::common::testing::DemoDatabase::Make(Backend::kPostgresql);
  // Make returns null when no Postgresql server is configured.
  if (!db) GTEST_SKIP() << "QV_TEST_PG is not set";
  const auto day = *MakeDateTime(2026, 3, 7, 12, 0, 0);
  Connection first = db->Open();
  Connection second = db->Open();
  // A third connection outside both transactions, used only to read pg_locks.
  Connection watcher = db->Open();

  Transaction first_tx(first);
  // first_tx stays open, so the lock NewBillID takes is held until the commit further down.
  const std::string first_number = NewBillID(first, day);
  first.Execute("INSERT INTO H_C_BillInfo (Bill_ID) VALUES (?)",
                {first_number});

  std::string second_number;
  std::string second_error;
  // The second drawer runs in its own thread because its draw blocks until first commits; its
  // result and error text are kept for checks after join.
  std::thread other([&] {
    try {
      Transaction tx(second);
      second_number = NewBillID(second, day);
      second.Execute("INSERT INTO H_C_BillInfo (Bill_ID) VALUES (?)",
                     {second_number});
      tx.Commit();
    } catch (const std::exception& error) {
      second_error = error.what();
    }
  });
  // Commit only once the second connection waits for the lock.
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::minutes(1);
  bool waiting = false;
  // Polls for an ungranted relation lock in this database, giving up after one minute.
  while (!waiting && std::chrono::steady_clock::now() < deadline) {
    // A wait for a table lock of this test's database.
    waiting = watcher
                  .QueryFirst(
                      "SELECT COUNT(*) AS n FROM pg_locks WHERE NOT granted "
                      "AND locktype = 'relation' AND database = (SELECT oid "
                      "FROM pg_database WHERE datname = current_database())")
                  ->AsInt("n") > 0;
    std::this_thread::yield();
  }
  // A false here means first committed before second ever blocked, and the ordering check below
  // proves nothing.
  EXPECT_TRUE(waiting);
  first_tx.Commit();
  other.join();
  EXPECT_EQ(second_error, "");
  EXPECT_EQ(first_number, "26030700001");
  EXPECT_EQ(second_number, "26030700002");

  // Many at once: every number once.
  std::vector<std::thread> threads;
  // Eight drawers, each on its own connection and transaction; a slot holds the error text if that
  // drawer failed.
  std::vector<std::string> numbers(8);
  for (std::size_t i = 0; i < numbers.size(); ++i) {
    threads.emplace_back([&, i] {
      try {
        Connection conn = db->Open();
        Transaction tx(conn);
        numbers[i] = NewBillID(conn, day);
        conn.Execute("INSERT INTO H_C_BillInfo (Bill_ID) VALUES (?)",
                     {numbers[i]});
        tx.Commit();
      } catch (const std::exception& error) {
        numbers[i] = error.what();
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(std::set<std::string>(numbers.begin(), numbers.end()).size(),
            numbers.size());
  // Two numbers drawn above plus eight here leave the day's counter at 10.
  EXPECT_EQ(watcher
                .QueryFirst("SELECT BillID FROM H_S_MaxIDRule WHERE CurDate "
                            "= '2026-03-07'")
                ->AsInt("BillID"),
            10);
}

}  // namespace
}  // namespace backend
