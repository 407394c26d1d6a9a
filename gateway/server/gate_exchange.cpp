#include "gateway/server/gate_exchange.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <system_error>

#include "gateway/server/time_text.h"
#include "platform/core/error.h"
#include "platform/net/udp_socket.h"
#include "platform/text/ascii_case.h"
#include "platform/text/cp936.h"

namespace gateway::server {
namespace {

using Clock = std::chrono::steady_clock;
using platform::msg::Message;
using std::chrono::duration_cast;
using std::chrono::milliseconds;

// Requests whose answer is still owed, and answers carried by messages
// nobody took yet, kept at most: a back-end that never answers does not
// make them grow without end.
constexpr std::size_t kOwedKept = 16;
constexpr std::size_t kCarriedKept = 8;
// How long a request whose answer cannot be told from an owed earlier one's
// (no request time kept, the same first line) waits for a second answer
// before it takes that one: a back-end that was late with the earlier
// request answers this one right after it; one that dropped it answers only
// this one.
constexpr milliseconds kEitherAnswerWait{2000};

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

// Line 1 as the back-end echoes it in its answer: in upper case, and without
// the blanks at its end.
std::string EchoForm(const GateLines& lines) {
  if (lines.empty()) return {};
  std::string text = platform::text::ToUpperAscii(lines.front().bytes());
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) {
    text.pop_back();
  }
  return text;
}

// Any WM_GATE but the reverse direction's (LParam 20) says that the answer
// is ready; the echo of the heartbeat's ping (LParam 10) says nothing of it.
bool IsAnswerReady(const Message& message) {
  return message.msg == kWmGate && message.lparam != kGateReverse &&
         message.lparam != gate::kGateEcho10;
}

std::optional<std::pair<std::uint64_t, std::uint64_t>> FolderIdOf(
    const std::filesystem::path& folder) {
  struct stat info {};
  if (::stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
    return std::nullopt;
  }
  return std::pair<std::uint64_t, std::uint64_t>(info.st_dev, info.st_ino);
}

std::string NowText() {
  return FormatLocalTime(std::chrono::system_clock::now(), "%H:%M:%S.%L");
}

}  // namespace

GateExchange::GateExchange(GateOptions options, PostToBackend post,
                           GateLog& log)
    : options_(std::move(options)),
      folder_(GateFolder()),
      request_file_(GateFileIn(folder_, gate::kRequestFile)),
      answer_file_(GateFileIn(folder_, gate::kAnswerFile)),
      // An answer left by an earlier run answers none of this run's requests.
      answer_seen_(platform::files::IdentityOf(answer_file_)),
      post_(std::move(post)),
      log_(log) {
  OpenFolder();
}

GateExchange::~GateExchange() {
  Cancel();
  // The spare the request file traded places with goes with this gateway.
  platform::files::RemoveHandOffSpare(folder_fd_ >= 0 ? folder_fd_ : AT_FDCWD,
                                      request_file_);
  if (folder_fd_ >= 0) ::close(folder_fd_);
}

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
    ++messages_;
    if (carried) {
      carried_.push_back(std::move(*carried));
      if (carried_.size() > kCarriedKept) carried_.pop_front();
    }
    if (loan_ != nullptr) loan_->Wake();
  }
  arrived_.notify_all();
}

void GateExchange::Cancel() {
  {
    const std::lock_guard lock(mutex_);
    cancelled_ = true;
    if (udp_ != nullptr) udp_->Interrupt();
    if (loan_ != nullptr) loan_->Wake();
    parked_.reset();
  }
  turn_free_.notify_all();
  arrived_.notify_all();
}

void GateExchange::ReturnWindow() {
  const std::lock_guard lock(mutex_);
  parked_.reset();
}

void GateExchange::OpenFolder() {
  if (folder_fd_ >= 0) ::close(folder_fd_);
  folder_fd_ = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  folder_id_.reset();
  struct stat info {};
  if (folder_fd_ >= 0 && ::fstat(folder_fd_, &info) == 0) {
    folder_id_.emplace(info.st_dev, info.st_ino);
  }
}

