// gateway_bench: load on a running gateway, printed, never judged.
//   gateway_bench [--host H] [--port P] [--pid PID] [--spawn ZQ-PATH]
//                 [--utf16] [--xml TEXT | --file FILE] [-n N] [-k K]
//                 [--site BIN] [--no-floor]
//   gateway_bench --help | -h | --version | -V
// Sends N requests one after the other on one connection, then opens K
// connections at once, each sending one request and staying open until all
// are answered. Prints round trips per second, p50/p99 latency and the
// gateway's peak memory (VmHWM of /proc/PID/status). With --spawn the driver
// starts that ZQ in a scratch program folder itself (the request's device
// BENCH registered), with a stand-in back-end of its own that answers every
// gate request at once. With --site it runs the real suite instead: a scratch
// program folder with the demo restaurant (SQLite) and the device BENCH, and
// QvHandSet from the folder BIN (beside its ZQ and libraries) started in it.
// Beside the gateway it measures the gate floor in the same run, turn about
// in rounds: two processes exchanging T1.TXT/R1.TXT and a datagram as the
// exchange does (tools/gate_floor.h): a process of the driver's own (this
// program again, --floor-gateway) takes the same TCP request, writes T1.TXT,
// posts WM_GATE to a stand-in back-end like the gateway's and waits for its
// message, reads R1.TXT and sends the reply, with no more work than that. It
// prints the gateway's rate as a share of the floor's, and for both the CPU
// and the thread waits (hand-offs) per round trip.

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/files/atomic_file.h"
#include "platform/proc/command_line.h"
#include "platform/proc/process.h"
#include "platform/text/cp936.h"
#include "tools/gate_floor.h"
#include "tools/handheld_client.h"
#include "tools/latency_stats.h"
#include "tools/loopback_port.h"
#include "tools/process_figures.h"
#include "tools/site_folder.h"
#include "tools/stand_in_gateway.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

struct Options {
  std::string host = "127.0.0.1";
  int port = 7990;
  int pid = 0;
  std::string spawn;
  std::string site;  // the folder of the real QvHandSet, ZQ and libraries
  int backend_pid = 0;
  tools::HandheldEncoding encoding = tools::HandheldEncoding::kAnsi;
  // The demo's waiter 0001: the real back-end answers it as the stand-in
  // does, each time.
  std::string request =
      "<?xml version=\"1.0\" encoding=\"GBK\"?><vorlink UID=\"BENCH\" "
      "cmd=\"login\" "
      "seq=\"1\" dev=\"pda\"><data><a>0001</a><b>1234</b></data></vorlink>";
  int sequential = 2000;
  int concurrent = 500;
  bool floor = true;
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

// `count` requests one after the other on `client`, added to `run`.
void RunSequential(const Options& options, tools::HandheldClient& client,
                   int count, Latencies& run) {
  const Clock::time_point start = Clock::now();
  for (int i = 0; i < count; ++i) {
    const Clock::time_point sent = Clock::now();
    if (client.Exchange(options.request, options.encoding, 30s)) {
      run.ms.Add(std::chrono::duration<double, std::milli>(Clock::now() - sent)
                     .count());
    } else {
      ++run.failures;
    }
  }
  run.seconds += std::chrono::duration<double>(Clock::now() - start).count();
}

// The floor's gateway side, in a process of its own (this program with
// --floor-gateway TXT HANDLE): a loopback TCP listener whose port it prints
// ("port N"), and for each request on a connection the gate round trip of
// GateFloorGateway with the stand-in back-end HANDLE, then the reply. Serves
// one connection at a time until it is ended.
int ServeFloorGateway(const std::filesystem::path& txt,
                      platform::msg::WindowHandle backend) {
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (listener < 0 ||
      ::bind(listener, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      ::listen(listener, 4) != 0 ||
      ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) !=
          0) {
    std::fprintf(stderr, "gateway_bench: floor: listen: %s\n",
                 std::strerror(errno));
    return 1;
  }
  std::printf("port %d\n", ntohs(address.sin_port));
  std::fflush(stdout);
  tools::GateFloorGateway gateway(txt, backend);
  const gate::GateLines request = {platform::text::GbkText("DL   BENCH"),
                                   platform::text::GbkText("0001"),
                                   platform::text::GbkText("1234")};
  const std::string_view end = "</vorlink>";
  char buffer[16384];
  for (;;) {
    const int connection = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) return 0;
    std::string pending;
    for (;;) {
      std::size_t at;
      while ((at = pending.find(end)) == std::string::npos) {
        const ssize_t got = ::recv(connection, buffer, sizeof buffer, 0);
        if (got <= 0) break;
        pending.append(buffer, static_cast<std::size_t>(got));
      }
      if (at == std::string::npos) break;
      pending.erase(0, at + end.size());
      const std::optional<gate::GateLines> answer =
          gateway.RoundTrip(request, 30s);
      const std::string first =
          answer && !answer->empty() ? answer->front().bytes() : "";
      const std::string reply =
          "<?xml version=\"1.0\" encoding=\"GBK\"?><vorlink UID=\"BENCH\" "
          "cmd=\"login\" seq=\"1\"><data><a>" +
          first + "</a></data></vorlink>\r\n";
      if (::send(connection, reply.data(), reply.size(), MSG_NOSIGNAL) !=
          static_cast<ssize_t>(reply.size())) {
        break;
      }
    }
    ::close(connection);
  }
}

