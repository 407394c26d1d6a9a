// The first identified order of a day beside the next ones, at none and at
// 500,000 recorded handheld requests of which a day's share is past its
// window, on SQLite and, with QV_TEST_PG, on PostgreSQL. Prints only.
//
//   first_ms        the day's first order, before any pruning
//   next_ms         the median of the next orders
//   gap_ms          first_ms - next_ms
//   batch_max_ms    the longest of the idle service's prune batches (what an
//                   order arriving during one waits at most)
//   batch_median_ms the median of them
//   batches         how many batches the day's pruning took
//   left            the records left after it
//   one_delete_ms   the whole day's pruning as one statement (rolled back)
//   unindexed_ms    the same without the index on the book time (rolled back)
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "backend/commands/back_end_fixture.h"
#include "backend/gate/request_identity.h"
#include "gate/request_key.h"
#include "gate/request_window.h"
#include "platform/db/insert_row.h"
#include "platform/db/transaction.h"

namespace backend {
namespace {

using platform::db::Backend;
using platform::db::ColumnValue;
using platform::db::DateTime;
using std::chrono::days;

constexpr int kHandSets = 60;
// One day's rows more than the window keeps: the day's first turn has them to
// prune.
constexpr int kDaysOfRows = gate::kIdentityWindowDays + 2;
constexpr int kNextOrders = 9;

// `count` requests of kHandSets handsets over kDaysOfRows days back from
// `now`, in the order and at the times the back-end records them: from 8:00
// to 22:00 of each day.
void FillRecords(platform::db::Connection& conn, DateTime now, int count) {
  const auto midnight = std::chrono::floor<days>(now);
  const int per_day = count / kDaysOfRows;
  platform::db::Transaction transaction(conn);
  std::vector<std::vector<ColumnValue>> rows;
  for (int back = kDaysOfRows - 1; back >= 0; --back) {
    for (int i = 0; i < per_day; ++i) {
      const DateTime booked(midnight - days(back) + std::chrono::hours(8) +
                            std::chrono::milliseconds(
                                std::int64_t{14 * 3600 * 1000} * i / per_day));
      rows.push_back({{"HandSetID", i % kHandSets + 1},
                      {"OrderDay", DayText(DayOf(booked))},
                      {"OrderNumber", std::to_string(i / kHandSets + 1)},
                      {"Command", std::string("DC")},
                      {"Content", std::string(40, 'a' + i % 26)},
                      {"Bill_ID", "B" + std::to_string(i % 9000)},
                      {"Answer", std::string("点菜成功!")},
                      {"BookTime", booked},
                      {"Settling", false}});
      if (rows.size() == 100) {
        platform::db::InsertRows(conn, "H_C_HandSetRequest", rows);
        rows.clear();
      }
    }
  }
  if (!rows.empty()) platform::db::InsertRows(conn, "H_C_HandSetRequest", rows);
  transaction.Commit();
}

double MsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(
             std::chrono::steady_clock::now() - start)
      .count();
}

// The pruning as one statement, rolled back; without the book time's index
// when `unindexed`.
double OneDelete(platform::db::Connection& conn, DateTime now, bool unindexed) {
  platform::db::Transaction transaction(conn);
  if (unindexed) conn.Execute("DROP INDEX IX_H_C_HandSetRequest_1");
  const DateTime before(std::chrono::floor<days>(now) -
                        days(gate::kIdentityWindowDays));
  const auto start = std::chrono::steady_clock::now();
  conn.Execute("DELETE FROM H_C_HandSetRequest WHERE BookTime < ?", {before});
  const double ms = MsSince(start);
  transaction.Rollback();
  return ms;
}

void BM_FirstRequestOfTheDay(benchmark::State& state) {
  const auto backend = static_cast<Backend>(state.range(0));
  const auto f = testing::BackEndFixture::Make(backend);
  if (!f) {
    state.SkipWithError("QV_TEST_PG is not set");
    return;
  }
  platform::db::Connection conn = f->Open();
  const DateTime now = conn.ServerClock();
  FillRecords(conn, now, static_cast<int>(state.range(1)));
  if (backend == Backend::kPostgresql) conn.Execute("ANALYZE");
  const int today = static_cast<int>(static_cast<unsigned>(DayOf(now).day()));
  f->Login("1", "0001", "1234");
  f->OpenTable("1", "A001", 4, "0001");
  std::int64_t number = 1000000;
  const auto order = [&] {
    const std::string key = gate::FormatRequestKey({today, false, ++number});
    const auto start = std::chrono::steady_clock::now();
    const auto answer = testing::BackEndFixture::Text(f->Send(
        testing::OrderRequest("1", "A001", key, {testing::Dish("02101")})));
    const double ms = MsSince(start);
    if (answer.size() < 2 || answer[1] != "点菜成功!") {
      state.SkipWithError("an order was not booked");
    }
    return ms;
  };
  for (auto _ : state) {
    const double one_delete = OneDelete(conn, now, false);
    const double unindexed = OneDelete(conn, now, true);
    // The day before's orders: the statements and the tables' pages warm.
    for (int i = 0; i < 3; ++i) order();
    const double first = order();
    RecordPruner pruner;
    std::vector<double> batches;
    bool more = true;
    while (more) {
      const auto start = std::chrono::steady_clock::now();
      more = pruner.PruneBatch(conn, now);
      batches.push_back(MsSince(start));
    }
    const double batch_max = *std::max_element(batches.begin(), batches.end());
    std::sort(batches.begin(), batches.end());
    std::vector<double> next;
    for (int i = 0; i < kNextOrders; ++i) next.push_back(order());
    std::sort(next.begin(), next.end());
    const double next_ms = next[next.size() / 2];
    state.SetIterationTime(first / 1000);
    state.counters["first_ms"] = first;
    state.counters["next_ms"] = next_ms;
    state.counters["gap_ms"] = first - next_ms;
    state.counters["batch_max_ms"] = batch_max;
    state.counters["batch_median_ms"] = batches[batches.size() / 2];
    state.counters["batches"] = static_cast<double>(batches.size());
    state.counters["one_delete_ms"] = one_delete;
    state.counters["unindexed_ms"] = unindexed;
    state.counters["left"] = static_cast<double>(
        conn.QueryFirst("SELECT COUNT(*) AS n FROM H_C_HandSetRequest")
            ->AsInt("n"));
  }
}

BENCHMARK(BM_FirstRequestOfTheDay)
    ->ArgNames({"backend", "rows"})  // backend 0 SQLite, 1 PostgreSQL
    ->Args({static_cast<int>(Backend::kSqlite), 0})
    ->Args({static_cast<int>(Backend::kSqlite), 500000})
    ->Args({static_cast<int>(Backend::kPostgresql), 0})
    ->Args({static_cast<int>(Backend::kPostgresql), 500000})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace backend