void GateExchange::SaveInFolder(const std::filesystem::path& file,
                                const GateLines& lines, std::int64_t stamp) {
  if (folder_fd_ >= 0) {
    gate::SaveExchangeLinesAt(folder_fd_, file.filename().string(), lines, file,
                              stamp);
    return;
  }
  // The folder is made again, and held from now on.
  gate::SaveExchangeLines(file, lines, stamp);
  OpenFolder();
}

std::optional<gate::GateFileContent> GateExchange::LoadFromFolder(
    const std::filesystem::path& file) {
  if (folder_fd_ >= 0) {
    return gate::LoadGateFileContentAtIfExists(folder_fd_,
                                               file.filename().string(), file);
  }
  return gate::LoadGateFileContentIfExists(file);
}

void GateExchange::FollowFolder() {
  // The folder at the path is the one held: nothing to do (one stat).
  if (folder_fd_ >= 0 && FolderIdOf(folder_) == folder_id_) return;
  std::filesystem::path found;
  try {
    found = GateFolder();
  } catch (const platform::core::IoError& refused) {
    if (!folder_refused_) {
      log_.WriteLog(NowText() + " TXT: " + refused.what());
      folder_refused_ = true;
    }
    throw GateUnavailable(std::string(kGateFolderText));
  }
  folder_refused_ = false;
  folder_ = std::move(found);
  OpenFolder();
  request_file_ = GateFileIn(folder_, gate::kRequestFile);
  answer_file_ = GateFileIn(folder_, gate::kAnswerFile);
  // What another folder holds was there before this request.
  answer_seen_ = platform::files::IdentityOf(answer_file_);
}

std::int64_t GateExchange::WriteRequest(const GateLines& request) {
  // Odd and above the last: no two requests of this run share a time, and
  // a file the file system gave a time of its own rarely has it.
  const std::int64_t now =
      std::chrono::duration_cast<std::chrono::nanoseconds>(
          std::chrono::system_clock::now().time_since_epoch())
          .count();
  std::int64_t stamp = now | 1;
  if (stamp <= last_stamp_) stamp = last_stamp_ + 2;
  last_stamp_ = stamp;
  // A file that cannot be written (a full disk) means the back-end is never
  // asked. On a full disk the last exchange's answer, looked at already,
  // makes room first.
  try {
    try {
      SaveInFolder(request_file_, request, stamp);
    } catch (const platform::files::NoRoomError&) {
      std::error_code gone;
      if (!std::filesystem::remove(answer_file_, gone)) throw;
      answer_seen_.reset();
      SaveInFolder(request_file_, request, stamp);
    }
  } catch (const platform::core::IoError& failure) {
    throw GateUnavailable(std::string(kGateFileText) + failure.what());
  }
  return stamp;
}

GateExchange::Whose GateExchange::Judge(std::optional<std::int64_t> modified_ns,
                                        const GateLines& lines,
                                        std::optional<std::int64_t> stamp,
                                        const std::string& first_line) {
  if (modified_ns) {
    if (stamp && *modified_ns == *stamp) {
      backend_stamps_ = true;
      return Whose::kThis;
    }
    const auto owed = std::find_if(
        owed_.begin(), owed_.end(),
        [&](const Owed& earlier) { return earlier.stamp == modified_ns; });
    if (owed != owed_.end()) {
      backend_stamps_ = true;
      owed_.erase(owed);
      return Whose::kEarlier;
    }
    // The back-end gives every answer its request's time: a file with
    // another one answers none of this gateway's requests.
    if (backend_stamps_) return Whose::kEarlier;
  }
  // An answer that does not say its request: by its first line, the oldest
  // earlier request it may answer takes it, and one that matches no request
  // is taken for an earlier one while any is owed.
  const std::string echo = EchoForm(lines);
  const auto owed = std::find_if(
      owed_.begin(), owed_.end(),
      [&](const Owed& earlier) { return earlier.first_line == echo; });
  if (owed != owed_.end()) {
    either_was_taker_ = owed->took_either;
    owed_.erase(owed);
    return !first_line.empty() && echo == first_line ? Whose::kEither
                                                     : Whose::kEarlier;
  }
  if (!owed_.empty() && echo != first_line) {
    owed_.pop_front();
    return Whose::kEarlier;
  }
  return first_line.empty() ? Whose::kEarlier : Whose::kThis;
}