// The floor: the gateway side's process (ServeFloorGateway) and its stand-in
// back-end, on a gate folder of their own beside the gateway's.
class GateFloor {
 public:
  GateFloor() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "qv-gate-floor-XXXXXX")
            .string();
    if (::mkdtemp(pattern.data()) == nullptr) {
      throw std::runtime_error("gate floor: cannot make a scratch folder");
    }
    folder_ = pattern;
    std::filesystem::create_directories(folder_ / "txt");
    backend_.emplace(folder_ / "txt");
    platform::proc::StartOptions start;
    start.capture_output = true;
    gateway_ = platform::proc::Process::Start(
        std::filesystem::read_symlink("/proc/self/exe"),
        {"--floor-gateway", (folder_ / "txt").string(),
         std::to_string(backend_->handle())},
        start);
    std::string output;
    const Clock::time_point deadline = Clock::now() + 30s;
    while (output.find('\n') == std::string::npos) {
      if (Clock::now() > deadline || !gateway_->IsRunning()) {
        throw std::runtime_error(
            "gate floor: the floor's gateway did not "
            "start: " +
            output);
      }
      output += gateway_->ReadOutput();
      std::this_thread::sleep_for(5ms);
    }
    port_ = static_cast<std::uint16_t>(std::stoi(output.substr(5)));
  }
  ~GateFloor() {
    gateway_.reset();
    backend_.reset();
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }
  GateFloor(const GateFloor&) = delete;
  GateFloor& operator=(const GateFloor&) = delete;

  std::uint16_t port() const { return port_; }
  int pid() const { return gateway_->pid(); }

 private:
  std::filesystem::path folder_;
  std::optional<tools::StandInBackend> backend_;
  std::optional<platform::proc::Process> gateway_;
  std::uint16_t port_ = 0;
};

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

// The real suite in a scratch program folder: the demo restaurant in an
// SQLite file, the request's device BENCH registered, QvHandSet from `bin`
// running, which starts ZQ.
class RealSuite {
 public:
  explicit RealSuite(const std::filesystem::path& bin)
      : folder_(std::filesystem::temp_directory_path(), "qv-gateway-bench",
                Setup(bin), /*keep=*/false) {
    platform::proc::StartOptions start;
    start.working_dir = folder_.dir();
    start.discard_output = true;
    backend_ =
        platform::proc::Process::Start(folder_.dir() / "QvHandSet", {}, start);
    const Clock::time_point deadline = Clock::now() + 60s;
    while (!tools::PortAccepts(folder_.port())) {
      if (!backend_->IsRunning() || Clock::now() > deadline) {
        throw std::runtime_error("the suite did not start in " +
                                 folder_.dir().string());
      }
      std::this_thread::sleep_for(20ms);
    }
  }
  ~RealSuite() { backend_->Terminate(30s); }
  RealSuite(const RealSuite&) = delete;
  RealSuite& operator=(const RealSuite&) = delete;

