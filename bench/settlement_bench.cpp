// The road of a handheld's checkout through the two libraries: the headless
// total (CollectedBills) and the headless settlement (PayedBills) of bills of
// 10 lines, on SQLite and, with QV_TEST_PG, on PostgreSQL: settlements per
// second on an empty day and with many settled bills already in the
// database. The hand-over files are written outside the timing. Prints only.
//
// Its floor, measured in the same run: the statements that total and settle
// ran for one bill, recorded, replayed for another bill as one durable
// transaction on one connection kept open. `vs_floor` is total + settle per
// bill over that floor.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "backoffice/checkout/checkout_test_bills.h"
#include "backoffice/checkout/payed_bills.h"
#include "backoffice/common/data/demo_database.h"
#include "backoffice/summary/collected_bills.h"
#include "platform/db/statement_observer.h"
#include "platform/db/transaction.h"
#include "platform/files/atomic_file.h"

namespace backoffice::checkout {
namespace {

using platform::db::Backend;

constexpr int kSettlements = 300;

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

// One statement the libraries ran, with its values.
struct RecordedStatement {
  std::string sql;
  platform::db::Params params;
};

// `params` with every text value `from` replaced by `to`.
platform::db::Params WithBill(const platform::db::Params& params,
                              const std::string& from, const std::string& to) {
  const auto swap = [&](const platform::db::Value& value) {
    const auto* text = std::get_if<std::string>(&value.variant());
    return text != nullptr && *text == from ? platform::db::Value(to) : value;
  };
  platform::db::Params out;
  for (const auto& value : params.positional()) out.Add(swap(value));
  for (const auto& named : params.named())
    out.Set(named.name, swap(named.value));
  return out;
}

// The statements of `record` for bill `from`, run for bill `to` in one
// transaction.
void Replay(platform::db::Connection& conn,
            const std::vector<RecordedStatement>& record,
            const std::string& from, const std::string& to) {
  platform::db::Transaction transaction(conn);
  for (const RecordedStatement& statement : record) {
    conn.Query(statement.sql, WithBill(statement.params, from, to));
  }
  transaction.Commit();
}

// The bills of the run: "B0"... timed through the libraries, "F0"... for
// the floor's replays, "W0" and "W1" before the timing (the first bill of
// the day also starts the day's serial; the second is recorded).
void InsertOpenBills(platform::db::Connection& conn, const std::string& prefix,
                     int count) {
  platform::db::Transaction transaction(conn);
  for (int i = 0; i < count; ++i) {
    testing::TestBill bill = testing::PlainBill(prefix + std::to_string(i), 10);
    bill.IfBillChecked = false;  // the total comes first
    bill.ActualPay = {};
    testing::InsertBill(conn, bill);
  }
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
    testing::InsertSettledHistory(conn, history);
    // Totals to the fen, so that the hand-over's amount is the lines' sum.
    conn.Execute("UPDATE H_S_CheckPrecision SET PrecisionNum = 7");
    InsertOpenBills(conn, "B", kSettlements);
    InsertOpenBills(conn, "F", kSettlements);
    InsertOpenBills(conn, "W", 2);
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
  const auto checkout = [&](const std::string& bill_id) {
    call.BillID = bill_id;
    collect.BillID = bill_id;
    const summary::CollectOutcome total = summary::CollectHeadless(collect);
    if (!total.ok) return total.Msg;
    const SettleOutcome outcome = SettleHeadless(call);
    if (!outcome.ok) return outcome.Msg;
    return std::string();
  };

  // The floor's statements: those of one bill's total and settlement.
  std::vector<RecordedStatement> record;
  std::string failed;
  for (const char* bill_id : {"W0", "W1"}) {
    WriteCollectIni(db->dir(), bill_id);
    testing::WritePayBillIni(db->dir(), bill_id, "134.25", lines);
    if (std::string(bill_id) == "W1") {
      platform::db::SetStatementObserver(
          [&record](Backend, std::string_view sql,
                    const platform::db::Params& params) {
            record.push_back({std::string(sql), params});
          });
    }
    failed = checkout(bill_id);
    platform::db::SetStatementObserver({});
    if (!failed.empty()) break;
  }
  if (!failed.empty()) {
    state.SkipWithError(failed.c_str());
    return;
  }
  platform::db::Connection floor_conn = db->Open();

  int next = 0;
  std::chrono::steady_clock::duration total_time{};
  std::chrono::steady_clock::duration settle_time{};
  std::chrono::steady_clock::duration floor_time{};
  for (auto _ : state) {
    state.PauseTiming();
    const int i = next++;
    call.BillID = BenchBillId(i);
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
    const auto settled = std::chrono::steady_clock::now();
    total_time += totalled - start;
    settle_time += settled - totalled;
    state.PauseTiming();
    const auto replay_start = std::chrono::steady_clock::now();
    Replay(floor_conn, record, "W1", "F" + std::to_string(i));
    floor_time += std::chrono::steady_clock::now() - replay_start;
    state.ResumeTiming();
  }
  // The two steps apart, in milliseconds per bill.
  const auto per_bill_ms = [&state](std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count() /
           static_cast<double>(std::max<std::int64_t>(state.iterations(), 1));
  };
  state.counters["total_ms"] = per_bill_ms(total_time);
  state.counters["settle_ms"] = per_bill_ms(settle_time);
  state.counters["floor_ms"] = per_bill_ms(floor_time);
  state.counters["statements"] = static_cast<double>(record.size());
  if (floor_time.count() > 0) {
    state.counters["vs_floor"] =
        std::chrono::duration<double>(total_time + settle_time).count() /
        std::chrono::duration<double>(floor_time).count();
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
