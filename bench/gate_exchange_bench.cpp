// The gate exchange beside its floor, in one run: round trips of
// GateExchange (T1.TXT written, WM_GATE posted, the back-end's message taken
// on the lent window, R1.TXT read) and of the floor's bare steps
// (tools/gate_floor.h), turn about in chunks, against one back-end in a
// process of its own; with the thread hand-offs (waits of this process's
// threads) per round trip of each.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "gateway/server/gate_exchange.h"
#include "platform/files/app_dir.h"
#include "platform/msg/window.h"
#include "tools/gate_floor.h"
#include "tools/process_figures.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using gateway::server::GateLines;
using platform::text::GbkText;

class NullLog : public gateway::server::GateLog {
 public:
  void WriteLog(std::string_view) override {}
  void WriteDebug(std::string_view, const GateLines&) override {}
};

void BM_GateExchangeBesideFloor(benchmark::State& state) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() /
                       ("qv-gate-bench-" + std::to_string(::getpid()));
  fs::create_directories(dir / "TXT");
  platform::files::ScopedAppDir app_dir(dir);
  // Forked while this process has one thread.
  const tools::GateFloorBackendProcess backend(dir / "TXT");

  platform::msg::Window gateway = platform::msg::Window::Create();
  NullLog log;
  gateway::server::GateOptions options;
  options.window = &gateway;  // as ZQ waits
  gateway::server::GateExchange exchange(
      options,
      [&](std::uint32_t msg, std::int64_t w, std::int64_t l) {
        return gateway.Post(backend.handle(), msg, w, l);
      },
      log);
  // The main thread's loop, as ZQ runs it beside the exchange.
  std::atomic<bool> stop{false};
  std::thread main_loop([&] {
    while (!stop) {
      const auto message = gateway.Wait(100ms);
      if (message && message->msg == gate::kWmGate &&
          message->lparam != gate::kGateReverse &&
          message->lparam != gate::kGateEcho10) {
        exchange.AnswerArrived();
      }
    }
  });
  tools::GateFloorGateway floor(dir / "TXT", backend.handle());

  const GateLines request = {GbkText("DL   012"),
                             GbkText("ZMT0101010 1001 ********")};
  constexpr int kChunk = 50;
  const int pid = ::getpid();
  double exchange_seconds = 0;
  double floor_seconds = 0;
  std::uint64_t exchange_waits = 0;
  std::uint64_t floor_waits = 0;
  std::int64_t trips = 0;
  for (auto _ : state) {
    const std::uint64_t waits_start = tools::ProcessWaits(pid);
    const Clock::time_point start = Clock::now();
    for (int i = 0; i < kChunk; ++i) {
      benchmark::DoNotOptimize(
          exchange.Run(*exchange.TakeTurn(), request, "login"));
    }
    const Clock::time_point middle = Clock::now();
    const std::uint64_t waits_middle = tools::ProcessWaits(pid);
    for (int i = 0; i < kChunk; ++i) {
      benchmark::DoNotOptimize(floor.RoundTrip(request, 30s));
    }
    const Clock::time_point end = Clock::now();
    const std::uint64_t waits_end = tools::ProcessWaits(pid);
    const double exchange_chunk =
        std::chrono::duration<double>(middle - start).count();
    state.SetIterationTime(exchange_chunk / kChunk);
    exchange_seconds += exchange_chunk;
    floor_seconds += std::chrono::duration<double>(end - middle).count();
    exchange_waits += waits_middle - waits_start;
    floor_waits += waits_end - waits_middle;
    trips += kChunk;
  }
  const double exchange_rate = trips / exchange_seconds;
  const double floor_rate = trips / floor_seconds;
  state.counters["round_trips_per_s"] = exchange_rate;
  state.counters["floor_round_trips_per_s"] = floor_rate;
  state.counters["share_of_floor"] = exchange_rate / floor_rate;
  state.counters["handoffs_per_trip"] =
      static_cast<double>(exchange_waits) / static_cast<double>(trips);
  state.counters["floor_handoffs_per_trip"] =
      static_cast<double>(floor_waits) / static_cast<double>(trips);
  stop = true;
  gateway.Wake();
  main_loop.join();
  exchange.Cancel();
  fs::remove_all(dir);
}
BENCHMARK(BM_GateExchangeBesideFloor)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(400);

}  // namespace