  std::uint16_t port() const { return folder_.port(); }
  int backend_pid() const { return backend_->pid(); }
  // The gateway: the back-end's child, 0 when it cannot be told.
  int gateway_pid() const {
    const std::string pid = std::to_string(backend_->pid());
    std::FILE* file = std::fopen(
        ("/proc/" + pid + "/task/" + pid + "/children").c_str(), "r");
    if (file == nullptr) return 0;
    int child = 0;
    if (std::fscanf(file, "%d", &child) != 1) child = 0;
    std::fclose(file);
    return child;
  }

 private:
  static tools::SiteFolderSetup Setup(const std::filesystem::path& bin) {
    tools::SiteFolderSetup setup;
    setup.bin = bin;
    setup.handhelds.push_back({1, "BENCH", "1"});
    return setup;
  }

  tools::SiteFolder folder_;
  std::optional<platform::proc::Process> backend_;
};

const platform::proc::ProgramHelp kHelp{
    .name = "gateway_bench",
    .usage =
        "usage: gateway_bench [--host H] [--port P] [--pid PID] [--spawn ZQ]\n"
        "                     [--utf16] [--xml TEXT | --file FILE] [-n N] [-k "
        "K]\n"
        "                     [--site BIN] [--no-floor]\n"
        "       gateway_bench --help | -h | --version | -V\n"
        "\n"
        "Load on a running gateway, printed, never judged: N requests one\n"
        "after the other on one connection, then K connections at once; round\n"
        "trips per second, p50/p99 latency and the gateway's peak memory,\n"
        "beside a floor of two bare processes speaking the same TCP, files\n"
        "and datagrams (--no-floor: none). --spawn starts that ZQ with a\n"
        "stand-in back-end, --site the real suite from the folder BIN. Exit\n"
        "status: 0 when it ran, 1 an error, 2 a wrong command line.\n"};

}  // namespace

