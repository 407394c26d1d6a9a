// GateExchange: hands a gate request to the back-end and takes its answer,
// through the files T1.TXT/R1.TXT and the message WM_GATE, or by UDP to a
// back-end on another host. Exchanges run one at a time, each holding the
// exchange's turn, on the thread that asks. The back-end is told of each
// request as soon as its file is written, and a request takes only an answer
// that is its own: each request file gets a modification time no other
// request has, and the back-end gives its answer the time of the request it
// answers; an answer of a back-end that does not is told apart by its first
// line from the answers still owed to earlier requests, and one that may be
// an owed one's or the waiting request's is taken by the waiting request
// when no second answer follows it within a short while. A waiting exchange
// receives the back-end's messages itself (the gateway's window lent to it),
// or is handed each answer-ready message by the main thread (AnswerArrived),
// and the window goes back to the main thread's loop at its heartbeat while
// no request waits (ReturnWindow); the main thread also says whether the
// back-end answers at all: while it does not, no turn is given and the
// handheld is told so at once. A back-end
// that cannot write R1.TXT (a full disk) sends the answer in its message
// instead.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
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
#include "platform/msg/window.h"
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
inline constexpr std::string_view kGateFolderText =
    "交换文件夹 TXT 不可用，请检查程序目录 (gate folder refused)";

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
  // An answer-ready message that the waiting exchange received itself (a
  // lent window), on the exchanging thread: shown and logged as the main
  // thread shows those it receives.
  virtual void BackendMessage(const platform::msg::Message& /*message*/) {}
};

struct GateOptions {
  bool debug = false;          // FDebug: dumps and canned answer files
  bool self_test = false;      // FSelfTest: every wait ends after 61 steps
  bool backend_known = true;   // FBackendWnd is not 0
  std::string udp_host;        // FUdpHost: set = the UDP variant
  std::uint16_t udp_port = 0;  // FWatchWnd as the back-end's UDP port
  // The gateway's window, lent to each waiting exchange, which then receives
  // the back-end's answer itself and hands every other message back to the
  // main thread's loop. Null: the main thread hands each answer-ready
  // message to AnswerArrived.
  platform::msg::Window* window = nullptr;
};

// The answer of one exchange.
struct GateOutcome {
  GateLines answer;
  bool signalled = false;  // the answer-ready message came (" * ")
  std::chrono::milliseconds waited{0};
};

// What a wait of PostAndWait gave: this request's answer, nullopt when none
// came in time.
struct GateWait {
  std::optional<GateLines> answer;
  bool signalled = false;  // it came with an answer-ready message
  std::chrono::milliseconds waited{0};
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

  // `log` (and the window of `options`) must outlive the exchange; `post` is
  // called on exchanging threads. The folder TXT is looked up here, and again
  // whenever another folder stands at its path. Throws
  // platform::core::IoError when AppDir is unknown or the folder is refused.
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
  // mode without a back-end. Throws GateUnavailable when the request file
  // cannot be written (or its folder is refused) or no answer of this
  // request came, and platform::core::IoError when the answer cannot be read
  // or when the gateway stops meanwhile.
  GateOutcome Run(const Turn& turn, const GateLines& request,
                  std::string_view command);

  // The file exchange alone, in the caller's turn: writes T1.TXT, posts
  // WM_GATE (LParam 1) at once and waits up to `timeout` for this request's
  // answer; a late answer of an earlier request, a message that brings no
  // new answer and an answer file that was there before are passed over (an
  // answer without its request's time that may be an owed earlier request's
  // is taken when no other follows it within 2 s).
  // Writes a warning line on time-out. Throws GateUnavailable when the
  // request file cannot be written, platform::core::IoError on Cancel.
  GateWait PostAndWait(const Turn& turn, const GateLines& request,
                       std::chrono::milliseconds timeout);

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

  // Any thread (the main thread's heartbeat): the window of GateOptions goes
  // back to its receive loop while no request waits for an answer. Between
  // requests that follow one another it stays lent, so that what comes for
  // the loop meanwhile (no answer) reaches it with the next request's wait,
  // or here.
  void ReturnWindow();

