/*
 * Measures the floors that order_bench prints beside its figures, each function standing alone
 * with no state shared between them. The disk floor times 512-byte appended writes that are each
 * followed by fdatasync. The replay floor reads the statement log once, cuts out each request's
 * lines by byte range and reruns them as one timed transaction per request. The gate floor times
 * round trips between this process and a forked answering child after a warm-up. The trace counter
 * reads one strace file per thread and splits the counts between gateway and back-end by which
 * thread cloned which, and the CPU reader parses /proc.
 */
#include "tools/order_floors.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string_view>
#include <system_error>

#include "gate/gate_files.h"
#include "gate/gate_messages.h"
#include "platform/core/error.h"
#include "platform/db/transaction.h"
#include "platform/msg/window.h"
#include "tools/gate_floor.h"
#include "tools/process_figures.h"

namespace tools {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The rate is syncs over the elapsed time up to the last sync, so 300 syncs in 1.5 s give 200 per
// second.
double DiskSyncRate(const fs::path& dir, double seconds) {
  const fs::path file = dir / "disk-sync-probe";
  const int fd =
      ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) {
    throw platform::core::IoError("cannot make " + file.string() + ": " +
                                  std::strerror(errno));
  }
  char block[512];
  std::memset(block, 'x', sizeof block);
  long syncs = 0;
  bool ok = true;
  const Clock::time_point start = Clock::now();
  // Converts the fractional seconds to the steady clock's own duration so it can be added to a
  // time point.
  const auto until = start + std::chrono::duration_cast<Clock::duration>(
                                 std::chrono::duration<double>(seconds));
  Clock::time_point now = start;
  // The loop stops at the first failed write or sync, or at the first check past the deadline;
  // `now` is taken after each sync, so the elapsed time covers every counted sync.
  while (ok && now < until) {
    // Each write on a page of its own, as a log's commits append.
    ok = ::pwrite(fd, block, sizeof block, syncs * 4096) ==
             static_cast<ssize_t>(sizeof block) &&
         ::fdatasync(fd) == 0;
    ++syncs;
    now = Clock::now();
  }
  ::close(fd);
  // The probe file is removed whether or not the loop failed, before any throw.
  std::error_code ignored;
  fs::remove(file, ignored);
  if (!ok) throw platform::core::IoError("cannot sync " + file.string());
  return static_cast<double>(syncs) /
         std::chrono::duration<double>(now - start).count();
}

// A missing log or a failed stat both give 0, so a request begun before the log exists starts at
// byte 0.
std::uintmax_t LogSize(const fs::path& log) {
  std::error_code error;
  const std::uintmax_t size = fs::file_size(log, error);
  return error ? 0 : size;
}

// A linear search; nullptr when no request of that kind committed, since kinds are only added
// after a successful commit.
const LatencyStats* ReplayResult::Kind(const std::string& kind) const {
  for (const ReplayedKind& k : kinds) {
    if (k.kind == kind) return &k.stats;
  }
  return nullptr;
}

