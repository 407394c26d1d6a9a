/*
 * Keeps the text and changed flag under mutex_, and makes each pause wait on wake_ until its
 * length passes or a cancel arrives.
 */
#include "platform/card/card_status.h"

#include <utility>

namespace platform::card {

void CardStatus::Set(std::string text) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    text_ = std::move(text);
    changed_ = true;
  }
  Pause(timing_.status_pause);
}

void CardStatus::Progress(const std::string& text) {
  ++progress_dots_;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    text_ = text + std::string(static_cast<std::size_t>(progress_dots_), '.');
    changed_ = true;
  }
  Pause(timing_.progress_pause);
}

std::string CardStatus::text() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return text_;
}

bool CardStatus::TakeChanged() {
  std::lock_guard<std::mutex> lock(mutex_);
  return std::exchange(changed_, false);
}

void CardStatus::Cancel() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Stored under the lock so that a Pause between its predicate check and its wait cannot miss
    // the notify.
    cancel_.store(true);
  }
  wake_.notify_all();
}

void CardStatus::Pause(std::chrono::milliseconds length) {
  // Zero lengths, as CardTiming::None gives, return at once.
  if (length.count() <= 0) return;
  std::unique_lock<std::mutex> lock(mutex_);
  wake_.wait_for(lock, length, [this] { return cancel_.load(); });
}

}  // namespace platform::card
