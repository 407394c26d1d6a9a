// Mutex and MutexLock: std::mutex as a lock Clang's thread-safety analysis
// follows, so members marked QV_GUARDED_BY are checked at compile time; and
// the few tools around it (a scoped release, a condition variable). Any
// thread.
#pragma once

#include <condition_variable>
#include <mutex>

#include "platform/core/thread_annotations.h"

namespace platform::core {

class QV_CAPABILITY("mutex") Mutex {
 public:
  Mutex() = default;
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;

  void Lock() QV_ACQUIRE() { mutex_.lock(); }
  void Unlock() QV_RELEASE() { mutex_.unlock(); }

  // Tells the analysis that the calling thread holds the lock where it cannot
  // see it taken (a call through std::function). Checks nothing at run time.
  void AssertHeld() const QV_ASSERT_CAPABILITY(this) {}

 private:
  std::mutex mutex_;
};

// Holds `mutex` from construction to destruction.
class QV_SCOPED_CAPABILITY MutexLock {
 public:
  explicit MutexLock(Mutex& mutex) QV_ACQUIRE(mutex) : mutex_(mutex) {
    mutex_.Lock();
  }
  ~MutexLock() QV_RELEASE() { mutex_.Unlock(); }
  MutexLock(const MutexLock&) = delete;
  MutexLock& operator=(const MutexLock&) = delete;

 private:
  Mutex& mutex_;
};

// Releases `mutex`, which the caller holds, from construction to
// destruction, and takes it again then (also when an exception leaves).
class QV_SCOPED_CAPABILITY MutexRelease {
 public:
  explicit MutexRelease(Mutex& mutex) QV_RELEASE(mutex) : mutex_(mutex) {
    mutex_.Unlock();
  }
  // (The analysis undoes a scoped capability's constructor at its end.)
  ~MutexRelease() QV_RELEASE() { mutex_.Lock(); }
  MutexRelease(const MutexRelease&) = delete;
  MutexRelease& operator=(const MutexRelease&) = delete;

 private:
  Mutex& mutex_;
};

// A condition variable over a Mutex.
class CondVar {
 public:
  // Releases `mutex`, waits for a SignalAll (or a spurious wake: check the
  // condition in a loop) and holds `mutex` again on return.
  void Wait(Mutex& mutex) QV_REQUIRES(mutex) {
    Adapter adapter{mutex};
    condition_.wait(adapter);
  }
  void SignalAll() { condition_.notify_all(); }

 private:
  // The lock/unlock pair std::condition_variable_any calls.
  struct Adapter {
    Mutex& mutex;
    void lock() QV_NO_THREAD_SAFETY_ANALYSIS { mutex.Lock(); }
    void unlock() QV_NO_THREAD_SAFETY_ANALYSIS { mutex.Unlock(); }
  };
  std::condition_variable_any condition_;
};

}  // namespace platform::core
