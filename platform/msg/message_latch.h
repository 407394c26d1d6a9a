// MessageLatch: lets one thread wait for a message that another thread's
// receive loop hands in, woken by the message itself (no sleeping in steps).
// Typical use: a connection thread posts a request and waits for the answer
// message while the main thread runs Window::Wait and offers each message.
// All methods may be called from any thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>

#include "platform/msg/window.h"

namespace platform::msg {

class MessageLatch {
 public:
  // `matches` picks the messages this latch catches; it runs on the thread
  // that calls Offer and is kept for the latch's life.
  explicit MessageLatch(std::function<bool(const Message&)> matches);

  // Forgets a message caught before. Call it before posting a request, so
  // that only an answer that arrives afterwards ends the wait.
  void Reset();

  // Receive loop: stores `message` and wakes the waiter when it matches.
  // Returns whether it matched. A later match replaces an earlier one.
  bool Offer(const Message& message);

  // Waits up to `timeout` for a caught message and takes it (the latch is
  // empty afterwards). Returns nullopt on time-out.
  std::optional<Message> WaitFor(std::chrono::milliseconds timeout);

  // Whether a caught message waits to be taken.
  bool IsSet() const;

 private:
  std::function<bool(const Message&)> matches_;
  mutable std::mutex mutex_;
  std::condition_variable caught_;
  std::optional<Message> message_;
};

}  // namespace platform::msg
