// What a process has used so far, summed over its threads, from /proc: its
// CPU time and the times its threads gave up the CPU to wait. For the load
// drivers; any thread.
#pragma once

#include <cstdint>

namespace tools {

// The CPU time process `pid` has used so far, over all its threads, in ns;
// 0 when unknown.
std::uint64_t ProcessCpuNs(int pid);

// The times process `pid`'s threads have given up the CPU to wait (voluntary
// context switches): one for each hand-off from thread to thread and each
// wait for a peer; 0 when unknown.
std::uint64_t ProcessWaits(int pid);

}  // namespace tools
