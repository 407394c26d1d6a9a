// RequestCycle (`TfrmZQMain.HandleRequest`): runs one handheld request end to
// end through the protocol engine and, for a gate command, the gate
// exchange; a settlement's ordered dishes (`paybill`) are sent, and must be
// accepted, before its own request. The engine is used under its request
// lock, which is never held while a request waits for its turn at the gate
// or for the back-end, so a local command never waits for the gate. Any
// thread; gate exchanges run one at a time.
#pragma once

#include <atomic>
#include <string>
#include <string_view>

#include "gateway/protocol/pda_client.h"
#include "gateway/server/gate_exchange.h"
#include "platform/core/mutex.h"
#include "platform/core/thread_annotations.h"

namespace gateway::server {

struct RequestResult {
  std::string reply;        // empty: the handheld gets no answer
  std::string summary;      // the request's log summary
  std::string device_name;  // display name of the requesting device
  std::string download;     // bytes of a file to send raw instead of a reply
  // The request named a UID bound to another place and was refused: the
  // device's pending reply is not this one.
  bool from_elsewhere = false;
};

class RequestCycle {
 public:
  // `engine` and `gate` must outlive the cycle.
  RequestCycle(gateway::protocol::TPDAClient& engine, GateExchange& gate);

  // Never throws: an error leaves the reply empty and puts the error, with
  // the request (its secrets masked), into the summary. A gate command that
  // cannot be exchanged (the back-end does not answer, the request file
  // cannot be written) is answered with the error reply saying so.
  // `address` labels the handheld; `place` (the socket's address and the
  // address the request named; `address` when empty) is what a login binds
  // its UID to.
  RequestResult HandleRequest(std::string_view request_text,
                              std::string_view address,
                              std::string_view place = {})
      QV_EXCLUDES(request_lock());

  // The post of the exchange the cycle uses: `post`, and after a request has
  // been handed to the back-end with it (WM_GATE, LParam 1), what the
  // request may do while the back-end works on it on the exchanging thread,
  // the sync of the order numbers it recorded while it was built.
  static GateExchange::PostToBackend PostForRequests(
      GateExchange::PostToBackend post);

  // The engine's request lock.
  platform::core::Mutex& request_lock() const
      QV_RETURN_CAPABILITY(engine_.request_lock()) {
    return engine_.request_lock();
  }

  // `FFatalDbError`: a request failed with one of the database texts after
  // which the gateway should be restarted. Any thread.
  bool fatal_db_error() const { return fatal_db_error_.load(); }

 private:
  // The exchange of a gate command that ProcessRequest prepared.
  void ExchangeWithBackend(gateway::protocol::PdaRequest& request,
                           RequestResult& result) QV_EXCLUDES(request_lock());

  gateway::protocol::TPDAClient& engine_;
  GateExchange& gate_;
  std::atomic<bool> fatal_db_error_{false};
};

}  // namespace gateway::server
