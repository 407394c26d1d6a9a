// GateExchange: hands a gate request to the back-end and takes its answer,
// through the files T1.TXT/R1.TXT and the message WM_GATE, or by UDP to a
// back-end on another host. Exchanges run one at a time under the request
// lock on the thread that asks; the main thread reports each answer-ready
// message with AnswerArrived, which wakes the waiting exchange at once.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

#include "gate/gate_messages.h"
#include "gateway/server/gate_files.h"
#include "platform/text/gbk_text.h"

namespace platform::net {
class UdpSocket;
}

namespace gateway::server {

// WM_GATE and the LParam codes the gateway uses (gate/gate_messages.h).
using gate::kGateFileReady;
using gate::kGateReverse;
using gate::kWmGate;

// The time-outs of a wait, kept as the original's step counts.
inline constexpr std::chrono::milliseconds kGateStep{50};
inline constexpr int kGateSteps = 3001;        // about 150 s
inline constexpr int kGateSelfTestSteps = 61;  // about 3 s
inline constexpr std::chrono::milliseconds kGateUdpTimeout{5000};

// Where an exchange writes: the day log and the debug dumps.
class GateLog {
 public:
  virtual ~GateLog() = default;
  // One day-log line (UTF-8).
  virtual void WriteLog(std::string_view text) = 0;
  // A debug dump of gate lines under `caption`, masked, when debugging is on.
  virtual void WriteDebug(std::string_view caption, const GateLines& lines) = 0;
};

struct GateOptions {
  bool debug = false;          // FDebug: dumps and canned answer files
  bool self_test = false;      // FSelfTest: every wait ends after 61 steps
  bool backend_known = true;   // FBackendWnd is not 0
  std::string udp_host;        // FUdpHost: set = the UDP variant
  std::uint16_t udp_port = 0;  // FWatchWnd as the back-end's UDP port
};

// The answer of one exchange.
struct GateOutcome {
  GateLines answer;
  bool signalled = false;  // the answer-ready message came (" * ")
  std::chrono::milliseconds waited{0};
};

class GateExchange {
 public:
  // Posts a message to the back-end's window; false when it could not.
  using PostToBackend = std::function<bool(
      std::uint32_t msg, std::int64_t wparam, std::int64_t lparam)>;

  // `log` must outlive the exchange; `post` is called on exchanging threads.
  // The folder TXT is looked up here, once. Throws platform::core::IoError
  // when AppDir is unknown.
  GateExchange(GateOptions options, PostToBackend post, GateLog& log);
  GateExchange(const GateExchange&) = delete;
  GateExchange& operator=(const GateExchange&) = delete;
  ~GateExchange();

  // A handheld request's exchange (UDP or files). `command` names the canned
  // answer "TXT\" + command + "_R1.TXT" of debug mode without a back-end.
  // Throws platform::core::IoError when the answer file is missing or cannot
  // be read, or when the gateway stops meanwhile.
  GateOutcome Run(const GateLines& request, std::string_view command);

  // The file exchange alone: removes R1.TXT, writes T1.TXT, posts WM_GATE
  // (LParam 1) and waits up to `timeout` for the answer-ready message, first
  // for any request still unanswered from an exchange that timed out, so
  // that a late answer is never taken for this one. Writes a warning line on
  // time-out. Returns whether the message came and how long it took. Throws
  // platform::core::IoError when the files cannot be written or on Cancel.
  GateOutcome PostAndWait(const GateLines& request,
                          std::chrono::milliseconds timeout);

  // The wait of a handheld request: 3001 steps of 50 ms, 61 in self-test.
  std::chrono::milliseconds request_timeout() const;

  // Main thread: a WM_GATE whose LParam is not 20 arrived.
  void AnswerArrived();

  // Any thread: ends every wait now; later exchanges fail at once.
  void Cancel();

 private:
  GateOutcome RunUdp(const GateLines& request);
  std::string SendGateUdp(std::string_view request_text);

  GateOptions options_;
  std::filesystem::path folder_;  // TXT, resolved once
  PostToBackend post_;
  GateLog& log_;

  std::mutex mutex_;
  std::condition_variable changed_;
  std::uint64_t posted_ = 0;    // requests the back-end was told about
  std::uint64_t answered_ = 0;  // answer-ready messages taken for them
  bool cancelled_ = false;
  platform::net::UdpSocket* udp_ = nullptr;  // the socket in use, for Cancel
};

}  // namespace gateway::server
