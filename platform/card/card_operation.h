// CardOperation: one reader operation on a thread of its own, polled by the
// form: its status (card_status.h), and the success and end flags, set only
// after the operation's results are stored. Any thread.
#pragma once

#include <atomic>
#include <functional>
#include <thread>

#include "platform/card/card_status.h"

namespace platform::card {

// Which balance a card holds after a debit.
enum class BalanceStands {
  kOld,      // nothing written
  kNew,      // the debit is on the card
  kUnknown,  // the card could not be read back (taken away meanwhile)
};

class CardOperation {
 public:
  explicit CardOperation(CardTiming timing) : status_(timing) {}
  // Asks the operation to stop and waits for its thread.
  ~CardOperation();
  CardOperation(const CardOperation&) = delete;
  CardOperation& operator=(const CardOperation&) = delete;

  // Runs `body` on a new thread (once per object); its answer is the success
  // flag. An exception out of `body` counts as failure, its text the status.
  void Start(std::function<bool(CardStatus&)> body);
  // Waits until the thread has ended; nothing when it never started.
  void Wait();

  CardStatus& status() { return status_; }
  const CardStatus& status() const { return status_; }
  bool success() const { return success_.load(std::memory_order_acquire); }
  bool finished() const { return finished_.load(std::memory_order_acquire); }

 private:
  CardStatus status_;
  std::atomic<bool> success_{false};
  std::atomic<bool> finished_{false};
  std::thread thread_;
};

}  // namespace platform::card
