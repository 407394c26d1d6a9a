#include "gateway/server/gate_exchange.h"

#include <cctype>
#include <system_error>

#include "gateway/server/time_text.h"
#include "platform/core/error.h"
#include "platform/net/udp_socket.h"
#include "platform/text/cp936.h"

namespace gateway::server {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::duration_cast;
using std::chrono::milliseconds;

// A command name that may name a canned answer file: letters, digits, '_'.
bool IsPlainName(std::string_view name) {
  if (name.empty() || name.size() > 64) return false;
  for (const char c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') return false;
  }
  return true;
}

std::string FirstLineText(const GateLines& lines) {
  return lines.empty() ? std::string() : platform::text::FromGbk(lines.front());
}

// T1.TXT. A file that cannot be written (a full disk) means the back-end is
// never asked. On a full disk the last exchange's answer, taken already,
// makes room first.
// Returns whether that answer was removed.
bool WriteRequestFile(const std::filesystem::path& file,
                      const std::filesystem::path& answer,
                      const GateLines& request) {
  try {
    try {
      gate::SaveExchangeLines(file, request);
      return false;
    } catch (const platform::files::NoRoomError&) {
      std::error_code gone;
      if (!std::filesystem::remove(answer, gone)) throw;
      gate::SaveExchangeLines(file, request);
      return true;
    }
  } catch (const platform::core::IoError& failure) {
    throw GateUnavailable(std::string(kGateFileText) + failure.what());
  }
}

}  // namespace

GateExchange::GateExchange(GateOptions options, PostToBackend post,
                           GateLog& log)
    : options_(std::move(options)),
      folder_(GateFolder()),
      request_file_(GateFileIn(folder_, gate::kRequestFile)),
      answer_file_(GateFileIn(folder_, gate::kAnswerFile)),
      // An answer left by an earlier run answers none of this run's requests.
      answer_read_(platform::files::IdentityOf(answer_file_)),
      post_(std::move(post)),
      log_(log) {}

GateExchange::~GateExchange() { Cancel(); }

GateExchange::Turn::~Turn() {
  if (gate_ != nullptr) gate_->GiveBackTurn();
}

std::optional<GateExchange::Turn> GateExchange::TakeTurn() {
  std::unique_lock lock(mutex_);
  turn_free_.wait(lock, [this] { return cancelled_ || !answering_ || !busy_; });
  if (cancelled_) throw platform::core::IoError("gate exchange stopped");
  if (!answering_) return std::nullopt;
  busy_ = true;
  return Turn(this);
}

void GateExchange::GiveBackTurn() {
  {
    const std::lock_guard lock(mutex_);
    busy_ = false;
  }
  // One waiter can take the turn; waking them all would only send the others
  // back to sleep, once for every exchange.
  turn_free_.notify_one();
}

void GateExchange::SetBackendAnswering(bool answering) {
  {
    const std::lock_guard lock(mutex_);
    answering_ = answering;
  }
  turn_free_.notify_all();
}

bool GateExchange::backend_answering() const {
  const std::lock_guard lock(mutex_);
  return answering_;
}

milliseconds GateExchange::request_timeout() const {
  return kGateStep * (options_.self_test ? kGateSelfTestSteps : kGateSteps);
}

void GateExchange::AnswerArrived(std::optional<std::string> carried) {
  {
    const std::lock_guard lock(mutex_);
    // An answer-ready message while nothing is outstanding answers nothing.
    if (answered_ < posted_) {
      ++answered_;
      // Only the answer to the request now waiting is kept.
      if (answered_ == posted_) carried_ = std::move(carried);
    }
  }
  answered_changed_.notify_all();
}

void GateExchange::Cancel() {
  {
    const std::lock_guard lock(mutex_);
    cancelled_ = true;
    if (udp_ != nullptr) udp_->Interrupt();
  }
  turn_free_.notify_all();
  answered_changed_.notify_all();
}

GateOutcome GateExchange::PostAndWait(const Turn& /*turn*/,
                                      const GateLines& request,
                                      milliseconds timeout) {
  const Clock::time_point start = Clock::now();
  const Clock::time_point deadline = start + timeout;
  std::unique_lock lock(mutex_);
  if (cancelled_) throw platform::core::IoError("gate exchange stopped");

  // An earlier request that timed out may still be answered; its answer
  // must not end this wait, so it is awaited first.
  if (answered_ < posted_) {
    const bool drained = answered_changed_.wait_until(
        lock, deadline, [this] { return cancelled_ || answered_ >= posted_; });
    if (cancelled_) throw platform::core::IoError("gate exchange stopped");
    if (!drained) {
      log_.WriteLog(
          FormatLocalTime(std::chrono::system_clock::now(), "%H:%M:%S.%L") +
          " 后台未应答上一请求，不再等待");
      answered_ = posted_;
    }
  }
  lock.unlock();

  // A late answer to an earlier request, written as a file nobody read,
  // answers nothing of this one: the file standing now is the old answer.
  if (!answer_read_current_) {
    answer_read_ = platform::files::IdentityOf(answer_file_);
    if (!answer_read_) {
      answer_file_ = GateFileIn(folder_, gate::kAnswerFile);
      answer_read_ = platform::files::IdentityOf(answer_file_);
    }
  }
  // An answer removed for room: whatever file stands there next is new.
  if (WriteRequestFile(request_file_, answer_file_, request)) {
    answer_read_.reset();
  }
  answer_read_current_ = false;
  // Counted before the message goes: the answer may come back before Post
  // returns.
  lock.lock();
  const std::uint64_t target = ++posted_;
  carried_.reset();
  lock.unlock();
  const bool posted = post_(kWmGate, 0, kGateFileReady);
  lock.lock();
  if (!posted) {
    --posted_;
    if (answered_ > posted_) answered_ = posted_;
  }
  const bool signalled =
      answered_changed_.wait_until(lock, deadline,
                                   [this, posted, target] {
                                     return cancelled_ ||
                                            (posted && answered_ >= target);
                                   }) &&
      !cancelled_;
  const bool cancelled = cancelled_;
  GateOutcome outcome;
  if (signalled) outcome.carried = std::exchange(carried_, std::nullopt);
  lock.unlock();
  if (cancelled) throw platform::core::IoError("gate exchange stopped");

  outcome.signalled = signalled;
  outcome.waited = duration_cast<milliseconds>(Clock::now() - start);
  if (!signalled) {
    log_.WriteLog(
        FormatLocalTime(std::chrono::system_clock::now(), "%H:%M:%S.%L") +
        " 等待后台应答超时(" + std::to_string(outcome.waited.count()) +
        "ms): " + FirstLineText(request));
  }
  return outcome;
}

