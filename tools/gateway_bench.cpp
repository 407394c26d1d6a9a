// gateway_bench: load on a running gateway, printed, never judged.
//   gateway_bench [--host H] [--port P] [--pid PID] [--spawn ZQ-PATH]
//                 [--utf16] [--xml TEXT | --file FILE] [-n N] [-k K]
//                 [--site BIN] [--no-harness]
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
// Beside the gateway it measures a bare harness in the same run: plain
// threads doing what one exchange must do (a TCP request in; T1.TXT replaced
// by a temporary file and a rename (the old file removed first), a datagram to
// the back-end, which reads it, replaces R1.TXT the same way and answers with a
// datagram; R1.TXT read; the TCP reply out), with no more work than that, and
// prints the gateway's rate as a share of the harness's.

#include <fcntl.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <time.h>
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
#include "tools/handheld_client.h"
#include "tools/latency_stats.h"
#include "tools/loopback_port.h"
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
  std::string request =
      "<?xml version=\"1.0\" encoding=\"GBK\"?><vorlink UID=\"BENCH\" "
      "cmd=\"login\" "
      "seq=\"1\" dev=\"pda\"><data><a>1001</a><b>1234</b></data></vorlink>";
  int sequential = 2000;
  int concurrent = 500;
  bool harness = true;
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

// The sum over process `pid`'s threads of the number that `read` takes from
// each thread's file /proc/PID/task/TID/`name`; 0 when unknown.
std::uint64_t SumOverThreads(
    int pid, const char* name,
    const std::function<unsigned long long(std::FILE*)>& read) {
  std::uint64_t total = 0;
  std::error_code error;
  for (std::filesystem::directory_iterator
           it("/proc/" + std::to_string(pid) + "/task", error),
       end;
       !error && it != end; it.increment(error)) {
    std::FILE* file = std::fopen((it->path() / name).c_str(), "r");
    if (file == nullptr) continue;
    total += read(file);
    std::fclose(file);
  }
  return total;
}

// The CPU time process `pid` has used so far, over all its threads, in ns
// (the first field of schedstat).
std::uint64_t ProcessCpuNs(int pid) {
  return SumOverThreads(pid, "schedstat", [](std::FILE* file) {
    unsigned long long ns = 0;
    return std::fscanf(file, "%llu", &ns) == 1 ? ns : 0;
  });
}

// The times process `pid`'s threads have given up the CPU to wait (voluntary
// context switches, from status): one for each hand-off from thread to
// thread and each wait for a peer.
std::uint64_t ProcessWaits(int pid) {
  return SumOverThreads(pid, "status", [](std::FILE* file) {
    char line[256];
    unsigned long long count = 0;
    while (std::fgets(line, sizeof line, file) != nullptr) {
      if (std::sscanf(line, "voluntary_ctxt_switches: %llu", &count) == 1)
        return count;
    }
    return 0ULL;
  });
}

std::uint64_t ThreadWaits() {
  rusage use{};
  ::getrusage(RUSAGE_THREAD, &use);
  return static_cast<std::uint64_t>(use.ru_nvcsw);
}

std::uint64_t ThreadCpuNs() {
  timespec now{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<std::uint64_t>(now.tv_sec) * 1'000'000'000u +
         static_cast<std::uint64_t>(now.tv_nsec);
}

[[noreturn]] void Fail(const std::string& what) {
  throw std::runtime_error("harness: " + what + ": " + std::strerror(errno));
}

void WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) Fail("write");
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
}

// A gate file replaced as the suite replaces it (unsynced): a temporary file
// beside it made 0600, the file of the last exchange removed (a rename over
// an existing file makes ext4 write the new data out at once), then a rename.
void ReplaceGateFile(const std::string& file, std::string_view bytes) {
  const std::size_t slash = file.rfind('/');
  std::string temp =
      file.substr(0, slash + 1) + "." + file.substr(slash + 1) + ".XXXXXX";
  const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) Fail("mkostemp");
  if (::fchmod(fd, 0600) != 0) Fail("fchmod");
  WriteAll(fd, bytes);
  if (::close(fd) != 0) Fail("close");
  ::unlink(file.c_str());
  if (::rename(temp.c_str(), file.c_str()) != 0) Fail("rename");
}

std::string ReadGateFile(const std::string& file) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) Fail("open " + file);
  std::string bytes;
  char buffer[4096];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(fd);
  return bytes;
}