int main(int argc, char** argv) {
  if (const auto status =
          platform::proc::AnswerHelpOrVersion(kHelp, argc, argv)) {
    return *status;
  }
  Options options;
  const std::vector<std::string> args(argv + 1, argv + argc);
  try {
    for (std::size_t i = 0; i < args.size(); ++i) {
      const std::string& arg = args[i];
      const bool has_value = i + 1 < args.size();
      if (arg == "--floor-gateway" && i + 2 < args.size()) {
        // The floor's gateway side, started by this program itself.
        const std::optional<platform::msg::WindowHandle> backend =
            platform::msg::ParseWindowHandle(args[i + 2]);
        if (!backend) {
          return platform::proc::RefuseCommandLine(
              kHelp.name, "--floor-gateway takes a folder and a window");
        }
        return ServeFloorGateway(args[i + 1], *backend);
      }
      if (arg == "--utf16") {
        options.encoding = tools::HandheldEncoding::kUtf16Le;
      } else if (arg == "--no-floor") {
        options.floor = false;
      } else if (arg == "--host" && has_value) {
        options.host = args[++i];
      } else if (arg == "--port" && has_value) {
        options.port = std::stoi(args[++i]);
      } else if (arg == "--pid" && has_value) {
        options.pid = std::stoi(args[++i]);
      } else if (arg == "--site" && has_value) {
        options.site = args[++i];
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
        return platform::proc::RefuseArgument(
            kHelp.name, arg,
            {"--host", "--port", "--pid", "--site", "--spawn", "--xml",
             "--file", "-n", "-k"});
      }
    }

    std::optional<tools::StandInGateway> gateway;
    if (!options.spawn.empty()) {
      // The default request's device; the gateway serves registered ones.
      gateway.emplace(options.spawn, std::vector<tools::RegisteredHandheld>{
                                         {1, "BENCH", "1"}});
      options.port = gateway->port();
      options.pid = gateway->pid();
    }
    std::optional<RealSuite> suite;
    if (!options.site.empty()) {
      suite.emplace(options.site);
      options.port = suite->port();
      options.pid = suite->gateway_pid();
      options.backend_pid = suite->backend_pid();
    }

    if (options.sequential > 0) {
      tools::HandheldClient client = tools::HandheldClient::Connect(
          options.host, static_cast<std::uint16_t>(options.port), 5s);
      Latencies gateway_run;
      // The floor speaks ANSI requests only.
      if (!options.floor ||
          options.encoding != tools::HandheldEncoding::kAnsi) {
        RunSequential(options, client, options.sequential, gateway_run);
        Print("sequential", gateway_run, options.sequential);
      } else {
        // Turn about in rounds, so that a change of load on the machine
        // weighs on both alike.
        const GateFloor floor;
        tools::HandheldClient bare =
            tools::HandheldClient::Connect("127.0.0.1", floor.port(), 5s);
        Latencies floor_run;
        constexpr int kRounds = 50;
        std::uint64_t gateway_cpu_ns = 0;
        std::uint64_t backend_cpu_ns = 0;
        std::uint64_t gateway_waits = 0;
        std::uint64_t floor_cpu_ns = 0;
        std::uint64_t floor_waits = 0;
        for (int round = 0; round < kRounds; ++round) {
          const int count = options.sequential / kRounds +
                            (round < options.sequential % kRounds ? 1 : 0);
          const std::uint64_t floor_before = tools::ProcessCpuNs(floor.pid());
          const std::uint64_t floor_waits_before =
              tools::ProcessWaits(floor.pid());
          RunSequential(options, bare, count, floor_run);
          floor_cpu_ns += tools::ProcessCpuNs(floor.pid()) - floor_before;
          floor_waits += tools::ProcessWaits(floor.pid()) - floor_waits_before;
          const std::uint64_t before =
              options.pid > 0 ? tools::ProcessCpuNs(options.pid) : 0;
          const std::uint64_t waits_before =
              options.pid > 0 ? tools::ProcessWaits(options.pid) : 0;
          const std::uint64_t backend_before =
              options.backend_pid > 0 ? tools::ProcessCpuNs(options.backend_pid)
                                      : 0;
          RunSequential(options, client, count, gateway_run);
          if (options.pid > 0) {
            gateway_cpu_ns += tools::ProcessCpuNs(options.pid) - before;
            gateway_waits += tools::ProcessWaits(options.pid) - waits_before;
          }
          if (options.backend_pid > 0) {
            backend_cpu_ns +=
                tools::ProcessCpuNs(options.backend_pid) - backend_before;
          }
        }
        Print("sequential", gateway_run, options.sequential);
        Print("gate floor", floor_run, options.sequential);
        const double gateway_rate =
            gateway_run.seconds > 0
                ? gateway_run.ms.count() / gateway_run.seconds
                : 0;
        const double floor_rate = floor_run.seconds > 0
                                      ? floor_run.ms.count() / floor_run.seconds
                                      : 0;
        std::printf(
            "gateway / gate floor: %.2f of the floor's rate, p50 %.2f "
            "times the floor's\n",
            floor_rate > 0 ? gateway_rate / floor_rate : 0,
            floor_run.ms.Percentile(0.5) > 0
                ? gateway_run.ms.Percentile(0.5) / floor_run.ms.Percentile(0.5)
                : 0);
        // CPU time does not wait for a busy machine's run queue: the work
        // each side does per round trip, apart from the load around it.
        const auto per_trip = [](std::uint64_t ns, std::size_t trips) {
          return trips > 0 ? static_cast<double>(ns) / 1000.0 /
                                 static_cast<double>(trips)
                           : 0.0;
        };
        if (options.pid > 0) {
          std::printf("CPU per round trip: gateway process %.1f us",
                      per_trip(gateway_cpu_ns, gateway_run.ms.count()));
          if (options.backend_pid > 0) {
            std::printf(", back-end process %.1f us",
                        per_trip(backend_cpu_ns, gateway_run.ms.count()));
          }
        } else {
          std::printf("CPU per round trip:");
        }
        std::printf("; floor's gateway process %.1f us\n",
                    per_trip(floor_cpu_ns, floor_run.ms.count()));
        // Each hand-off between threads costs a wake-up and a wait.
        const auto waits_per_trip = [](std::uint64_t waits, std::size_t trips) {
          return trips > 0
                     ? static_cast<double>(waits) / static_cast<double>(trips)
                     : 0.0;
        };
        if (options.pid > 0) {
          std::printf("thread waits per round trip: gateway process %.2f",
                      waits_per_trip(gateway_waits, gateway_run.ms.count()));
        } else {
          std::printf("thread waits per round trip:");
        }
        std::printf("; floor's gateway process %.2f\n",
                    waits_per_trip(floor_waits, floor_run.ms.count()));
      }
    }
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
