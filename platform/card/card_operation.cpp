/*
 * Runs one body on its own thread; an exception becomes failure with its text as the status, and
 * success is stored before finished.
 */
#include "platform/card/card_operation.h"

#include <exception>
#include <utility>

namespace platform::card {

CardOperation::~CardOperation() {
  status_.Cancel();
  Wait();
}

void CardOperation::Start(std::function<bool(CardStatus&)> body) {
  if (thread_.joinable()) return;
  thread_ = std::thread([this, body = std::move(body)] {
    bool ok = false;
    try {
      ok = body(status_);
    } catch (const std::exception& error) {
      status_.Set(error.what());
    } catch (...) {
      status_.Set("card operation failed");
    }
    success_.store(ok, std::memory_order_release);
    finished_.store(true, std::memory_order_release);
  });
}

void CardOperation::Wait() {
  // A Wait from the body's own thread returns at once instead of joining itself.
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) {
    thread_.join();
  }
}

}  // namespace platform::card
