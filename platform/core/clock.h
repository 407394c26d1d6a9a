// Clock: the wall clock behind an interface, so models and tests choose the time.
// SystemClock may be used from any thread.
#pragma once

#include <chrono>

namespace platform::core {

class Clock {
 public:
  virtual ~Clock() = default;
  // Local wall-clock time.
  virtual std::chrono::system_clock::time_point Now() const = 0;
  // Monotonic time, for elapsed intervals.
  virtual std::chrono::steady_clock::time_point Steady() const = 0;
};

class SystemClock final : public Clock {
 public:
  std::chrono::system_clock::time_point Now() const override {
    return std::chrono::system_clock::now();
  }
  std::chrono::steady_clock::time_point Steady() const override {
    return std::chrono::steady_clock::now();
  }
  // The process-wide instance.
  static const SystemClock& Instance() {
    static const SystemClock clock;
    return clock;
  }
};

}  // namespace platform::core
