// The scheduling priority of the calling thread alone (Linux gives each
// thread its own nice value): for a thread whose work may wait while the
// answers to requests are made. Any thread.
#pragma once

namespace platform::proc {

// Lowers the calling thread's priority by `steps` nice steps (up to the
// lowest); the process's other threads keep theirs. Returns false when the
// system refused (nothing changed then).
bool LowerThisThreadsPriority(int steps);

// How many steps below the service its helper threads run (the kitchen
// printing, the socket notifier).
inline constexpr int kHelperThreadPriorityDrop = 5;

}  // namespace platform::proc