std::optional<GateLines> GateExchange::TakeNewAnswers(
    std::optional<std::int64_t> stamp, const std::string& first_line,
    std::deque<std::string> carried, bool look_at_file,
    std::optional<GateLines>* either, bool* either_was_taker) {
  const auto judged = [&](std::optional<std::int64_t> modified_ns,
                          GateLines& lines) {
    const Whose whose = Judge(modified_ns, lines, stamp, first_line);
    if (whose == Whose::kEither && either != nullptr) {
      *either = std::move(lines);
      if (either_was_taker != nullptr) *either_was_taker = either_was_taker_;
    }
    return whose == Whose::kThis;
  };
  for (const std::string& bytes : carried) {
    GateLines lines = SplitGateLines(bytes);
    if (judged(std::nullopt, lines)) return lines;
  }
  if (!look_at_file) return std::nullopt;
  std::optional<gate::GateFileContent> content = LoadFromFolder(answer_file_);
  if (!content) {
    // Not where it was found: the folder may spell it otherwise now.
    const std::filesystem::path matched =
        GateFileIn(folder_, gate::kAnswerFile);
    if (matched == answer_file_) return std::nullopt;
    answer_file_ = matched;
    content = LoadFromFolder(answer_file_);
    if (!content) return std::nullopt;
  }
  // Every answer is another file under the name (the back-end's answer
  // trades places with its spare, or replaces the file by a rename): the
  // file looked at before is no new answer.
  if (answer_seen_ && content->identity == *answer_seen_) return std::nullopt;
  answer_seen_ = content->identity;
  if (judged(content->modified_ns, content->lines)) {
    return std::move(content->lines);
  }
  return std::nullopt;
}

bool GateExchange::WaitForMessage(Clock::time_point deadline,
                                  platform::msg::Window::Loan* loan,
                                  std::deque<std::string>& carried) {
  // What the main thread handed in (also while the window is lent: it may
  // have taken a message just before).
  const auto handed_in = [this, &carried] {
    if (cancelled_) throw platform::core::IoError("gate exchange stopped");
    if (messages_ == messages_seen_) return false;
    messages_seen_ = messages_;
    std::move(carried_.begin(), carried_.end(), std::back_inserter(carried));
    carried_.clear();
    return true;
  };
  if (loan == nullptr) {
    std::unique_lock lock(mutex_);
    arrived_.wait_until(lock, deadline, [this] {
      return cancelled_ || messages_ != messages_seen_;
    });
    return handed_in();
  }
  for (;;) {
    {
      const std::lock_guard lock(mutex_);
      if (handed_in()) return true;
    }
    const auto left = std::chrono::ceil<milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return false;
    std::optional<Message> message = loan->Wait(left);
    if (!message) continue;  // woken, or the time is up: looked at above
    if (!IsAnswerReady(*message)) {
      loan->HandBack(std::move(*message));
      continue;
    }
    log_.BackendMessage(*message);
    if (!message->bytes.empty()) carried.push_back(std::move(message->bytes));
    const std::lock_guard lock(mutex_);
    handed_in();
    return true;
  }
}

