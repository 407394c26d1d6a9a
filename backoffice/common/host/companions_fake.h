// ScriptedCompanions: the companions of a back-office form in tests: replies
// and authorisations from queues, every request recorded. Tests only; one
// thread.
#pragma once

#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "backoffice/common/host/companions.h"
#include "platform/money/money_text.h"

namespace backoffice::common::testing {

class ScriptedCompanions final : public Companions {
 public:
  void QueueReply(std::string reply) { replies_.push_back(std::move(reply)); }
  void QueueAuth(bool granted) { grants_.push_back(granted); }

  // A call with nothing queued answers as a missing library leaves it.
  std::string Call(std::string_view library,
                   std::string_view request) override {
    requests.push_back(std::string(library) + " " + std::string(request));
    if (replies_.empty()) return "1;no called;";
    std::string reply = replies_.front();
    replies_.pop_front();
    return reply;
  }
  // An authorisation with nothing queued is refused.
  bool AskOtherUserAuth(int operation_kind, int, std::string_view bill_id,
                        std::string_view module_id,
                        std::string_view operation_text,
                        platform::money::Money amount) override {
    requests.push_back("auth " + std::to_string(operation_kind) + " " +
                       std::string(bill_id) + " " + std::string(module_id) +
                       " " + std::string(operation_text) + " " +
                       platform::money::FormatMoney(amount));
    if (grants_.empty()) return false;
    const bool granted = grants_.front();
    grants_.pop_front();
    return granted;
  }

  std::vector<std::string> requests;

 private:
  std::deque<std::string> replies_;
  std::deque<bool> grants_;
};

}  // namespace backoffice::common::testing
