// The scan page's platform requests, each on a thread of its own until its
// answer is stored (member_pages_form.cpp), also after the cashier left the
// dialog and the form is gone: their threads are kept here, so that the
// process's exit (and the library's unload) waits for each, at most as long
// as it may take (its time-out and the store of its answer), and sees it
// end. Any thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

namespace backoffice::checkout {

class LatePlatformCalls {
 public:
  LatePlatformCalls() = default;
  // Waits for the calls under way (Wait).
  ~LatePlatformCalls();
  LatePlatformCalls(const LatePlatformCalls&) = delete;
  LatePlatformCalls& operator=(const LatePlatformCalls&) = delete;

  // Runs `call`, which ends within `limit`, on a thread of its own; what
  // `call` holds goes before the call counts as ended. Throws
  // std::system_error when no thread can be started.
  void Run(std::chrono::steady_clock::duration limit,
           std::function<void()> call);
  // Waits until every call has ended and its thread is gone, or until the
  // limit of the latest one passed (its thread is then left to run); true
  // when none is under way.
  bool Wait();

 private:
  struct Call {
    std::thread thread;
    bool ended = false;
  };
  // What the calls' threads touch: theirs too, as a thread left to run
  // (Wait) may outlive this.
  struct Shared {
    std::mutex mutex;
    std::condition_variable ended;
    std::list<std::shared_ptr<Call>> calls;
    std::chrono::steady_clock::time_point deadline;
  };
  // Joins the threads of the calls that ended. Holds shared_->mutex.
  void JoinEnded();

  const std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
};

// The calls of this process's checkout (its one instance, destroyed at the
// exit).
LatePlatformCalls& TheLatePlatformCalls();

}  // namespace backoffice::checkout
