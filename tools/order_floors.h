// The floors order_bench prints beside its figures, measured in the same
// run: the disk's sync rate in a folder, the statements the back-end logged
// for each request replayed as plain transactions, the gate exchange's own
// steps between two processes, and the disk syncs an strace log counts. Test
// tools only; one thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gate/gate_lines.h"
#include "platform/db/connection.h"
#include "platform/db/statement_record.h"
#include "tools/latency_stats.h"

namespace tools {

// Small writes appended one a page, each followed by fdatasync, in a scratch
// file of `dir` for about `seconds`: syncs per second. Throws
// platform::core::IoError when the file cannot be made or synced.
double DiskSyncRate(const std::filesystem::path& dir, double seconds);

// One request as the statement log holds it: the bytes [begin, end) that
// the back-end appended while the request was served.
struct LoggedRequest {
  std::string kind;
  std::uintmax_t begin = 0;
  std::uintmax_t end = 0;
};

// The size of the statement log now (0 before it exists).
std::uintmax_t LogSize(const std::filesystem::path& log);

struct ReplayedKind {
  std::string kind;
  LatencyStats stats;
};

struct ReplayResult {
  std::vector<ReplayedKind> kinds;  // in the order first seen
  LatencyStats all;
  std::size_t requests = 0;
  std::size_t statements = 0;
  int failed = 0;          // requests rolled back
  double cpu_seconds = 0;  // the replaying thread's, user and system
  std::string first_failure;

  const LatencyStats* Kind(const std::string& kind) const;
};

// The statements of `requests`, read from `log`, run again on `conn` in the
// same order, each request as one transaction, timed. A request whose
// statements fail is rolled back and counted. Throws IoError when the log
// cannot be read or holds a line that is no statement.
ReplayResult ReplayRequests(platform::db::Connection& conn,
                            const std::filesystem::path& log,
                            const std::vector<LoggedRequest>& requests);

// The gate exchange's floor: what a request costs that passes the gate and
// does nothing else. This process does the gateway's side of each round trip
// (GateFloorGateway: `request` as T1.TXT in `txt_dir`, WM_GATE, the answer
// awaited, R1.TXT read) with a forked child as the back-end
// (GateFloorBackendProcess); start it while this process has one thread.
// Throws platform::core::IoError when the folder, a file or a window fails,
// or the answering process does not answer within a few seconds.
struct GateFloor {
  LatencyStats round_trips;  // ms each, as the asking process sees them
  // CPU per round trip of each process, user and system, ms.
  double asking_cpu_ms = 0;
  double answering_cpu_ms = 0;
};
GateFloor MeasureGateFloor(const std::filesystem::path& txt_dir, int rounds,
                           const gate::GateLines& request);

// The system calls of one traced program.
struct ProgramCalls {
  long calls = 0;
  long fsync = 0;
  long fdatasync = 0;
  long connects = 0;
  // Stats of a file by its name (stat, lstat, statx, newfstatat, access and
  // the like; not fstat of an open descriptor), and of each name: a name
  // relative to a descriptor is given as "fd N/" and the name.
  long file_stats = 0;
  std::map<std::string, long> stats_by_name;
  long syncs() const { return fsync + fdatasync; }
};

// What an `strace -ff -o PREFIX` trace of the back-end (and the gateway it
// starts) holds so far: one file PREFIX.TID per thread. A thread belongs to
// the gateway when it or the thread that made it ran the program `gateway`
// (its file name), else to the back-end.
struct TracedCalls {
  ProgramCalls backend;
  ProgramCalls gateway;
};
TracedCalls CountTracedCalls(const std::filesystem::path& prefix,
                             std::string_view gateway);

// The CPU time a process has used so far, all its threads, user and system
// (/proc/PID/stat), or only that of one of its threads (the main thread's id
// is the process's); nullopt when the process or thread is not there.
std::optional<double> ProcessCpuSeconds(int pid,
                                        std::optional<int> thread = {});

}  // namespace tools
