// ClientList: one record per handheld address that ever connected, kept for
// the whole run, and the gateway's request lock, under which every handheld
// request and every gate exchange runs. Any thread.
#pragma once

#include <chrono>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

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
  std::mutex& request_lock() { return request_lock_; }

  // Connect: the record of `address` (made on first contact, with its row),
  // now served by the calling thread; its row shows "活动". The reference
  // stays valid for the list's life.
  TClient& Connect(std::string_view address,
                   std::chrono::system_clock::time_point now);
  // Disconnect: empties the row's state.
  void Disconnect(TClient& record);
  // The serving loop's step 1: last activity and the handheld's address.
  void Touch(TClient& record, std::string_view address,
             std::chrono::system_clock::time_point now);

  std::size_t size() const;
  // A copy of the record of `address`, for tests and the view.
  std::optional<TClient> Find(std::string_view address) const;

 private:
  ServerConsole& console_;
  std::mutex request_lock_;
  mutable std::mutex records_lock_;  // records and rows only; never held long
  std::deque<TClient> records_;
};

}  // namespace gateway::server