// The floor of one exchange: a gateway thread and a back-end thread that do
// only what an exchange must do, over a loopback TCP connection, two gate
// files in a scratch folder on the same disk as the gateway's and a pair of
// Unix datagram sockets. One client connection at a time.
class BareHarness {
 public:
  BareHarness() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "qv-harness-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) Fail("mkdtemp");
    folder_ = pattern;
    if (::mkdir((folder_ + "/txt").c_str(), 0700) != 0) Fail("mkdir");
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener_ < 0 ||
        ::bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(listener_, 4) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address),
                      &length) != 0) {
      Fail("listen");
    }
    port_ = ntohs(address.sin_port);
    if (::socketpair(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0, datagrams_) != 0)
      Fail("socketpair");
    backend_ = std::thread([this] { Guarded([this] { Backend(); }); });
    gateway_ = std::thread([this] { Guarded([this] { Gateway(); }); });
  }
  ~BareHarness() {
    ::shutdown(listener_, SHUT_RDWR);
    ::shutdown(datagrams_[0], SHUT_RDWR);
    ::shutdown(datagrams_[1], SHUT_RDWR);
    gateway_.join();
    backend_.join();
    for (const int fd : {listener_, datagrams_[0], datagrams_[1]}) ::close(fd);
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }
  BareHarness(const BareHarness&) = delete;
  BareHarness& operator=(const BareHarness&) = delete;

  std::uint16_t port() const { return port_; }
  // The CPU time each side has used for its exchanges so far.
  std::uint64_t gateway_cpu_ns() const { return gateway_cpu_ns_.load(); }
  std::uint64_t backend_cpu_ns() const { return backend_cpu_ns_.load(); }
  // The waits (voluntary context switches) of both sides together.
  std::uint64_t waits() const {
    return gateway_waits_.load() + backend_waits_.load();
  }

 private:
  static void Guarded(const std::function<void()>& body) {
    try {
      body();
    } catch (const std::exception& error) {
      std::fprintf(stderr, "gateway_bench: %s\n", error.what());
    }
  }

  // Serves connections until the listener is shut down.
  void Gateway() {
    const std::uint64_t start = ThreadCpuNs();
    const std::uint64_t waits_start = ThreadWaits();
    for (;;) {
      const int connection =
          ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (connection < 0) return;
      try {
        Serve(connection, start, waits_start);
      } catch (...) {
        ::close(connection);
        throw;
      }
      ::close(connection);
    }
  }

  void Serve(int connection, std::uint64_t cpu_start,
             std::uint64_t waits_start) {
    const std::string request_file = folder_ + "/txt/T1.TXT";
    const std::string answer_file = folder_ + "/txt/R1.TXT";
    const std::string_view end = "</vorlink>";
    std::string pending;
    char buffer[16384];
    char record[24] = {};
    for (;;) {
      std::size_t at;
      while ((at = pending.find(end)) == std::string::npos) {
        const ssize_t got = ::recv(connection, buffer, sizeof buffer, 0);
        if (got <= 0) return;
        pending.append(buffer, static_cast<std::size_t>(got));
      }
      pending.erase(0, at + end.size());
      ReplaceGateFile(request_file, "DL   BENCH\r\n1001\r\n1234\r\n");
      if (::send(datagrams_[0], record, sizeof record, 0) < 0) Fail("send");
      if (::recv(datagrams_[0], record, sizeof record, 0) <= 0) return;
      const std::string answer = ReadGateFile(answer_file);
      const std::string reply =
          "<?xml version=\"1.0\" encoding=\"GBK\"?><vorlink UID=\"BENCH\" "
          "cmd=\"login\" seq=\"1\"><data><a>" +
          answer.substr(0, answer.find('\r')) + "</a></data></vorlink>\r\n";
      if (::send(connection, reply.data(), reply.size(), MSG_NOSIGNAL) !=
          static_cast<ssize_t>(reply.size())) {
        Fail("send");
      }
      gateway_cpu_ns_ = ThreadCpuNs() - cpu_start;
      gateway_waits_ = ThreadWaits() - waits_start;
    }
  }

  // R1.TXT: line 1 of T1.TXT in upper case, then "1 成功".
  void Backend() {
    const std::string request_file = folder_ + "/txt/T1.TXT";
    const std::string answer_file = folder_ + "/txt/R1.TXT";
    char record[24];
    const std::uint64_t start = ThreadCpuNs();
    const std::uint64_t waits_start = ThreadWaits();
    while (::recv(datagrams_[1], record, sizeof record, 0) > 0) {
      const std::string request = ReadGateFile(request_file);
      std::string answer = request.substr(0, request.find('\r'));
      for (char& c : answer) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
      }
      answer += "\r\n1 \xb3\xc9\xb9\xa6\r\n";
      ReplaceGateFile(answer_file, answer);
      if (::send(datagrams_[1], record, sizeof record, 0) < 0) Fail("send");
      backend_cpu_ns_ = ThreadCpuNs() - start;
      backend_waits_ = ThreadWaits() - waits_start;
    }
  }

  std::string folder_;
  int listener_ = -1;
  int datagrams_[2] = {-1, -1};
  std::uint16_t port_ = 0;
  std::atomic<std::uint64_t> gateway_cpu_ns_{0};
  std::atomic<std::uint64_t> backend_cpu_ns_{0};
  std::atomic<std::uint64_t> gateway_waits_{0};
  std::atomic<std::uint64_t> backend_waits_{0};
  std::thread backend_;
  std::thread gateway_;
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
        "                     [--site BIN] [--no-harness]\n"
        "       gateway_bench --help | -h | --version | -V\n"
        "\n"
        "Load on a running gateway, printed, never judged: N requests one\n"
        "after the other on one connection, then K connections at once; round\n"
        "trips per second, p50/p99 latency and the gateway's peak memory,\n"
        "beside a bare harness of the same TCP, files and datagrams. --spawn\n"
        "starts that ZQ with a stand-in back-end, --site the real suite from\n"
        "the folder BIN. Exit status: 0 when it ran, 1 an error, 2 a wrong\n"
        "command line.\n"};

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
      if (arg == "--utf16") {
        options.encoding = tools::HandheldEncoding::kUtf16Le;
      } else if (arg == "--no-harness") {
        options.harness = false;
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
      // The harness speaks ANSI requests only.
      if (!options.harness ||
          options.encoding != tools::HandheldEncoding::kAnsi) {
        RunSequential(options, client, options.sequential, gateway_run);
        Print("sequential", gateway_run, options.sequential);
      } else {
        // Turn about in rounds, so that a change of load on the machine
        // weighs on both alike.
        const BareHarness harness;
        tools::HandheldClient bare =
            tools::HandheldClient::Connect("127.0.0.1", harness.port(), 5s);
        Latencies harness_run;
        constexpr int kRounds = 20;
        std::uint64_t gateway_cpu_ns = 0;
        std::uint64_t backend_cpu_ns = 0;
        std::uint64_t gateway_waits = 0;
        for (int round = 0; round < kRounds; ++round) {
          const int count = options.sequential / kRounds +
                            (round < options.sequential % kRounds ? 1 : 0);
          RunSequential(options, bare, count, harness_run);
          const std::uint64_t before =
              options.pid > 0 ? ProcessCpuNs(options.pid) : 0;
          const std::uint64_t waits_before =
              options.pid > 0 ? ProcessWaits(options.pid) : 0;
          const std::uint64_t backend_before =
              options.backend_pid > 0 ? ProcessCpuNs(options.backend_pid) : 0;
          RunSequential(options, client, count, gateway_run);
          if (options.pid > 0) {
            gateway_cpu_ns += ProcessCpuNs(options.pid) - before;
            gateway_waits += ProcessWaits(options.pid) - waits_before;
          }
          if (options.backend_pid > 0) {
            backend_cpu_ns +=
                ProcessCpuNs(options.backend_pid) - backend_before;
          }
        }
        Print("sequential", gateway_run, options.sequential);
        Print("bare harness", harness_run, options.sequential);
        const double gateway_rate =
            gateway_run.seconds > 0
                ? gateway_run.ms.count() / gateway_run.seconds
                : 0;
        const double harness_rate =
            harness_run.seconds > 0
                ? harness_run.ms.count() / harness_run.seconds
                : 0;
        std::printf(
            "gateway / bare harness: %.2f of the harness's rate, p50 %.2f "
            "times the harness's\n",
            harness_rate > 0 ? gateway_rate / harness_rate : 0,
            harness_run.ms.Percentile(0.5) > 0
                ? gateway_run.ms.Percentile(0.5) /
                      harness_run.ms.Percentile(0.5)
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
        std::printf(
            "; bare harness %.1f us on its gateway side, %.1f us on its "
            "back-end side\n",
            per_trip(harness.gateway_cpu_ns(), harness_run.ms.count()),
            per_trip(harness.backend_cpu_ns(), harness_run.ms.count()));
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
        std::printf("; bare harness %.2f (both sides)\n",
                    waits_per_trip(harness.waits(), harness_run.ms.count()));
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
