#include "platform/proc/thread_priority.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace platform::proc {

bool LowerThisThreadsPriority(int steps) {
  // A thread's id names it alone to setpriority.
  const auto thread = static_cast<id_t>(::gettid());
  errno = 0;
  const int now = ::getpriority(PRIO_PROCESS, thread);
  if (now == -1 && errno != 0) return false;
  return ::setpriority(PRIO_PROCESS, thread,
                       std::min(now + std::max(steps, 0), 19)) == 0;
}

}  // namespace platform::proc