 private:
  // A request whose wait ended without its answer: the answer may still
  // come, and must not be taken for a later request's.
  struct Owed {
    std::optional<std::int64_t> stamp;  // its file's time, when it kept it
    std::string first_line;             // upper case, blanks cut at the end
    // It took an answer that could have been an earlier one's: its own may
    // still come.
    bool took_either = false;
  };
  // Which request an answer is for. kEither: an answer without its
  // request's time whose first line is this request's and also an owed
  // earlier one's (a back-end that does not keep the time).
  enum class Whose { kThis, kEarlier, kEither };

  GateOutcome RunUdp(const GateLines& request);
  std::string SendGateUdp(std::string_view request_text);
  void GiveBackTurn();

  // The folder TXT: looked up again when another folder stands at its path
  // (a person renamed, removed or replaced it). Throws GateUnavailable when
  // the folder now found is refused (a link leading outside AppDir), with one
  // log line while it stays so. In a turn.
  void FollowFolder();
  // Writes T1.TXT with the next request time, which it returns. Throws
  // GateUnavailable. In a turn.
  std::int64_t WriteRequest(const GateLines& request);
  // The answers that came since the last look (carried ones, and R1.TXT when
  // it is another file than the one looked at last), each judged; the one of
  // the request with `stamp` and `first_line` when one is, else nullopt. In a
  // turn; `first_line` empty: no request of this turn is waiting. An answer
  // judged kEither goes to `either` (the newest one), and whether the
  // request it was owed to took such an answer itself to `either_was_taker`.
  std::optional<GateLines> TakeNewAnswers(
      std::optional<std::int64_t> stamp, const std::string& first_line,
      std::deque<std::string> carried, bool look_at_file,
      std::optional<GateLines>* either = nullptr,
      bool* either_was_taker = nullptr);
  Whose Judge(std::optional<std::int64_t> modified_ns, const GateLines& lines,
              std::optional<std::int64_t> stamp, const std::string& first_line);
  // Waits until `deadline` for the next answer-ready message; returns the
  // answers it carried (moved from carried_) and whether any came. In a turn.
  bool WaitForMessage(std::chrono::steady_clock::time_point deadline,
                      platform::msg::Window::Loan* loan,
                      std::deque<std::string>& carried);

  GateOptions options_;
  // Holds folder_ open (-1 while it is not there) and notes its device and
  // inode. In a turn.
  void OpenFolder();
  // T1.TXT or R1.TXT in the held folder, by their names in it (paths while it
  // is not there).
  void SaveInFolder(const std::filesystem::path& file, const GateLines& lines,
                    std::int64_t stamp);
  std::optional<gate::GateFileContent> LoadFromFolder(
      const std::filesystem::path& file);

  std::filesystem::path folder_;  // TXT, resolved; used in a turn only
  int folder_fd_ = -1;            // folder_ held open, -1: not there
  // The device and inode of folder_ as held.
  std::optional<std::pair<std::uint64_t, std::uint64_t>> folder_id_;
  bool folder_refused_ = false;  // as last logged
  // T1.TXT and R1.TXT in it (R1.TXT looked up again when it is not found);
  // used in a turn only.
  std::filesystem::path request_file_;
  std::filesystem::path answer_file_;
  // Turn only: the answer file looked at last (an answer must be another
  // one), the request times given so far, the requests whose answer is owed
  // (oldest first, a few at most) and whether the back-end has shown that
  // its answers keep their request's time.
  std::optional<platform::files::FileIdentity> answer_seen_;
  std::int64_t last_stamp_ = 0;
  std::deque<Owed> owed_;
  bool backend_stamps_ = false;
  bool either_was_taker_ = false;  // of the last answer judged kEither
  PostToBackend post_;
  GateLog& log_;

  mutable std::mutex mutex_;
  std::condition_variable turn_free_;  // busy_, answering_, cancelled_
  std::condition_variable arrived_;    // messages_, cancelled_
  bool busy_ = false;                  // a turn is held
  bool answering_ = true;
  // Answer-ready messages handed in by AnswerArrived, and the answers they
  // carried (the newest few).
  std::uint64_t messages_ = 0;
  std::uint64_t messages_seen_ = 0;  // turn only, read under mutex_
  std::deque<std::string> carried_;
  bool cancelled_ = false;
  platform::net::UdpSocket* udp_ = nullptr;  // the socket in use, for Cancel
  platform::msg::Window::Loan* loan_ = nullptr;  // the window lent, for wakes
  // The window kept lent between requests.
  std::optional<platform::msg::Window::Loan> parked_;
};

}  // namespace gateway::server