GateWait GateExchange::PostAndWait(const Turn& /*turn*/,
                                   const GateLines& request,
                                   milliseconds timeout) {
  const Clock::time_point start = Clock::now();
  const Clock::time_point deadline = start + timeout;
  std::deque<std::string> carried;
  bool came = false;
  {
    const std::lock_guard lock(mutex_);
    if (cancelled_) throw platform::core::IoError("gate exchange stopped");
    came = messages_ != messages_seen_;
    messages_seen_ = messages_;
    carried = std::exchange(carried_, {});
  }
  FollowFolder();
  // What came while no request waited answers earlier requests.
  if (came) (void)TakeNewAnswers(std::nullopt, {}, std::move(carried), true);

  // The window is this thread's before the message goes: its answer wakes
  // this thread, not the main thread first. While requests follow one
  // another it stays with the exchange (ReturnWindow gives it back).
  std::optional<platform::msg::Window::Loan> loan;
  {
    const std::lock_guard lock(mutex_);
    if (parked_) {
      loan.emplace(std::move(*parked_));
      parked_.reset();
    }
  }
  if (!loan && options_.window != nullptr)
    loan.emplace(options_.window->Lend());
  struct Unlend {
    GateExchange* self;
    std::optional<platform::msg::Window::Loan>& loan;
    ~Unlend() {
      const std::lock_guard lock(self->mutex_);
      self->loan_ = nullptr;
      if (loan && !self->cancelled_) self->parked_.emplace(std::move(*loan));
      loan.reset();
    }
  } unlend{this, loan};
  {
    const std::lock_guard lock(mutex_);
    loan_ = loan ? &*loan : nullptr;
  }

  const std::int64_t stamp = WriteRequest(request);
  const std::string first_line = EchoForm(request);
  // Told at once, whatever earlier request is still unanswered. A message
  // that cannot be posted leaves the wait to run to its end.
  (void)post_(kWmGate, 0, kGateFileReady);

  GateWait wait;
  // An answer that may be an owed earlier request's or this one's: taken
  // when no other comes soon after it, so that one answer lost never leaves
  // every later request of its handheld waiting for the one before.
  std::optional<GateLines> either;
  bool either_was_taker = false;  // owed by one that took such an answer
  std::optional<Clock::time_point> either_until;
  while (!wait.answer) {
    std::deque<std::string> answers;
    const Clock::time_point until =
        either_until ? std::min(deadline, *either_until) : deadline;
    if (!WaitForMessage(until, loan ? &*loan : nullptr, answers)) break;
    wait.answer = TakeNewAnswers(stamp, first_line, std::move(answers), true,
                                 &either, &either_was_taker);
    wait.signalled = wait.answer.has_value();
    if (either && !either_until) {
      either_until = Clock::now() + kEitherAnswerWait;
    }
  }
  // The answer file is looked at after the wait whether or not the message
  // came.
  if (!wait.answer) {
    wait.answer =
        TakeNewAnswers(stamp, first_line, {}, true, &either, &either_was_taker);
  }
  if (!wait.answer && either) {
    wait.answer = std::move(either);
    wait.signalled = true;
    // It may have been the earlier request's answer: this one's own, when
    // it comes, is then no later request's. (One that took the answer owed
    // by such a taker is not owed in turn: with every answer at once, one
    // later request waits, not every one.)
    if (!either_was_taker) {
      owed_.push_back(Owed{stamp, first_line, true});
      if (owed_.size() > kOwedKept) owed_.pop_front();
    }
  }
  wait.waited = duration_cast<milliseconds>(Clock::now() - start);
  if (!wait.answer) {
    owed_.push_back(Owed{stamp, first_line});
    if (owed_.size() > kOwedKept) owed_.pop_front();
    log_.WriteLog(NowText() + " 等待后台应答超时(" +
                  std::to_string(wait.waited.count()) +
                  "ms): " + FirstLineText(request));
  }
  return wait;
}

GateOutcome GateExchange::Run(const Turn& turn, const GateLines& request,
                              std::string_view command) {
  if (!options_.udp_host.empty()) return RunUdp(request);

  log_.WriteDebug("----- T1.txt --------", request);
  GateWait wait = PostAndWait(turn, request, request_timeout());

  std::optional<GateLines> answer;
  if (options_.debug && !options_.backend_known && IsPlainName(command)) {
    const std::filesystem::path canned =
        GateFileIn(folder_, std::string(command) + "_R1.TXT");
    std::error_code error;
    if (std::filesystem::is_regular_file(canned, error))
      answer = LoadGateLines(canned);
  }
  if (!answer) answer = std::move(wait.answer);
  if (!answer) throw GateUnavailable(std::string(kNoAnswerText));
  GateOutcome outcome;
  outcome.answer = std::move(*answer);
  outcome.signalled = wait.signalled;
  outcome.waited = wait.waited;
  log_.WriteDebug(
      std::to_string(outcome.waited.count()) + "ms ----- R1.txt -------- ",
      outcome.answer);
  return outcome;
}

GateOutcome GateExchange::RunUdp(const GateLines& request) {
  // The file is written in both variants.
  FollowFolder();
  (void)WriteRequest(request);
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