namespace {

// The calling thread's CPU time so far, user and system.
double ThreadCpuSeconds() {
  timespec now{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  // Joins whole seconds and nanoseconds into one fractional count.
  return static_cast<double>(now.tv_sec) +
         static_cast<double>(now.tv_nsec) / 1e9;
}

// The whole log is read once, so each request's statements are a cut of this one string.
std::string ReadAll(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw platform::core::IoError("cannot read " + file.string());
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<platform::db::StatementRecord> StatementsOf(
    const std::string& log, const LoggedRequest& request) {
  std::vector<platform::db::StatementRecord> statements;
  // The end is clamped because a request's recorded end may lie past what was read.
  const std::size_t end =
      std::min<std::size_t>(log.size(), static_cast<std::size_t>(request.end));
  // The printing thread logs after the answer, so a request's byte range can
  // cut a line: a line belongs to the request in whose range it starts.
  std::size_t at = static_cast<std::size_t>(request.begin);
  // A range that begins mid-line skips to the next line start: with begin 100, no newline at byte
  // 99 and the next newline at 130, reading starts at 131.
  if (at > 0 && at < log.size() && log[at - 1] != '\n') {
    const std::size_t next = log.find('\n', at);
    at = next == std::string::npos ? log.size() : next + 1;
  }
  // Only a line's start is checked against the end, so a line starting inside the range belongs to
  // it even when it ends past it.
  while (at < end) {
    const std::size_t line_end = log.find('\n', at);
    if (line_end == std::string::npos) break;  // still being written
    auto record = platform::db::ParseStatementRecord(
        std::string_view(log).substr(at, line_end - at));
    if (!record) {
      throw platform::core::IoError(
          "the statement log holds a line that is "
          "no statement, at byte " +
          std::to_string(at));
    }
    statements.push_back(std::move(*record));
    at = line_end + 1;
  }
  return statements;
}

}  // namespace

// The CPU time covers the whole loop, cutting the log included, while each request's wall time
// covers only its transaction and commit.
ReplayResult ReplayRequests(platform::db::Connection& conn, const fs::path& log,
                            const std::vector<LoggedRequest>& requests) {
  const std::string text = ReadAll(log);
  ReplayResult result;
  const double cpu_start = ThreadCpuSeconds();
  for (const LoggedRequest& request : requests) {
    const auto statements = StatementsOf(text, request);
    // Requests and statements are counted before running, so failed ones are counted as well.
    ++result.requests;
    result.statements += statements.size();
    const Clock::time_point start = Clock::now();
    try {
      platform::db::Transaction transaction(conn);
      for (const auto& statement : statements) {
        conn.Query(statement.sql, statement.params);
      }
      transaction.Commit();
    } catch (const std::exception& error) {
      // The post-increment means only the first failure's message is kept.
      if (result.failed++ == 0) result.first_failure = error.what();
      continue;
    }
    const double ms =
        std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    result.all.Add(ms);
    // Kinds are looked up linearly and appended when new, which keeps the order in which they were
    // first seen.
    ReplayedKind* kind = nullptr;
    for (ReplayedKind& k : result.kinds) {
      if (k.kind == request.kind) kind = &k;
    }
    if (kind == nullptr)
      kind = &result.kinds.emplace_back(ReplayedKind{request.kind, {}});
    kind->stats.Add(ms);
  }
  result.cpu_seconds = ThreadCpuSeconds() - cpu_start;
  return result;
}

GateFloor MeasureGateFloor(const fs::path& txt_dir, int rounds,
                           const gate::GateLines& request) {
  std::error_code error;
  // A failure to create the folder is ignored here; it surfaces when the files are used.
  fs::create_directories(txt_dir, error);
  ::chmod(txt_dir.c_str(), 0700);
  GateFloor floor;
  {
    // The answering child is made before the gateway side and destroyed after it, when this block
    // ends and before the files are removed.
    const GateFloorBackendProcess answering(txt_dir);
    GateFloorGateway asking(txt_dir, answering.handle());
    constexpr auto kAnswerWait = std::chrono::seconds(5);
    // The first round trips make the files and warm the caches; not counted.
    constexpr int kWarmUp = 50;
    std::uint64_t child_cpu_start = 0;
    double cpu_start = 0;
    // Counting starts at n = 0, so with rounds 200 there are 250 round trips and 200 timed; CPU
    // baselines are taken there, leaving the warm-up out.
    for (int n = -kWarmUp; n < rounds; ++n) {
      if (n == 0) {
        child_cpu_start = ProcessCpuNs(answering.pid());
        cpu_start = ThreadCpuSeconds();
      }
      const Clock::time_point start = Clock::now();
      if (!asking.RoundTrip(request, kAnswerWait)) {
        throw platform::core::IoError(
            "the gate floor's answering process did not answer");
      }
      if (n >= 0) {
        floor.round_trips.Add(
            std::chrono::duration<double, std::milli>(Clock::now() - start)
                .count());
      }
    }
    const std::uint64_t child_cpu_end = ProcessCpuNs(answering.pid());
    // With rounds of zero or less, no baseline is taken and both CPU figures stay 0.
    if (rounds > 0) {
      floor.asking_cpu_ms = (ThreadCpuSeconds() - cpu_start) * 1000.0 / rounds;
      // A start of 0 means the child's CPU was unknown; an end below the start is discarded too.
      if (child_cpu_start != 0 && child_cpu_end >= child_cpu_start) {
        floor.answering_cpu_ms =
            static_cast<double>(child_cpu_end - child_cpu_start) / 1e6 / rounds;
      }
    }
  }
  // The exchange files are removed with their errors ignored, reusing the same error code.
  for (const std::string_view name : {gate::kRequestFile, gate::kAnswerFile}) {
    fs::remove(txt_dir / name, error);
  }
  return floor;
}

namespace {

// The name a traced line stats, when it is a stat of a name: the first
// quoted argument, or for a name relative to a descriptor "fd N/" and the
// name. A stat of the descriptor itself (AT_EMPTY_PATH) is none.
std::optional<std::string> StatName(const std::string& line) {
  // Calls are matched by line prefix, so "fstat(" of an open descriptor is not among them.
  static constexpr std::string_view kCalls[] = {
      "stat(",      "lstat(", "stat64(", "lstat64(",   "newfstatat(",
      "fstatat64(", "statx(", "access(", "faccessat(", "faccessat2("};
  bool stat = false;
  for (const std::string_view call : kCalls) {
    if (line.starts_with(call)) stat = true;
  }
  if (!stat || line.find("AT_EMPTY_PATH") != std::string::npos) {
    return std::nullopt;
  }
  // `first` is the text between the parenthesis and the first quote: newfstatat(5, "y", ...) gives
  // "fd 5/y", while newfstatat(AT_FDCWD, "x.db", ...) keeps "x.db".
  const std::size_t open = line.find('(');
  const std::size_t quote = line.find('"', open);
  if (quote == std::string::npos) return std::nullopt;
  const std::size_t close = line.find('"', quote + 1);
  if (close == std::string::npos) return std::nullopt;
  std::string name = line.substr(quote + 1, close - quote - 1);
  const std::string first = line.substr(open + 1, quote - open - 1);
  if (!name.starts_with("/") && !first.starts_with("AT_FDCWD")) {
    const std::size_t comma = first.find(',');
    name = "fd " + first.substr(0, comma) + "/" + name;
  }
  return name;
}

}  // namespace

// The attribution pass runs only after every file has been read, so `made_by` holds each clone
// found in any thread's file.
TracedCalls CountTracedCalls(const fs::path& prefix, std::string_view gateway) {
  struct Thread {
    ProgramCalls calls;
    bool runs_gateway = false;
  };
  std::map<long, Thread> threads;
  std::map<long, long> made_by;  // thread -> the thread that cloned it
  const std::string stem = prefix.filename().string() + ".";
  std::error_code error;
  // A missing folder leaves the iterator empty, so the result is all zeros.
  for (const fs::directory_entry& entry :
       fs::directory_iterator(prefix.parent_path(), error)) {
    const std::string name = entry.path().filename().string();
    if (!name.starts_with(stem)) continue;
    // The thread id is the number after the stem; names without a positive number are skipped.
    const long tid = std::atol(name.c_str() + stem.size());
    if (tid <= 0) continue;
    Thread& thread = threads[tid];
    std::ifstream in(entry.path());
    for (std::string line; std::getline(in, line);) {
      // Signals and the end of the thread are no calls.
      if (line.starts_with("---") || line.starts_with("+++")) continue;
      ++thread.calls.calls;
      if (line.starts_with("fsync(")) ++thread.calls.fsync;
      if (line.starts_with("fdatasync(")) ++thread.calls.fdatasync;
      if (line.starts_with("connect(")) ++thread.calls.connects;
      if (const std::optional<std::string> name = StatName(line)) {
        ++thread.calls.file_stats;
        ++thread.calls.stats_by_name[*name];
      }
      // Only a successful execve of a path ending in the gateway's name counts, and then every
      // call in that thread's file goes to the gateway, those before the exec included.
      if (line.starts_with("execve(") &&
          line.find(std::string("/") + std::string(gateway) + "\"") !=
              std::string::npos &&
          line.find(" = 0") != std::string::npos) {
        thread.runs_gateway = true;
      }
      // The child's id follows the last "= "; a failed clone returns -1 and is ignored.
      if (line.starts_with("clone") || line.starts_with("fork") ||
          line.starts_with("vfork")) {
        const std::size_t equals = line.rfind("= ");
        const long child = equals == std::string::npos
                               ? 0
                               : std::atol(line.c_str() + equals + 2);
        if (child > 0) made_by[child] = tid;
      }
    }
  }
  // Walks up the chain of cloning threads for at most 64 steps, so a thread belongs to the gateway
  // when any ancestor ran it.
  const auto in_gateway = [&](long tid) {
    for (int depth = 0; depth < 64; ++depth) {
      const auto thread = threads.find(tid);
      if (thread != threads.end() && thread->second.runs_gateway) return true;
      const auto parent = made_by.find(tid);
      if (parent == made_by.end()) return false;
      tid = parent->second;
    }
    return false;
  };
  TracedCalls counted;
  for (const auto& [tid, thread] : threads) {
    // Threads with no link to a gateway thread, and those whose chain is not found, count as
    // back-end.
    ProgramCalls& into = in_gateway(tid) ? counted.gateway : counted.backend;
    into.calls += thread.calls.calls;
    into.fsync += thread.calls.fsync;
    into.fdatasync += thread.calls.fdatasync;
    into.connects += thread.calls.connects;
    into.file_stats += thread.calls.file_stats;
    for (const auto& [name, count] : thread.calls.stats_by_name) {
      into.stats_by_name[name] += count;
    }
  }
  return counted;
}

std::optional<double> ProcessCpuSeconds(int pid, std::optional<int> thread) {
  const std::string proc = "/proc/" + std::to_string(pid);
  std::ifstream in(thread ? proc + "/task/" + std::to_string(*thread) + "/stat"
                          : proc + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)),
                   std::istreambuf_iterator<char>());
  // The name in parentheses may hold blanks; the fields follow its end:
  // state is field 3, utime 14 and stime 15.
  const std::size_t end = text.rfind(')');
  // A missing process or thread leaves the text empty, which gives nullopt.
  if (end == std::string::npos) return std::nullopt;
  std::istringstream fields(text.substr(end + 1));
  std::string field;
  long long utime = 0;
  long long stime = 0;
  for (int n = 3; n <= 15 && fields >> field; ++n) {
    if (n == 14) utime = std::atoll(field.c_str());
    if (n == 15) stime = std::atoll(field.c_str());
  }
  // Fewer than fifteen fields fail the stream and give nullopt.
  if (!fields) return std::nullopt;
  // Clock ticks are turned into seconds: utime 250 and stime 50 at 100 ticks per second give 3.0.
  return static_cast<double>(utime + stime) /
         static_cast<double>(::sysconf(_SC_CLK_TCK));
}

}  // namespace tools
