// ClientList: one record per handheld address that ever connected, kept for
// the whole run, and the gateway's request lock, under which every handheld
// request and every gate exchange runs. Any thread.
#pragma once

#include <chrono>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "platform/core/mutex.h"
#include "platform/core/thread_annotations.h"

namespace gateway::server {

class ServerConsole;

struct TClient {
  std::string IP;  // the key: at most 20 characters
  std::chrono::system_clock::time_point ConnectTime;
  std::chrono::system_clock::time_point LastActive;
  std::thread::id Thread;
  int ItemIndex = -1;  // row in the connection list
};

class ClientList {
 public:
  // `console` must outlive the list.
  explicit ClientList(ServerConsole& console);

  // The request lock (the lock of `ClientList` in the original).
  platform::core::Mutex& request_lock() QV_RETURN_CAPABILITY(request_lock_) {
    return request_lock_;
  }

  // Connect: the record of `address` (made on first contact, with its row),
  // now served by the calling thread; its row shows "活动". The reference
  // stays valid for the list's life.
  TClient& Connect(std::string_view address,
                   std::chrono::system_clock::time_point now);
  // Disconnect: empties the row's state.
  void Disconnect(TClient& record);
  // Before each request of a connection: last activity and the handheld's
  // address.
  void Touch(TClient& record, std::string_view address,
             std::chrono::system_clock::time_point now);

  std::size_t size() const;
  // A copy of the record of `address`, for tests and the view.
  std::optional<TClient> Find(std::string_view address) const;

 private:
  ServerConsole& console_;
  platform::core::Mutex request_lock_;
  // Records and rows only; never held long.
  mutable platform::core::Mutex records_lock_;
  std::deque<TClient> records_ QV_GUARDED_BY(records_lock_);
};

}  // namespace gateway::server
