#include "backend/service/hand_set_form.h"

#include <signal.h>

#include <cerrno>
#include <exception>
#include <utility>

#include "backend/gate/gate_dispatch.h"
#include "backend/gate/gate_files.h"
#include "backend/service/request_log.h"
#include "backend/service/run_list.h"
#include "backend/service/server_time.h"
#include "backend/service/statement_log.h"
#include "gate/gate_lines.h"
#include "gate/gate_messages.h"
#include "platform/text/cp936.h"

namespace backend {

using platform::msg::Message;
using platform::msg::WindowHandle;

namespace {

bool ProcessAlive(pid_t pid) { return ::kill(pid, 0) == 0 || errno == EPERM; }

// The answer as its message carries it: the lines, or, when they are more
// than a message carries (a long bill query, which books nothing), the
// header and the reason.
std::string CarriedAnswer(const GateLines& lines, const std::string& reason) {
  std::string bytes = gate::JoinGateLines(lines).bytes();
  if (bytes.size() <= platform::msg::kMaxMessageBytes) return bytes;
  GateLines refusal;
  if (!lines.empty()) refusal.push_back(lines.front());
  refusal.push_back(platform::text::ToGbk(
      "应答文件无法写入,请检查磁盘空间 (cannot write the answer file): " +
      reason.substr(0, 200)));
  return gate::JoinGateLines(refusal).bytes();
}

}  // namespace

TfrmHandSet::TfrmHandSet(HandSetServices services)
    : services_(std::move(services)) {
  if (!services_.process_alive) services_.process_alive = ProcessAlive;
}

void TfrmHandSet::SetPartnerFromCommandLine(WindowHandle partner) {
  partner_ = partner;
  partner_pid_ = 0;
  const auto own = static_cast<std::int64_t>(services_.window.handle());
  services_.window.Post(partner_, gate::kWmGate, own, own);
}

bool TfrmHandSet::FromPartner(const Message& message) const {
  // Until the gateway is known any of the user's programs may speak; the
  // window itself has dropped every other user's messages.
  return partner_ == 0 || message.sender_window == partner_;
}

bool TfrmHandSet::PartnerGone() const {
  // A partner only given on the command line, never heard from, may be a
  // stale handle: the announcing gateway is taken.
  return partner_pid_ == 0 || !services_.process_alive(partner_pid_);
}

void TfrmHandSet::HandleMessage(const Message& message) {
  const bool announcement =
      message.msg == gate::kWmGate && gate::IsWindowHandleValue(message.lparam);
  if (message.msg != gate::kWmGate && message.msg != platform::msg::kWmClose) {
    ++ignored_;
    return;
  }
  if (!announcement && !FromPartner(message)) {
    ++ignored_;
    return;
  }
  if (message.msg == platform::msg::kWmClose) {
    close_requested_ = true;
    return;
  }
  WMGateNotify(message);
}

void TfrmHandSet::Announce(const Message& message) {
  const auto announced = static_cast<WindowHandle>(message.lparam);
  // A gateway announces its own window; a message naming another is not one.
  if (message.sender_window != announced) {
    ++ignored_;
    return;
  }
  if (partner_ != 0 && partner_ != announced && !PartnerGone()) {
    ++ignored_;  // a second gateway while ours still runs
    return;
  }
  partner_ = announced;
  partner_pid_ = message.sender_pid;
}

void TfrmHandSet::WMGateNotify(const Message& message) {
  if (gate::IsWindowHandleValue(message.lparam)) {
    Announce(message);
    return;
  }
  if (partner_ == 0 || message.sender_window != partner_) {
    ++ignored_;  // nobody to answer yet
    return;
  }
  partner_pid_ = message.sender_pid;
  if (message.lparam == gate::kGateReverse) {
    ++ignored_;  // the gateway's own direction, never used here
    return;
  }
  if (message.lparam == gate::kGateEcho10 ||
      message.lparam == gate::kGateEcho11) {
    services_.window.Post(partner_, gate::kWmGate, 0, message.lparam);
    return;
  }
  AnswerRequest();
}

void TfrmHandSet::AnswerRequest() {
  GateLines lines;
  std::int64_t request_time = 0;
  try {
    GateRequestFile request = LoadGateRequest(services_.app_dir);
    // A message more than the requests (a gateway that posts one too many,
    // or whose earlier message came after its next request was written)
    // finds the request answered already: it is not run again.
    if (answered_ && answered_->identity == request.identity &&
        (!answered_->lines || *answered_->lines == request.lines)) {
      services_.run_list.AddRunInfo(
          "System",
          "TXT/T1.TXT 已应答, 不再执行 / the request in TXT/T1.TXT was "
          "answered already and is not run again");
      return;
    }
    lines = std::move(request.lines);
    request_time = request.modified_ns;
    const bool password = CarriesPassword(lines);
    // A request with a password is removed once read, so it cannot come
    // again, and its lines are not kept.
    answered_ = AnsweredRequest{
        request.identity,
        password ? std::nullopt : std::optional<GateLines>(lines)};
    if (password && !RemoveGateRequest(services_.app_dir)) {
      services_.run_list.AddRunInfo(
          "System",
          "TXT/T1.TXT 无法删除, 其中的密码仍在磁盘上 / TXT/T1.TXT "
          "cannot be removed: the password in it stays on disk");
    }
    services_.request_log.Append(RequestLogText(lines));
    GateDispatchServices dispatch{services_.run_list, services_.server_time,
                                  services_.notify_socket_server};
    {
      const StatementLogBatch statements;
      DispatchGateCommand(services_.commands, lines, dispatch);
    }
  } catch (const std::exception& error) {
    // No answer: the gateway runs into its wait limit.
    services_.run_list.AddRunInfo("System", error.what());
    return;
  }
  try {
    SaveGateAnswer(services_.app_dir, lines, request_time);
  } catch (const std::exception& error) {
    // The answer file cannot be written (a full disk): the message carries
    // the answer, so the gateway learns at once what was done.
    services_.run_list.AddRunInfo("System", error.what());
    services_.window.Post(partner_, gate::kWmGate, 0, gate::kGateFileReady,
                          CarriedAnswer(lines, error.what()));
    return;
  }
  services_.window.Post(partner_, gate::kWmGate, 0, gate::kGateFileReady);
}

void TfrmHandSet::FormCloseQuery() {
  if (partner_ != 0) {
    services_.window.Post(partner_, platform::msg::kWmClose, 0, 0);
  }
}

}  // namespace backend
