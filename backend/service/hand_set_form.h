// The model of the back-end's main form `TfrmHandSet`: the gateway's window
// (`FPartnerWnd`), the gate exchange of `WM_GATE` (`WMGateNotify`), the run
// list, the request log and the close. No Qt; the program block feeds it the
// messages of its window. Main thread only.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>

#include "backend/gate/gate_lines.h"
#include "platform/files/atomic_file.h"
#include "platform/msg/window.h"

namespace backend {

class GateCommandTable;
class RequestLog;
class RunList;
class ServerTime;

struct HandSetServices {
  platform::msg::Window& window;  // the form's own window
  const GateCommandTable& commands;
  RunList& run_list;
  RequestLog& request_log;
  const ServerTime& server_time;
  std::filesystem::path app_dir;  // holds the TXT folder of the gate files
  // `NotifySocketServer`, run after every gate command; empty: none.
  std::function<void()> notify_socket_server;
  // Whether process `pid` still runs; tells a restarted gateway from a second
  // one. Empty: kill(pid, 0).
  std::function<bool(pid_t)> process_alive;
};

class TfrmHandSet {
 public:
  // Every reference in `services` must outlive the form.
  explicit TfrmHandSet(HandSetServices services);

  // Started with the gateway's window on the command line: takes it as the
  // partner and posts WM_GATE (own handle, own handle) to it.
  void SetPartnerFromCommandLine(platform::msg::WindowHandle partner);

  // One message of the form's window. Messages from anyone but the partner
  // (once known) are ignored, except the announcement of a gateway that
  // replaces one that has ended. WM_GATE goes to WMGateNotify; WM_CLOSE asks
  // the form to close.
  void HandleMessage(const platform::msg::Message& message);

  // `WMGateNotify`: a window handle in LParam announces the gateway (it
  // becomes the partner; never a request). 10 and 11 are echoed back, 20 is
  // ignored, any other value is a request: T1.TXT is logged, dispatched and
  // answered in R1.TXT (which gets T1.TXT's modification time), then WM_GATE
  // (0, 1) goes to the partner. A request whose file cannot be read or
  // answered, and the request read last found again (a message too many),
  // get a "System" row in the run list and no answer.
  void WMGateNotify(const platform::msg::Message& message);

  // `FormCloseQuery`: posts WM_CLOSE to the partner; closing is always
  // allowed.
  void FormCloseQuery();

  platform::msg::WindowHandle FPartnerWnd() const { return partner_; }
  // A WM_CLOSE came (or the form's 退出): the program block should close
  // the form.
  bool close_requested() const { return close_requested_; }
  void RequestClose() { close_requested_ = true; }
  // Messages ignored so far (not from the partner, or not for this form).
  std::uint64_t ignored() const { return ignored_; }

 private:
  bool FromPartner(const platform::msg::Message& message) const;
  bool PartnerGone() const;
  void Announce(const platform::msg::Message& message);
  void AnswerRequest();

  // The request read last: which file it was and its lines (none kept for
  // a request with a password).
  struct AnsweredRequest {
    platform::files::FileIdentity identity;
    std::optional<GateLines> lines;
  };

  HandSetServices services_;
  std::optional<AnsweredRequest> answered_;
  platform::msg::WindowHandle partner_ = 0;
  pid_t partner_pid_ = 0;  // learnt from the partner's messages; 0 = unknown
  bool close_requested_ = false;
  std::uint64_t ignored_ = 0;
};

}  // namespace backend
