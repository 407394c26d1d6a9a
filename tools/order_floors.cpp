#include "tools/order_floors.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string_view>
#include <system_error>

#include "platform/core/error.h"
#include "platform/db/transaction.h"

namespace tools {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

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
  const auto until = start + std::chrono::duration_cast<Clock::duration>(
                                 std::chrono::duration<double>(seconds));
  Clock::time_point now = start;
  while (ok && now < until) {
    // Each write on a page of its own, as a log's commits append.
    ok = ::pwrite(fd, block, sizeof block, syncs * 4096) ==
             static_cast<ssize_t>(sizeof block) &&
         ::fdatasync(fd) == 0;
    ++syncs;
    now = Clock::now();
  }
  ::close(fd);
  std::error_code ignored;
  fs::remove(file, ignored);
  if (!ok) throw platform::core::IoError("cannot sync " + file.string());
  return static_cast<double>(syncs) /
         std::chrono::duration<double>(now - start).count();
}

std::uintmax_t LogSize(const fs::path& log) {
  std::error_code error;
  const std::uintmax_t size = fs::file_size(log, error);
  return error ? 0 : size;
}

const LatencyStats* ReplayResult::Kind(const std::string& kind) const {
  for (const ReplayedKind& k : kinds) {
    if (k.kind == kind) return &k.stats;
  }
  return nullptr;
}

namespace {

std::string ReadAll(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw platform::core::IoError("cannot read " + file.string());
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<platform::db::StatementRecord> StatementsOf(
    const std::string& log, const LoggedRequest& request) {
  std::vector<platform::db::StatementRecord> statements;
  const std::size_t end =
      std::min<std::size_t>(log.size(), static_cast<std::size_t>(request.end));
  // The printing thread logs after the answer, so a request's byte range can
  // cut a line: a line belongs to the request in whose range it starts.
  std::size_t at = static_cast<std::size_t>(request.begin);
  if (at > 0 && at < log.size() && log[at - 1] != '\n') {
    const std::size_t next = log.find('\n', at);
    at = next == std::string::npos ? log.size() : next + 1;
  }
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

ReplayResult ReplayRequests(platform::db::Connection& conn, const fs::path& log,
                            const std::vector<LoggedRequest>& requests) {
  const std::string text = ReadAll(log);
  ReplayResult result;
  for (const LoggedRequest& request : requests) {
    const auto statements = StatementsOf(text, request);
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
      if (result.failed++ == 0) result.first_failure = error.what();
      continue;
    }
    const double ms =
        std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    result.all.Add(ms);
    ReplayedKind* kind = nullptr;
    for (ReplayedKind& k : result.kinds) {
      if (k.kind == request.kind) kind = &k;
    }
    if (kind == nullptr)
      kind = &result.kinds.emplace_back(ReplayedKind{request.kind, {}});
    kind->stats.Add(ms);
  }
  return result;
}

SyncCalls CountSyncCalls(const fs::path& strace_log) {
  std::ifstream in(strace_log);
  SyncCalls calls;
  for (std::string line; std::getline(in, line);) {
    // "1234 fdatasync(5 <unfinished ...>" and its "<... fdatasync resumed>"
    // are one call: the resumed half is not counted.
    if (line.find("resumed>") != std::string::npos) continue;
    if (line.find(" fsync(") != std::string::npos) ++calls.fsync;
    if (line.find(" fdatasync(") != std::string::npos) ++calls.fdatasync;
  }
  return calls;
}

}  // namespace tools
