// The headless settlement (PayedBills) of bills of 10 lines, on SQLite and,
// with QV_TEST_PG, on PostgreSQL: settlements per second on an empty day and
// with many settled bills already in the database. Prints only.
#include <benchmark/benchmark.h>

#include <string>

#include "backoffice/checkout/checkout_test_bills.h"
#include "backoffice/checkout/payed_bills.h"
#include "backoffice/common/demo_database.h"
#include "platform/db/transaction.h"

namespace backoffice::checkout {
namespace {

using platform::db::Backend;

constexpr int kSettlements = 300;

// "H" and ten digits of the number `i` as the backend writes it.
std::string BillIdOf(Backend backend, const std::string& i) {
  return backend == Backend::kPostgresql
             ? "'H' || lpad(CAST(" + i + " AS text), 10, '0')"
             : "printf('H%010d', " + i + ")";
}

// `bills` settled bills of 10 lines and 3 payments each, written by a few
// set-based statements.
void BuildHistory(platform::db::Connection& conn, int bills) {
  if (bills == 0) return;
  const Backend backend = conn.backend();
  const std::string numbers =
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL "
      "SELECT i + 1 FROM n WHERE i < ";
  platform::db::Transaction transaction(conn);
  conn.Execute(
      "INSERT INTO H_C_BillInfo (Bill_ID, Bill_Guidcode, Table_ID, Hall_ID, "
      "CurrentStatus, IfBillChecked, Lsh, ActualPay, DisCountRate, "
      "PayBillComputer_ID) " +
      numbers + std::to_string(bills) + ") SELECT " + BillIdOf(backend, "i") +
      ", '{history}', 'A001', 1, 1, 1, i, 134.25, 100, 1 FROM n");
  conn.Execute(
      "INSERT INTO H_C_BillDetail (Bill_ID, Dish_OrderID, Dish_ID, Dish_Name, "
      "Dish_Amount, Dish_Price, Dish_OriginalPrice, Dish_SubTotal, "
      "Dish_ActualPay, Dish_Discount) " +
      numbers + std::to_string(bills * 10) + ") SELECT " +
      BillIdOf(backend, "(i - 1) / 10 + 1") +
      ", (i - 1) % 10 + 1, '01101', '拍黄瓜', 1, 12.5, 12.5, 12.5, 12.5, 100 "
      "FROM n");
  conn.Execute(
      "INSERT INTO H_C_BillPayment (Bill_ID, PayMode, PayModeName, PayAmount, "
      "IndexID, Waiter_ID) " +
      numbers + std::to_string(bills * 3) + ") SELECT " +
      BillIdOf(backend, "(i - 1) / 3 + 1") +
      ", 4, '微信', 44.75, (i - 1) % 3 + 1, '998' FROM n");
  transaction.Commit();
}

void BM_HeadlessSettle(benchmark::State& state) {
  const Backend backend =
      state.range(0) == 0 ? Backend::kSqlite : Backend::kPostgresql;
  const int history = static_cast<int>(state.range(1));
  const auto db = common::testing::DemoDatabase::Make(backend);
  if (!db) {
    state.SkipWithError("QV_TEST_PG is not set");
    return;
  }
  {
    platform::db::Connection conn = db->Open();
    BuildHistory(conn, history);
    platform::db::Transaction transaction(conn);
    for (int i = 0; i < kSettlements; ++i) {
      testing::InsertBill(conn,
                          testing::PlainBill("B" + std::to_string(i), 10));
    }
    transaction.Commit();
  }
  HeadlessCall call;
  call.TableID = "A001";
  call.ConnStr = db->connection_string();
  call.AppDir = db->dir();
  call.LocalComputer = "POS1";
  const std::vector<testing::IniPayLine> lines = {
      {"4", "微信", "100"}, {"9", "支付宝", "30"}, {"1", "现金", "4.25"}};
  int next = 0;
  for (auto _ : state) {
    state.PauseTiming();
    call.BillID = "B" + std::to_string(next++);
    testing::WritePayBillIni(db->dir(), call.BillID, "134.25", lines);
    state.ResumeTiming();
    const SettleOutcome outcome = SettleHeadless(call);
    if (!outcome.ok) {
      state.SkipWithError(outcome.Msg.c_str());
      break;
    }
  }
  state.counters["settlements_per_s"] = benchmark::Counter(
      static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// Arguments: backend (0 SQLite, 1 PostgreSQL), settled bills already there.
BENCHMARK(BM_HeadlessSettle)
    ->ArgNames({"pg", "history"})
    ->Args({0, 0})
    ->Args({0, 10000})
    ->Args({0, 100000})
    ->Args({1, 0})
    ->Args({1, 100000})
    ->Iterations(kSettlements)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
}  // namespace backoffice::checkout