GateOutcome GateExchange::Run(const Turn& turn, const GateLines& request,
                              std::string_view command) {
  if (!options_.udp_host.empty()) return RunUdp(request);

  log_.WriteDebug("----- T1.txt --------", request);
  GateOutcome outcome = PostAndWait(turn, request, request_timeout());

  std::optional<GateLines> answer;
  if (outcome.carried) {
    answer = SplitGateLines(*outcome.carried);
    outcome.carried.reset();
  } else if (options_.debug && !options_.backend_known &&
             IsPlainName(command)) {
    const std::filesystem::path canned =
        GateFileIn(folder_, std::string(command) + "_R1.TXT");
    std::error_code error;
    if (std::filesystem::is_regular_file(canned, error))
      answer = LoadGateLines(canned);
  }
  if (!answer) answer = ReadNewAnswer();
  if (!answer) throw GateUnavailable(std::string(kNoAnswerText));
  outcome.answer = std::move(*answer);
  log_.WriteDebug(
      std::to_string(outcome.waited.count()) + "ms ----- R1.txt -------- ",
      outcome.answer);
  return outcome;
}

std::optional<GateLines> GateExchange::ReadNewAnswer() {
  std::optional<gate::GateFileContent> content =
      gate::LoadGateFileContentIfExists(answer_file_);
  if (!content) {
    // Not where it was found: the folder may spell it otherwise now.
    const std::filesystem::path matched =
        GateFileIn(folder_, gate::kAnswerFile);
    if (matched == answer_file_) return std::nullopt;
    answer_file_ = matched;
    content = gate::LoadGateFileContentIfExists(answer_file_);
    if (!content) return std::nullopt;
  }
  // Every answer is another file under the name (the back-end's answer
  // trades places with its spare, or replaces the file by a rename): the
  // file read before is an answer to an earlier request.
  if (answer_read_ && content->identity == *answer_read_) return std::nullopt;
  answer_read_ = content->identity;
  answer_read_current_ = true;
  return std::move(content->lines);
}

std::optional<GateLines> GateExchange::ReadAnswer(const Turn& /*turn*/) {
  return ReadNewAnswer();
}

GateOutcome GateExchange::RunUdp(const GateLines& request) {
  // The file is written in both variants.
  if (WriteRequestFile(request_file_, answer_file_, request)) {
    answer_read_.reset();
  }
  log_.WriteDebug("----- T1.txt --------", request);
  const Clock::time_point start = Clock::now();
  GateOutcome outcome;
  const std::string answer =
      SendGateUdp(JoinGateLines(request).bytes() + '\x04');
  outcome.answer = SplitGateLines(answer);
  outcome.waited = duration_cast<milliseconds>(Clock::now() - start);
  log_.WriteDebug(
      std::to_string(outcome.waited.count()) + "ms ----- R1.txt -------- ",
      outcome.answer);
  {
    const std::lock_guard lock(mutex_);
    if (cancelled_) throw platform::core::IoError("gate exchange stopped");
  }
  return outcome;
}

std::string GateExchange::SendGateUdp(std::string_view request_text) {
  try {
    // A fresh socket per request, connected to the back-end: a late answer to
    // an earlier request goes to the earlier socket, and only the back-end's
    // datagrams are taken.
    platform::net::UdpSocket socket = platform::net::UdpSocket::Open();
    socket.ConnectTo(options_.udp_host, options_.udp_port);
    {
      const std::lock_guard lock(mutex_);
      if (cancelled_) return {};
      udp_ = &socket;
    }
    struct Forget {
      GateExchange* self;
      ~Forget() {
        const std::lock_guard lock(self->mutex_);
        self->udp_ = nullptr;
      }
    } forget{this};
    socket.Send(request_text);
    std::optional<platform::net::Datagram> answer =
        socket.Receive(kGateUdpTimeout);
    if (!answer) {
      log_.WriteLog(LongTimeText(std::chrono::system_clock::now()) +
                    " udp:err " + options_.udp_host + ":" +
                    std::to_string(options_.udp_port) + " 无应答");
      return {};
    }
    return std::move(answer->bytes);
  } catch (const std::exception& error) {
    log_.WriteLog(LongTimeText(std::chrono::system_clock::now()) + " udp:err " +
                  error.what());
    return {};
  }
}

}  // namespace gateway::server
