// Gate round trips per second: T1.TXT written, WM_GATE posted, a back-end on
// another thread reads T1 and writes R1, its WM_GATE wakes the request, R1
// read.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "gateway/server/gate_exchange.h"
#include "platform/files/app_dir.h"
#include "platform/msg/window.h"

namespace {

using namespace std::chrono_literals;
using gateway::server::GateLines;
using platform::text::GbkText;

class NullLog : public gateway::server::GateLog {
 public:
  void WriteLog(std::string_view) override {}
  void WriteDebug(std::string_view, const GateLines&) override {}
};

void BM_GateRoundTrip(benchmark::State& state) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() /
                       ("qv-gate-bench-" + std::to_string(::getpid()));
  fs::create_directories(dir / "TXT");
  // AppDir must point at the temporary folder before the exchange is built, since its constructor
  // looks up TXT there and throws when AppDir is unknown.
  platform::files::ScopedAppDir app_dir(dir);

  platform::msg::Window backend = platform::msg::Window::Create();
  platform::msg::Window gateway = platform::msg::Window::Create();
  NullLog log;
  // Default options lend no window, so the exchange learns of an answer only from AnswerArrived
  // calls made by the main-thread loop below.
  gateway::server::GateExchange exchange(
      {},
      [&](std::uint32_t msg, std::int64_t w, std::int64_t l) {
        return gateway.Post(backend.handle(), msg, w, l);
      },
      log);
  std::atomic<bool> stop{false};
  const fs::path txt = gateway::server::GateFolder();
  std::thread backend_thread([&] {
    // The back-end copies the request's lines, so the answer's first line matches the request's
    // first line.
    while (!stop) {
      const auto message = backend.Wait(100ms);
      if (!message) continue;
      GateLines lines = gateway::server::LoadGateLines(
          gateway::server::GateFileIn(txt, gate::kRequestFile));
      lines.push_back(GbkText("1 登录成功"));
      gateway::server::SaveGateLines(
          gateway::server::GateFileIn(txt, gate::kAnswerFile), lines);
      backend.Post(gateway.handle(), gate::kWmGate, 0, gate::kGateFileReady);
    }
  });
  // Without this loop no answer-ready message reaches the exchange, and each Run would wait out
  // its full time and then throw.
  std::thread main_thread([&] {
    while (!stop) {
      const auto message = gateway.Wait(100ms);
      if (message) exchange.AnswerArrived();
    }
  });

  const GateLines request = {GbkText("DL   012"),
                             GbkText("ZMT0101010 1001 ********")};
  for (auto _ : state) {
    // Nothing calls SetBackendAnswering, so TakeTurn always gives a turn here; that turn is held
    // until Run returns.
    benchmark::DoNotOptimize(
        exchange.Run(*exchange.TakeTurn(), request, "login"));
  }
  state.SetItemsProcessed(state.iterations());
  // Both threads notice the flag within one 100 ms wait, so the joins end.
  stop = true;
  backend_thread.join();
  main_thread.join();
  fs::remove_all(dir);
}
// The work runs on several threads, so the benchmark times wall-clock time rather than this
// thread's CPU time.
BENCHMARK(BM_GateRoundTrip)->UseRealTime()->MinTime(2.0);

}  // namespace
