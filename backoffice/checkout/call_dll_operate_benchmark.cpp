// The checkout dialog as a cashier program opens it: CallDllOperate of the
// built libqvBillPay.so on a host running Qt offscreen, until the modal
// dialog is up with its bill of 10 lines loaded and held; then it is closed.
// On SQLite with 100,000 settled bills in the database. Prints only.
//
// Its floor, measured in the same run: the same call on a database with no
// settled bills. `vs_floor` is the shown time over that floor's.
#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>

#include "backoffice/checkout/checkout_test_bills.h"
#include "backoffice/common/data/demo_database.h"
#include "platform/lib/call_dll_operate.h"
#include "tests/build_tree.h"

namespace backoffice::checkout {
namespace {

using Clock = std::chrono::steady_clock;

constexpr char kBill[] = "24060100001";

QApplication& Host() {
  static int argc = 1;
  static char program[] = "call_dll_operate_benchmark";
  static char* argv[] = {program, nullptr};
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  static QApplication* app = new QApplication(argc, argv);
  return *app;
}

std::unique_ptr<common::testing::DemoDatabase> RestaurantWith(int settled) {
  auto db = common::testing::DemoDatabase::Make(platform::db::Backend::kSqlite);
  platform::db::Connection conn = db->Open();
  testing::InsertSettledHistory(conn, settled);
  testing::TestBill bill = testing::PlainBill(kBill, 10);
  bill.IfBillChecked = false;
  testing::InsertBill(conn, bill);
  return db;
}

// One CallDllOperate on `db`: the time until its dialog was up, or a
// negative duration when no dialog came.
Clock::duration TimeToDialog(CallDllOperateFn call,
                             const common::testing::DemoDatabase& db) {
  Clock::time_point shown{};
  QTimer watcher;
  watcher.setInterval(0);
  QObject::connect(&watcher, &QTimer::timeout, [&] {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal == nullptr || modal->objectName() != "TFrm_PayBill") return;
    if (shown == Clock::time_point{}) shown = Clock::now();
    modal->close();
  });
  watcher.start();
  char* result = nullptr;
  const std::string params = std::string("2;") + kBill + ";";
  const Clock::time_point start = Clock::now();
  call(&result, 0, "", "", "", db.connection_string().c_str(), "9999", "店长",
       0, params.c_str());
  watcher.stop();
  std::free(result);
  return shown == Clock::time_point{} ? Clock::duration(-1) : shown - start;
}

void BM_CallDllOperateToALoadedBill(benchmark::State& state) {
  Host();
  ::setenv("QV_COMPUTER_NAME", "POS1", 1);
  void* library = dlopen(QV_BILLPAY_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    state.SkipWithError(dlerror());
    return;
  }
  const auto call =
      reinterpret_cast<CallDllOperateFn>(dlsym(library, "CallDllOperate"));
  const auto history = RestaurantWith(static_cast<int>(state.range(0)));
  const auto empty = RestaurantWith(0);
  Clock::duration shown_time{};
  Clock::duration floor_time{};
  for (auto _ : state) {
    const Clock::duration shown = TimeToDialog(call, *history);
    state.PauseTiming();
    const Clock::duration floor = TimeToDialog(call, *empty);
    state.ResumeTiming();
    if (shown.count() < 0 || floor.count() < 0) {
      state.SkipWithError("the dialog did not open");
      break;
    }
    shown_time += shown;
    floor_time += floor;
  }
  const double runs =
      static_cast<double>(std::max<std::int64_t>(state.iterations(), 1));
  const auto ms = [runs](Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count() / runs;
  };
  state.counters["shown_ms"] = ms(shown_time);
  state.counters["floor_ms"] = ms(floor_time);
  if (floor_time.count() > 0) {
    state.counters["vs_floor"] =
        std::chrono::duration<double>(shown_time).count() /
        std::chrono::duration<double>(floor_time).count();
  }
  dlclose(library);
}
BENCHMARK(BM_CallDllOperateToALoadedBill)
    ->ArgNames({"settled"})
    ->Arg(100000)
    ->Iterations(20)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
}  // namespace backoffice::checkout
