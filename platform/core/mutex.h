// Mutex and MutexLock: std::mutex as a lock Clang's thread-safety analysis
// follows, so members marked QV_GUARDED_BY are checked at compile time.
// Any thread.
#pragma once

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

}  // namespace platform::core
