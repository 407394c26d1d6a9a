// CardStatus: what a card operation thread and the form that polls it share —
// the status text, the cancel request and the pauses that let the operator
// read each step. Every member may be used from any thread.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>

namespace platform::card {

// How long a card operation waits after a status text (so the operator can
// read it and the reader is not polled faster) and after a progress dot.
struct CardTiming {
  std::chrono::milliseconds status_pause{500};
  std::chrono::milliseconds progress_pause{100};
  // No waiting at all, for tests.
  static CardTiming None() {
    return {std::chrono::milliseconds(0), std::chrono::milliseconds(0)};
  }
};

class CardStatus {
 public:
  explicit CardStatus(CardTiming timing) : timing_(timing) {}

  // Sets the text, marks it changed and waits the status pause (a cancel
  // ends the wait early).
  void Set(std::string text);
  // Sets the text followed by one more dot than the last progress text of
  // the same operation, and waits the progress pause.
  void Progress(const std::string& text);
  // The text last set.
  std::string text() const;
  // True once after each change of the text.
  bool TakeChanged();

  // Asks the operation to stop at its next check; wakes a pause.
  void Cancel();
  bool cancelled() const { return cancel_.load(); }

 private:
  void Pause(std::chrono::milliseconds length);

  const CardTiming timing_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::string text_;       // guarded by mutex_
  bool changed_ = false;   // guarded by mutex_
  int progress_dots_ = 0;  // thread only
  std::atomic<bool> cancel_{false};
};

}  // namespace platform::card
