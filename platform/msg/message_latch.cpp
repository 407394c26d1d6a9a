/*
 * Holds at most one matching message under a mutex: Offer filters with the stored predicate,
 * stores the message and notifies, and WaitFor blocks on the condition variable until one is
 * stored, then empties the latch.
 */
#include "platform/msg/message_latch.h"

#include <algorithm>
#include <utility>

namespace platform::msg {

MessageLatch::MessageLatch(std::function<bool(const Message&)> matches)
    : matches_(std::move(matches)) {}

void MessageLatch::Reset() {
  std::lock_guard<std::mutex> lock(mutex_);
  message_.reset();
}

bool MessageLatch::Offer(const Message& message) {
  // The predicate runs outside the lock, so a slow matcher never holds up WaitFor, Reset or IsSet.
  if (!matches_(message)) return false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    message_ = message;
  }
  caught_.notify_all();
  return true;
}

std::optional<Message> MessageLatch::WaitFor(
    std::chrono::milliseconds timeout) {
  // Cut, so that the deadline never overflows.
  timeout = std::min(timeout,
                     std::chrono::milliseconds(std::chrono::hours(24 * 365)));
  std::unique_lock<std::mutex> lock(mutex_);
  if (!caught_.wait_for(lock, timeout,
                        [this] { return message_.has_value(); })) {
    return std::nullopt;
  }
  std::optional<Message> taken = std::move(message_);
  // Moving out of an optional leaves it engaged, so this reset is what empties the latch.
  message_.reset();
  return taken;
}

bool MessageLatch::IsSet() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return message_.has_value();
}

}  // namespace platform::msg
