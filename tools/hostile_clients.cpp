// hostile_clients: what anyone on the network can do to a gateway, printed,
// never judged.
//   hostile_clients (--spawn ZQ-PATH | --port P [--pid PID] [--uid UID])
//                   [--idle N] [--large M] [--large-bytes B]
//                   [--strangers K] [--seconds S]
//   hostile_clients --help | -h | --version | -V
// Opens N connections that never send a request (up to the gateway's cap and
// beyond), M connections that each send B bytes of a request without its end
// mark and stay, and K requests from devices nobody registered (login and
// check with a long text). Meanwhile a registered handheld logs in and orders
// every 200 ms on its own connection, and sends logins whose fields hold
// control bytes (raw and as references) and a zero byte; prints how fast it
// is answered, how many of the hostile connections the gateway closed,
// whether the replies to those logins came and are well-formed XML, and the
// gateway's memory (VmRSS) before, at its peak and after the hostile
// connections are gone (the memory held for unfinished requests has a bound,
// zqkvr.ini [KESTRIM] MaxUnfinishedBytes, 32 MiB by default: the default run
// sends more than that). With --spawn the driver starts that ZQ in a scratch
// program folder itself, with a stand-in back-end that answers every gate
// request at once.
#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/net/tcp_stream.h"
#include "platform/proc/command_line.h"
#include "tools/handheld_client.h"
#include "tools/handheld_requests.h"
#include "tools/latency_stats.h"
#include "tools/stand_in_gateway.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using platform::net::TcpStream;

struct Options {
  std::string spawn;
  int port = 7990;
  int pid = 0;
  std::string uid = "HOSTILE0";  // the registered handheld
  int idle = 1100;
  int large = 60;
  std::size_t large_bytes = 900'000;
  int strangers = 500;
  int seconds = 10;
};

constexpr auto kProbeEvery = 200ms;
constexpr auto kAnsweredIn = 2s;

// The registered handheld: logs in and orders, one request after the other.
class Probe {
 public:
  Probe(const Options& options) : options_(options) {
    thread_ = std::thread([this] { Loop(); });
  }
  ~Probe() { Stop(); }
  void Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  void Print() const {
    std::printf(
        "registered handheld: %zu answered, %d unanswered, %d slower than "
        "%lld ms, p50 %.1f ms, p99 %.1f ms, max %.1f ms\n",
        latencies_.count(), unanswered_, slow_,
        static_cast<long long>(
            std::chrono::duration_cast<std::chrono::milliseconds>(kAnsweredIn)
                .count()),
        latencies_.Percentile(0.50), latencies_.Percentile(0.99),
        latencies_.Percentile(1.0));
  }
  // Waits for the first answer (at most `limit`).
  bool WaitAnswered(std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    while (answered_.load() == 0 && Clock::now() < deadline) {
      std::this_thread::sleep_for(20ms);
    }
    return answered_.load() > 0;
  }

 private:
  void Loop() {
    std::optional<tools::HandheldClient> client;
    int seq = 1;
    while (!stop_) {
      tools::RequestEnvelope envelope;
      envelope.uid = options_.uid;
      envelope.seq = seq++;
      tools::OrderRow row;
      row.uid = std::to_string(seq);
      row.gds = "0101";
      const std::string request =
          seq % 2 == 0 ? tools::LoginRequest(envelope, "1001", "1234", "")
                       : tools::AddDishRequest(envelope, "101", "1001", {row});
      const Clock::time_point sent = Clock::now();
      std::optional<std::string> reply;
      try {
        if (!client) {
          client = tools::HandheldClient::Connect(
              "127.0.0.1", static_cast<std::uint16_t>(options_.port), 5s);
        }
        reply = client->Exchange(request, tools::HandheldEncoding::kAnsi, 10s);
      } catch (const std::exception&) {
      }
      const auto took = Clock::now() - sent;
      if (reply) {
        latencies_.Add(
            std::chrono::duration<double, std::milli>(took).count());
        if (took > kAnsweredIn) ++slow_;
        ++answered_;
      } else {
        ++unanswered_;
        client.reset();  // a new connection for the next request
      }
      std::this_thread::sleep_for(kProbeEvery);
    }
  }

