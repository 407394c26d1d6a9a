// CardThread: one reader operation on a thread of its own, polled by the
// form: its status (card_status.h), the success and end flags, set only after
// the operation's results are stored, and (CardThreadOf) those results under
// a lock. Every public member may be used from any thread.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "platform/card/card_status.h"

namespace platform::card {

// Which balance a card holds after a debit.
enum class BalanceStands {
  kOld,      // nothing written
  kNew,      // the debit is on the card
  kUnknown,  // the card could not be read back (taken away meanwhile)
};

class CardThread {
 public:
  CardThread(const CardThread&) = delete;
  CardThread& operator=(const CardThread&) = delete;

  // Asks the operation to stop at its next check (a debit's write is never
  // cut short).
  void Cancel() { status_.Cancel(); }
  // Waits until the thread has ended; nothing when it never started.
  void Wait();

  bool success() const { return success_.load(std::memory_order_acquire); }
  bool finished() const { return finished_.load(std::memory_order_acquire); }
  std::string status_text() const { return status_.text(); }
  bool TakeStatusChanged() { return status_.TakeChanged(); }

 protected:
  explicit CardThread(CardTiming timing) : status_(timing) {}
  // Stops the thread as Stop does.
  ~CardThread();

  // Runs `body` on a new thread (once per object); its answer is the success
  // flag. An exception out of `body` counts as failure, its text the status.
  void Start(std::function<bool(CardStatus&)> body);
  // Cancels and waits. A derived class calls it first in its destructor, so
  // the thread has ended before the derived members go.
  void Stop();

 private:
  CardStatus status_;
  std::atomic<bool> success_{false};
  std::atomic<bool> finished_{false};
  std::thread thread_;
};

// A CardThread whose operation hands over an `Outcome`.
template <typename Outcome>
class CardThreadOf : public CardThread {
 public:
  // The results so far; complete once finished().
  Outcome outcome() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return outcome_;
  }

 protected:
  using CardThread::CardThread;
  ~CardThreadOf() = default;

  // Runs `change` on the results under their lock (the thread's side).
  template <typename Change>
  void UpdateOutcome(Change&& change) {
    std::lock_guard<std::mutex> lock(mutex_);
    change(outcome_);
  }

 private:
  mutable std::mutex mutex_;
  Outcome outcome_;
};

}  // namespace platform::card
