// The road of a handheld's checkout through the two libraries: the headless
// total (CollectedBills) and the headless settlement (PayedBills) of bills of
// 10 lines, on SQLite and, with QV_TEST_PG, on PostgreSQL: settlements per
// second on an empty day and with many settled bills already in the
// database. The hand-over files are written outside the timing. Prints only.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>

#include "backoffice/checkout/checkout_test_bills.h"
#include "backoffice/checkout/payed_bills.h"
#include "backoffice/common/data/demo_database.h"
#include "backoffice/summary/collected_bills.h"
#include "platform/db/transaction.h"
#include "platform/files/atomic_file.h"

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

// "B" and the number (appended, not added: GCC 12 warns about "B" + text).
std::string BenchBillId(int i) {
  std::string id = "B";
  id += std::to_string(i);
  return id;
}

// What the back-end writes into Collect.ini for a plain total (the keys left
// out read as no card, discount or service).
void WriteCollectIni(const std::filesystem::path& app_dir,
                     const std::string& bill_id) {
  std::filesystem::create_directories(app_dir / "OptFile");
  platform::files::WriteFileAtomically(
      app_dir / "OptFile" / "Collect.ini",
      "[Collection]\r\nbillid=" + bill_id + "\r\ntableid=A001\r\n");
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
    // Totals to the fen, so that the hand-over's amount is the lines' sum.
    conn.Execute("UPDATE H_S_CheckPrecision SET PrecisionNum = 7");
    platform::db::Transaction transaction(conn);
    for (int i = 0; i < kSettlements; ++i) {
      testing::TestBill bill = testing::PlainBill(BenchBillId(i), 10);
      bill.IfBillChecked = false;  // the total comes first
      bill.ActualPay = {};
      testing::InsertBill(conn, bill);
    }
    transaction.Commit();
  }
  summary::HeadlessCollectCall collect;
  collect.TableID = "A001";
  collect.ConnStr = db->connection_string();
  collect.AppDir = db->dir();
  collect.LocalComputer = "POS1";
  HeadlessCall call;
  call.TableID = "A001";
  call.ConnStr = db->connection_string();
  call.AppDir = db->dir();
  call.LocalComputer = "POS1";
  const std::vector<testing::IniPayLine> lines = {
      {"4", "微信", "100"}, {"9", "支付宝", "30"}, {"0", "现金", "4.25"}};
  int next = 0;
  std::chrono::steady_clock::duration total_time{};
  std::chrono::steady_clock::duration settle_time{};
  for (auto _ : state) {
    state.PauseTiming();
    call.BillID = BenchBillId(next++);
    collect.BillID = call.BillID;
    WriteCollectIni(db->dir(), call.BillID);
    testing::WritePayBillIni(db->dir(), call.BillID, "134.25", lines);
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    const summary::CollectOutcome total = summary::CollectHeadless(collect);
    if (!total.ok) {
      state.SkipWithError(total.Msg.c_str());
      break;
    }
    const auto totalled = std::chrono::steady_clock::now();
    const SettleOutcome outcome = SettleHeadless(call);
    if (!outcome.ok) {
      state.SkipWithError(outcome.Msg.c_str());
      break;
    }
    total_time += totalled - start;
    settle_time += std::chrono::steady_clock::now() - totalled;
  }
  // The two steps apart, in milliseconds per bill.
  const auto per_bill_ms = [&state](std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count() /
           static_cast<double>(std::max<std::int64_t>(state.iterations(), 1));
  };
  state.counters["total_ms"] = per_bill_ms(total_time);
  state.counters["settle_ms"] = per_bill_ms(settle_time);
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
