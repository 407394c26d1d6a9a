// GateExchange: hands a gate request to the back-end and takes its answer,
// through the files T1.TXT/R1.TXT and the message WM_GATE, or by UDP to a
// back-end on another host. Exchanges run one at a time, each holding the
// exchange's turn, on the thread that asks; the main thread reports each
// answer-ready message with AnswerArrived, which wakes the waiting exchange at
// once, and says whether the back-end answers at all: while it does not, no
// turn is given and the handheld is told so at once. A back-end that cannot
// write R1.TXT (a full disk) sends the answer in its message instead.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "gate/gate_messages.h"
#include "gateway/server/gate_files.h"
#include "platform/core/error.h"
#include "platform/files/atomic_file.h"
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

// What the handheld is told when no exchange can be made.
inline constexpr std::string_view kBackendDownText =
    "后台程序未运行或无应答，请检查后台程序 (back-end not running)";
inline constexpr std::string_view kNoAnswerText =
    "后台程序没有应答，请稍后重试 (back-end did not answer)";
inline constexpr std::string_view kGateFileText =
    "无法写入交换文件，请检查磁盘空间 (cannot write the gate file): ";

// An exchange that could not be made: the request file cannot be written, or
// the back-end left no answer. The text is the one the handheld is shown.
class GateUnavailable : public platform::core::IoError {
 public:
  explicit GateUnavailable(const std::string& text)
      : platform::core::IoError(text) {}
};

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
  // The answer the message itself carried (GBK bytes of its lines): the
  // back-end could not write R1.TXT. PostAndWait only; Run puts it in
  // `answer`.
  std::optional<std::string> carried;
};

class GateExchange {
 public:
  // Posts a message to the back-end's window; false when it could not.
  using PostToBackend = std::function<bool(
      std::uint32_t msg, std::int64_t wparam, std::int64_t lparam)>;

  // The right to exchange, held by one exchanging thread at a time; given
  // back when it goes.
  class Turn {
   public:
    Turn(Turn&& other) noexcept : gate_(std::exchange(other.gate_, nullptr)) {}
    Turn& operator=(Turn&&) = delete;
    ~Turn();

   private:
    friend class GateExchange;
    explicit Turn(GateExchange* gate) : gate_(gate) {}
    GateExchange* gate_;
  };

  // `log` must outlive the exchange; `post` is called on exchanging threads.
  // The folder TXT is looked up here, once. Throws platform::core::IoError
  // when AppDir is unknown.
  GateExchange(GateOptions options, PostToBackend post, GateLog& log);
  GateExchange(const GateExchange&) = delete;
  GateExchange& operator=(const GateExchange&) = delete;
  ~GateExchange();

  // The turn of the calling thread: waits while another exchange holds it.
  // nullopt at once, or as soon as it happens while waiting, when the
  // back-end does not answer. Throws platform::core::IoError after Cancel.
  [[nodiscard]] std::optional<Turn> TakeTurn();

  // A handheld request's exchange (UDP or files), in the caller's turn.
  // `command` names the canned answer "TXT\" + command + "_R1.TXT" of debug
  // mode without a back-end. R1.TXT is taken only when it is a new file: the
  // one read for an earlier request (or left by an earlier run) answers
  // nothing. Throws GateUnavailable when the request file
  // cannot be written or no answer file is there after the wait, and
  // platform::core::IoError when the answer cannot be read or when the
  // gateway stops meanwhile.
  GateOutcome Run(const Turn& turn, const GateLines& request,
                  std::string_view command);

  // The file exchange alone, in the caller's turn: writes T1.TXT, posts
  // WM_GATE (LParam 1) and waits up to `timeout` for the answer-ready
  // message, first for any request still unanswered from an exchange that
  // timed out, so that a late answer is never taken for this one. Writes a
  // warning line on time-out. Returns whether the message came and how long it
  // took. Throws GateUnavailable when the files cannot be written,
  // platform::core::IoError on Cancel.
  GateOutcome PostAndWait(const Turn& turn, const GateLines& request,
                          std::chrono::milliseconds timeout);

  // The answer file after PostAndWait, in the same turn: as Run takes it,
  // nullopt when no new one is there.
  std::optional<GateLines> ReadAnswer(const Turn& turn);

  // The wait of a handheld request: 3001 steps of 50 ms, 61 in self-test.
  std::chrono::milliseconds request_timeout() const;

  // Main thread: a WM_GATE whose LParam is not 20 arrived, carrying the
  // answer's bytes when the back-end could not write the answer file.
  void AnswerArrived(std::optional<std::string> carried = std::nullopt);

  // Any thread: whether the back-end answers (at first it is taken to).
  // While it does not, TakeTurn refuses, also to those already waiting.
  void SetBackendAnswering(bool answering);
  bool backend_answering() const;

  // Any thread: ends every wait now; later exchanges fail at once.
  void Cancel();

 private:
  GateOutcome RunUdp(const GateLines& request);
  // R1.TXT when it is another file than the answer read last (or found at
  // the start); nullopt when there is none or it is the old one. In a turn.
  std::optional<GateLines> ReadNewAnswer();
  std::string SendGateUdp(std::string_view request_text);
  void GiveBackTurn();

  GateOptions options_;
  std::filesystem::path folder_;  // TXT, resolved once
  // T1.TXT and R1.TXT in it, resolved once (R1.TXT again when it is not
  // found); used in a turn only.
  std::filesystem::path request_file_;
  std::filesystem::path answer_file_;
  std::optional<platform::files::FileIdentity> answer_read_;
  // Whether R1.TXT is still the file answer_read_ names: not once a request
  // went whose answer was not read (it timed out, or its answer came in the
  // message), for that answer may come as a file later.
  bool answer_read_current_ = true;
  PostToBackend post_;
  GateLog& log_;

  mutable std::mutex mutex_;
  std::condition_variable turn_free_;         // busy_, answering_, cancelled_
  std::condition_variable answered_changed_;  // answered_, cancelled_
  bool busy_ = false;                         // a turn is held
  bool answering_ = true;
  std::uint64_t posted_ = 0;    // requests the back-end was told about
  std::uint64_t answered_ = 0;  // answer-ready messages taken for them
  // The answer the message for request number `posted_` carried.
  std::optional<std::string> carried_;
  bool cancelled_ = false;
  platform::net::UdpSocket* udp_ = nullptr;  // the socket in use, for Cancel
};

}  // namespace gateway::server