  const Options& options_;
  std::atomic<bool> stop_{false};
  std::atomic<int> answered_{0};
  tools::LatencyStats latencies_;
  int unanswered_ = 0;
  int slow_ = 0;
  std::thread thread_;
};

std::optional<TcpStream> Open(const Options& options) {
  try {
    return TcpStream::Connect("127.0.0.1",
                              static_cast<std::uint16_t>(options.port), 5s);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// How many of `streams` the gateway has closed.
int ClosedByPeer(std::vector<TcpStream>& streams) {
  int closed = 0;
  std::array<char, 4096> chunk;
  for (TcpStream& stream : streams) {
    try {
      for (;;) {
        const std::optional<std::size_t> count = stream.Receive(chunk, 0ms);
        if (!count) break;  // still open, nothing to read
        if (*count == 0) {
          ++closed;
          break;
        }
      }
    } catch (const std::exception&) {
      ++closed;
    }
  }
  return closed;
}

// Devices nobody registered: logins and checks with a long text, `count`
// requests over a few connections.
void RunStrangers(const Options& options, std::atomic<int>& answered,
                  std::atomic<int>& refused) {
  constexpr int kThreads = 4;
  std::atomic<int> next{0};
  const std::string text(4000, 'x');
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      std::optional<tools::HandheldClient> client;
      for (int i = next++; i < options.strangers; i = next++) {
        tools::RequestEnvelope envelope;
        envelope.uid = "STRANGER" + std::to_string(i);
        std::string request =
            i % 2 == 0 ? tools::LoginRequest(envelope, "1001", "1234", "")
                       : tools::CheckRequest(envelope);
        if (i % 2 != 0) {
          const std::size_t data = request.find("<data>");
          if (data != std::string::npos) {
            request.insert(data + 6, "<txt>" + text + "</txt>");
          }
        }
        try {
          if (!client) {
            client = tools::HandheldClient::Connect(
                "127.0.0.1", static_cast<std::uint16_t>(options.port), 5s);
          }
          const std::optional<std::string> reply =
              client->Exchange(request, tools::HandheldEncoding::kAnsi, 10s);
          if (!reply) {
            client.reset();
            continue;
          }
          ++answered;
          if (reply->find("not registered") != std::string::npos) ++refused;
        } catch (const std::exception&) {
          client.reset();
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
}

// Whether `reply` holds control characters as XML 1.0 allows them: none but
// tab, line feed and carriage return, raw or as a character reference.
bool ControlCharactersWellFormed(const std::string& reply) {
  const auto allowed = [](unsigned long code) {
    return code >= 0x20 || code == '\t' || code == '\n' || code == '\r';
  };
  for (const char c : reply) {
    if (!allowed(static_cast<unsigned char>(c))) return false;
  }
  for (std::size_t at = reply.find("&#"); at != std::string::npos;
       at = reply.find("&#", at + 2)) {
    const bool hex = at + 2 < reply.size() && reply[at + 2] == 'x';
    const std::size_t end = reply.find(';', at);
    if (end == std::string::npos) return false;
    const std::string digits =
        reply.substr(at + (hex ? 3 : 2), end - at - (hex ? 3 : 2));
    char* rest = nullptr;
    const unsigned long code =
        std::strtoul(digits.c_str(), &rest, hex ? 16 : 10);
    if (digits.empty() || *rest != '\0' || !allowed(code)) return false;
  }
  return true;
}

// The registered handheld's logins with control bytes in the waiter field
// (raw and as references) and a zero byte in the password: each must be
// answered, with a well-formed reply.
struct FieldBytesRun {
  int sent = 0;
  int answered = 0;
  int well_formed = 0;
};
FieldBytesRun RunFieldBytes(const Options& options) {
  tools::RequestEnvelope envelope;
  envelope.uid = options.uid;
  envelope.seq = 900000;
  const auto with = [&](std::string_view waiter, std::string_view password,
                        std::string_view raw_for_at) {
    ++envelope.seq;
    std::string request = tools::LoginRequest(envelope, waiter, password, "");
    // '@' stands for the raw bytes a request builder cannot write.
    for (std::size_t at = request.find('@'); at != std::string::npos;
         at = request.find('@', at + raw_for_at.size())) {
      request.replace(at, 1, raw_for_at);
    }
    return request;
  };
  using namespace std::string_literals;
  const std::string requests[] = {
      with("0001@", "1234", "\x01\x02"s),  // raw control bytes
      with("0001\x1b\x07", "1234", ""),    // written as references
      with("0001", "12@4", "\0"s),         // a zero byte
  };
  FieldBytesRun run;
  for (const std::string& request : requests) {
    ++run.sent;
    try {
      tools::HandheldClient client = tools::HandheldClient::Connect(
          "127.0.0.1", static_cast<std::uint16_t>(options.port), 5s);
      const std::optional<std::string> reply =
          client.Exchange(request, tools::HandheldEncoding::kAnsi, 10s);
      if (!reply) continue;
      ++run.answered;
      if (ControlCharactersWellFormed(*reply)) ++run.well_formed;
    } catch (const std::exception&) {
    }
  }
  return run;
}

void PrintMemory(const char* when, int pid) {
  if (pid <= 0) return;
  const std::optional<long> rss = tools::ProcessMemoryKb(pid, "VmRSS");
  std::printf("gateway memory %s: %ld kB\n", when, rss.value_or(-1));
}

const platform::proc::ProgramHelp kHelp{
    .name = "hostile_clients",
    .usage =
        "usage: hostile_clients (--spawn ZQ | --port P [--pid PID] "
        "[--uid UID])\n"
        "                       [--idle N] [--large M] [--large-bytes "
        "B]\n"
        "                       [--strangers K] [--seconds S]\n"
        "       hostile_clients --help | -h | --version | -V\n"
        "\n"
        "What anyone on the network can do to a gateway, printed, never\n"
        "judged: N idle connections, M unfinished requests of B bytes, K\n"
        "requests of unregistered devices, while a registered handheld orders\n"
        "on its own connection; how fast it is answered and the gateway's\n"
        "memory. --spawn starts that ZQ with a stand-in back-end. Exit\n"
        "status: 0 when it ran, 1 an error, 2 a wrong command line.\n"};

// Every option takes a value.
bool IsOption(std::string_view arg) {
  for (const std::string_view option :
       {"--spawn", "--port", "--pid", "--uid", "--idle", "--large",
        "--large-bytes", "--strangers", "--seconds"}) {
    if (arg == option) return true;
  }
  return false;
}

int Run(Options options) {
  std::optional<tools::StandInGateway> gateway;
  if (!options.spawn.empty()) {
    gateway.emplace(options.spawn,
                    std::vector<tools::RegisteredHandheld>{{1, options.uid, "1"}});
    options.port = gateway->port();
    options.pid = gateway->pid();
  }

  Probe probe(options);
  if (!probe.WaitAnswered(30s)) {
    std::printf("the registered handheld got no answer at all\n");
  }
  const long before =
      options.pid > 0
          ? tools::ProcessMemoryKb(options.pid, "VmRSS").value_or(0)
          : 0;
  PrintMemory("before", options.pid);
  long peak = before;
  const auto sample = [&] {
    if (options.pid <= 0) return;
    peak = std::max(peak, tools::ProcessMemoryKb(options.pid, "VmRSS")
                              .value_or(0));
  };

  const Clock::time_point start = Clock::now();
  std::vector<TcpStream> idle;
  int idle_refused = 0;
  for (int i = 0; i < options.idle; ++i) {
    if (std::optional<TcpStream> stream = Open(options)) {
      idle.push_back(std::move(*stream));
    } else {
      ++idle_refused;
    }
  }
  sample();

  std::vector<TcpStream> large;
  const std::string head = "<vorlink UID=\"LARGE\" cmd=\"check\"><data><txt>";
  const std::string body(options.large_bytes > head.size()
                             ? options.large_bytes - head.size()
                             : 0,
                         'y');
  int large_cut = 0;
  for (int i = 0; i < options.large; ++i) {
    std::optional<TcpStream> stream = Open(options);
    if (!stream) continue;
    try {
      stream->SendAll(head);
      stream->SendAll(body);
    } catch (const std::exception&) {
      ++large_cut;  // closed by the gateway while sending
    }
    large.push_back(std::move(*stream));
    sample();
  }

  const auto opened = Clock::now();
  std::atomic<int> answered{0}, refused{0};
  std::thread strangers(
      [&] { RunStrangers(options, answered, refused); });
  while (Clock::now() - start < std::chrono::seconds(options.seconds)) {
    sample();
    std::this_thread::sleep_for(100ms);
  }
  strangers.join();
  const FieldBytesRun field_bytes = RunFieldBytes(options);
  sample();
  probe.Stop();
  const auto seconds = [](Clock::duration d) {
    return std::chrono::duration<double>(d).count();
  };
  std::printf("hostile connections opened in %.1f s, run ended after %.1f s\n",
              seconds(opened - start), seconds(Clock::now() - start));

  std::printf("idle connections: %d opened, %d not accepted, %d closed by the "
              "gateway\n",
              static_cast<int>(idle.size()), idle_refused, ClosedByPeer(idle));
  std::printf("unfinished requests of %zu bytes: %d sent, %d cut while "
              "sending, %d closed by the gateway\n",
              options.large_bytes, static_cast<int>(large.size()), large_cut,
              ClosedByPeer(large));
  std::printf("unregistered devices: %d requests, %d answered, %d told they "
              "are not registered\n",
              options.strangers, answered.load(), refused.load());
  std::printf(
      "logins with control or zero bytes in their fields: %d sent, "
      "%d answered, %d with well-formed replies\n",
      field_bytes.sent, field_bytes.answered, field_bytes.well_formed);
  probe.Print();

  if (options.pid > 0) {
    std::printf("gateway memory at its peak: %ld kB (%ld kB above before)\n",
                peak, peak - before);
    idle.clear();
    large.clear();
    // The memory of the closed connections goes back: watched for a while.
    const long limit = before + before / 10;
    const auto deadline = Clock::now() + 10s;
    long after = 0;
    do {
      std::this_thread::sleep_for(100ms);
      after = tools::ProcessMemoryKb(options.pid, "VmRSS").value_or(0);
    } while (after > limit && Clock::now() < deadline);
    std::printf("gateway memory after the connections closed: %ld kB (%s "
                "within 10 %% of before)\n",
                after, after <= limit ? "" : "not");
  }
  if (gateway) {
    std::printf("gateway still running: %s\n",
                gateway->running() ? "yes" : "no");
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (const auto status =
          platform::proc::AnswerHelpOrVersion(kHelp, argc, argv)) {
    return *status;
  }
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  Options options;
  const std::vector<std::string> args(argv + 1, argv + argc);
  try {
    for (std::size_t i = 0; i < args.size(); ++i) {
      const std::string& arg = args[i];
      if (!IsOption(arg))
        return platform::proc::RefuseArgument(kHelp.name, arg);
      if (i + 1 >= args.size()) {
        return platform::proc::RefuseCommandLine(kHelp.name,
                                                 arg + " needs a value");
      }
      const std::string& value = args[++i];
      if (arg == "--spawn") {
        options.spawn = value;
      } else if (arg == "--port") {
        options.port = std::stoi(value);
      } else if (arg == "--pid") {
        options.pid = std::stoi(value);
      } else if (arg == "--uid") {
        options.uid = value;
      } else if (arg == "--idle") {
        options.idle = std::stoi(value);
      } else if (arg == "--large") {
        options.large = std::stoi(value);
      } else if (arg == "--large-bytes") {
        options.large_bytes = std::stoul(value);
      } else if (arg == "--strangers") {
        options.strangers = std::stoi(value);
      } else if (arg == "--seconds") {
        options.seconds = std::stoi(value);
      }
    }
    return Run(options);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "hostile_clients: %s\n", error.what());
    return 1;
  }
}
