// gateway_bench: load on a running gateway, printed, never judged.
//   gateway_bench [--host H] [--port P] [--pid PID] [--spawn ZQ-PATH]
//                 [--utf16] [--xml TEXT | --file FILE] [-n N] [-k K]
// Sends N requests one after the other on one connection, then opens K
// connections at once, each sending one request and staying open until all
// are answered. Prints round trips per second, p50/p99 latency and the
// gateway's peak memory (VmHWM of /proc/PID/status). With --spawn the driver
// starts that ZQ in a scratch program folder itself (the request's device
// BENCH registered), with a stand-in back-end of its own that answers every
// gate request at once.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/files/atomic_file.h"
#include "tools/handheld_client.h"
#include "tools/latency_stats.h"
#include "tools/stand_in_gateway.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

struct Options {
  std::string host = "127.0.0.1";
  int port = 7990;
  int pid = 0;
  std::string spawn;
  tools::HandheldEncoding encoding = tools::HandheldEncoding::kAnsi;
  std::string request =
      "<?xml version=\"1.0\" encoding=\"GBK\"?><vorlink UID=\"BENCH\" "
      "cmd=\"login\" "
      "seq=\"1\" dev=\"pda\"><data><a>1001</a><b>1234</b></data></vorlink>";
  int sequential = 2000;
  int concurrent = 500;
};

struct Latencies {
  tools::LatencyStats ms;
  int failures = 0;
  double seconds = 0;
};

void Print(const char* what, const Latencies& run, int count) {
  const double rate =
      run.seconds > 0 ? static_cast<double>(run.ms.count()) / run.seconds : 0;
  std::printf(
      "%s: %d requests, %zu answered, %d failed, %.0f round trips/s, "
      "p50 %.3f ms, p99 %.3f ms\n",
      what, count, run.ms.count(), run.failures, rate, run.ms.Percentile(0.50),
      run.ms.Percentile(0.99));
}

std::string PeakMemory(int pid) {
  const std::optional<long> kb = tools::ProcessMemoryKb(pid, "VmHWM");
  return kb ? " " + std::to_string(*kb) + " kB" : std::string(" unknown");
}

Latencies RunSequential(const Options& options) {
  Latencies run;
  tools::HandheldClient client = tools::HandheldClient::Connect(
      options.host, static_cast<std::uint16_t>(options.port), 5s);
  const Clock::time_point start = Clock::now();
  for (int i = 0; i < options.sequential; ++i) {
    const Clock::time_point sent = Clock::now();
    if (client.Exchange(options.request, options.encoding, 30s)) {
      run.ms.Add(std::chrono::duration<double, std::milli>(Clock::now() - sent)
                     .count());
    } else {
      ++run.failures;
    }
  }
  run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  return run;
}

Latencies RunConcurrent(const Options& options, std::string& peak_while_open) {
  Latencies run;
  std::mutex mutex;
  std::atomic<int> answered{0};
  std::atomic<bool> release{false};
  std::vector<std::thread> threads;
  threads.reserve(static_cast<std::size_t>(options.concurrent));
  const Clock::time_point start = Clock::now();
  std::atomic<int> finished{0};
  for (int i = 0; i < options.concurrent; ++i) {
    threads.emplace_back([&] {
      std::optional<tools::HandheldClient> client;
      std::optional<double> latency;
      try {
        client = tools::HandheldClient::Connect(
            options.host, static_cast<std::uint16_t>(options.port), 30s);
        const Clock::time_point sent = Clock::now();
        if (client->Exchange(options.request, options.encoding, 60s)) {
          latency =
              std::chrono::duration<double, std::milli>(Clock::now() - sent)
                  .count();
        }
      } catch (const std::exception&) {
      }
      {
        const std::lock_guard lock(mutex);
        if (latency) {
          run.ms.Add(*latency);
        } else {
          ++run.failures;
        }
      }
      ++answered;
      ++finished;
      finished.notify_all();
      // Stay open until every connection has had its answer.
      while (!release.load()) release.wait(false);
    });
  }
  for (int done = finished.load(); done < options.concurrent;
       done = finished.load()) {
    finished.wait(done);
  }
  run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  if (options.pid > 0) peak_while_open = PeakMemory(options.pid);
  release = true;
  release.notify_all();
  for (std::thread& thread : threads) thread.join();
  return run;
}

int Usage() {
  std::fprintf(
      stderr,
      "usage: gateway_bench [--host H] [--port P] [--pid PID] [--spawn ZQ]\n"
      "                     [--utf16] [--xml TEXT | --file FILE] [-n N] [-k "
      "K]\n");
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  const std::vector<std::string> args(argv + 1, argv + argc);
  try {
    for (std::size_t i = 0; i < args.size(); ++i) {
      const std::string& arg = args[i];
      const bool has_value = i + 1 < args.size();
      if (arg == "--utf16") {
        options.encoding = tools::HandheldEncoding::kUtf16Le;
      } else if (arg == "--host" && has_value) {
        options.host = args[++i];
      } else if (arg == "--port" && has_value) {
        options.port = std::stoi(args[++i]);
      } else if (arg == "--pid" && has_value) {
        options.pid = std::stoi(args[++i]);
      } else if (arg == "--spawn" && has_value) {
        options.spawn = args[++i];
      } else if (arg == "--xml" && has_value) {
        options.request = args[++i];
      } else if (arg == "--file" && has_value) {
        options.request = platform::files::ReadFile(args[++i]);
      } else if (arg == "-n" && has_value) {
        options.sequential = std::stoi(args[++i]);
      } else if (arg == "-k" && has_value) {
        options.concurrent = std::stoi(args[++i]);
      } else {
        return Usage();
      }
    }

    std::optional<tools::StandInGateway> gateway;
    if (!options.spawn.empty()) {
      // The default request's device; the gateway serves registered ones.
      gateway.emplace(options.spawn,
                      std::vector<tools::RegisteredHandheld>{{1, "BENCH", "1"}});
      options.port = gateway->port();
      options.pid = gateway->pid();
    }

    if (options.sequential > 0)
      Print("sequential", RunSequential(options), options.sequential);
    std::string peak_open;
    if (options.concurrent > 0) {
      Print("concurrent", RunConcurrent(options, peak_open),
            options.concurrent);
      if (!peak_open.empty()) {
        std::printf("gateway peak memory with %d connections open (VmHWM):%s\n",
                    options.concurrent, peak_open.c_str());
      }
    }
    if (options.pid > 0)
      std::printf("gateway peak memory (VmHWM):%s\n",
                  PeakMemory(options.pid).c_str());
    if (gateway)
      std::printf("gate requests answered by the stand-in back-end: %d\n",
                  gateway->backend().answered());
    return 0;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "gateway_bench: %s\n", error.what());
    return 1;
  }
}
