#include "gateway/server/request_cycle.h"

#include <array>
#include <exception>
#include <optional>
#include <utility>

#include "gateway/data/mobile_mgr.h"
#include "gateway/protocol/checkout_commands.h"
#include "gateway/protocol/login_command.h"
#include "gateway/protocol/pda_client.h"
#include "gateway/server/gate_exchange.h"
#include "gateway/server/log_mask.h"
#include "gateway/server/time_text.h"
#include "platform/text/cp936.h"

namespace gateway::server {
namespace {

constexpr std::array<std::string_view, 3> kFatalDbTexts = {
    "未指定的错误", "无法在此会话中启动更多的事务", "连接异常"};

// The sync of the order numbers that the request of this thread recorded
// while it was built, run while the back-end works on the request.
thread_local const gateway::data::TMobileMgr::JournalSync* backend_turn_sync =
    nullptr;

// The command whose canned answer (debug mode without a back-end) serves a
// request sent ahead of a settlement: an open-table or an order request.
std::string_view CannedAnswerName(const GateLines& lines) {
  return !lines.empty() && lines.front().view().starts_with("KT ") ? "opendesk"
                                                                   : "adddish";
}

}  // namespace

RequestCycle::RequestCycle(gateway::protocol::TPDAClient& engine,
                           GateExchange& gate)
    : engine_(engine), gate_(gate) {}

RequestResult RequestCycle::HandleRequest(std::string_view request_text,
                                          std::string_view address,
                                          std::string_view place) {
  RequestResult result;
  gateway::protocol::PdaRequest request(address);
  if (!place.empty()) request.place = std::string(place);
  try {
    bool answered = false;
    gateway::data::TMobileMgr::JournalSync recorded;
    {
      const platform::core::MutexLock lock(request_lock());
      answered = engine_.ProcessRequest(request, request_text);
      if (!answered) recorded = engine_.devices().TakeJournalSync();
    }
    if (answered) {
      result.summary =
          request.FSummary + ", L" +
          std::to_string(platform::text::ToGbk(request.FReplyText).size());
    } else {
      // The order numbers the request recorded become durable while the
      // back-end works on it (PostForRequests), not after its answer.
      backend_turn_sync = &recorded;
      struct Forget {
        ~Forget() { backend_turn_sync = nullptr; }
      } forget;
      ExchangeWithBackend(request, result);
    }
    result.reply = request.GetReplyText();
    result.download = std::move(request.FDownload);
    result.from_elsewhere = request.from_elsewhere;
  } catch (const std::exception& error) {
    result.reply.clear();
    result.download.clear();
    result.from_elsewhere = request.from_elsewhere;
    const std::string message = error.what();
    if (!result.summary.empty()) result.summary += "\r\n";
    result.summary += LongTimeText(std::chrono::system_clock::now()) + "," +
                      std::string(address) + ",数据处理错误 ," + message +
                      "\n" + MaskRequestText(request_text);
    for (const std::string_view fatal : kFatalDbTexts) {
      if (message.find(fatal) != std::string::npos) fatal_db_error_ = true;
    }
  }
  gateway::data::TMobileMgr::JournalSync journal;
  try {
    const platform::core::MutexLock lock(request_lock());
    result.device_name = engine_.devices().GetDevName(request.FUid);
    // The device of the request is current: what its reply needs durable.
    if (!request.FUid.empty()) journal = engine_.devices().TakeJournalSync();
  } catch (const std::exception&) {
    // The name only labels the log line.
  }
  // The device's order numbers are on disk before the answer goes (done
  // already, as a rule, while the back-end worked), but the next request
  // does not wait for the disk under the lock.
  try {
    journal.Sync();
  } catch (const std::exception& error) {
    result.summary += std::string(" ") + error.what();
  }
  return result;
}

GateExchange::PostToBackend RequestCycle::PostForRequests(
    GateExchange::PostToBackend post) {
  return [post = std::move(post)](std::uint32_t msg, std::int64_t wparam,
                                  std::int64_t lparam) {
    const bool posted = post(msg, wparam, lparam);
    if (!posted || lparam != kGateFileReady) return posted;
    // The back-end has the request: the disk's turn, on this thread.
    if (const gateway::data::TMobileMgr::JournalSync* sync =
            std::exchange(backend_turn_sync, nullptr)) {
      try {
        sync->Sync();
      } catch (const std::exception&) {
        // The failure stays with the journal: the reply's own sync gives
        // it again, for the log line.
      }
    }
    return true;
  };
}

void RequestCycle::ExchangeWithBackend(gateway::protocol::PdaRequest& request,
                                       RequestResult& result) {
  result.summary = request.FSummary + "  , ==>";
  // The handheld is told at once when no exchange can be made: it never
  // waits for a back-end that does not answer, nor for a full disk.
  // (A login that never reached the back-end had no password checked.)
  const auto refuse = [this, &request, &result](std::string_view reason) {
    std::string text(reason);
    if (request.FCmd == "login") {
      const platform::core::MutexLock lock(request_lock());
      text = gateway::protocol::UnexchangedLoginText(engine_, request, reason);
    }
    request.AddErrorReply(request.FReplyData, text);
    request.WriteReply(request.FReplyData);
    result.summary += " " + text;
  };
  std::optional<GateExchange::Turn> turn = gate_.TakeTurn();
  if (!turn) {
    refuse(kBackendDownText);
    return;
  }
  try {
    // A settlement's dishes go first; their refusal answers the request and
    // the settlement is not sent.
    const auto send_first = [this, &turn](const GateLines& lines) {
      return gate_.Run(*turn, lines, CannedAnswerName(lines)).answer;
    };
    if (gateway::protocol::SendPayBillDishes(request, send_first)) {
      const GateOutcome outcome =
          gate_.Run(*turn, request.FGateRequest, request.FCmd);
      // The answer is read: the next exchange may begin while this one's
      // reply is made.
      turn.reset();
      if (outcome.signalled) result.summary += " * ";
      request.FGateReply = outcome.answer;
      const platform::core::MutexLock lock(request_lock());
      engine_.ParseGateReply(request);
    }
  } catch (const GateUnavailable& unavailable) {
    refuse(unavailable.what());
    return;
  }
  result.summary +=
      LongTimeText(std::chrono::system_clock::now()) + " ," + request.FSummary;
}

}  // namespace gateway::server
