// A raw job to a printer on TCP (port 9100). Unless its route says that it
// does not answer the ESC/POS real-time status (DLE EOT 2 and 4), the
// printer is asked it before each job, and one that reports paper end, an
// open cover or an error is not sent the job; it is asked again right
// behind the job, so that an answer that comes late still counts. The job
// counts as sent only when the printer took it:
//  - one that answered: it answers the status asked again right behind the
//    job, which it reads only after every byte of the job (no wait for the
//    acknowledgement of those bytes, which a printer may delay); one that
//    then gives no answer in time has taken it once it acknowledged every
//    byte (it is slow to answer while it prints); one that then reports a
//    fault is told to clear its buffers;
//  - one that gave no answer: once it acknowledged every byte and reported
//    no fault within half a second, except one heard to answer before
//    (kept in log/PrinterStatus.txt of the program folder, so that a
//    restart does not forget it) or whose route says that it answers: it
//    may have stopped reading, and a job small enough for its buffer would
//    be acknowledged all the same. Its job counts only once it has read it
//    to its end and ended the connection, as a printer does at the end of a
//    job; from then on it is served as one that does not answer (another
//    model put at its address, say). One whose route says that it answers
//    gets no job then. Until it does either, a job it has whole is not sent
//    again: its connection is kept open for the job's next attempts, for a
//    while (two minutes); past that the job counts as taken, with a doubt,
//    and the printer is served as one that does not answer (it keeps the
//    connection after a job, or holds the job and prints it when it reads
//    again: the connection is ended in order, not reset, for that).
// A job that is not taken is cut off with a reset, so that bytes still
// queued never reach the printer later: the job is sent again whole instead.
#include <linux/sockios.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <exception>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "platform/files/app_dir.h"
#include "platform/files/atomic_file.h"
#include "platform/print/print_sink_internal.h"

namespace platform::print::internal {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr milliseconds kTcpConnectTimeout{5000};
// DLE EOT 2 (the offline cause) and DLE EOT 4 (the roll paper sensor): one
// byte each in answer.
constexpr std::string_view kStatusQuery("\x10\x04\x02\x10\x04\x04", 6);
// What a real-time status request begins with: a job that holds one may get
// its answer before the answer to the question asked behind the job.
constexpr std::string_view kStatusRequest("\x10\x04", 2);
// DLE DC4 8 (clear the receive and print buffers), answered 37h 25h 00h.
constexpr std::string_view kClearBuffers(
    "\x10\x14\x08\x01\x03\x14\x01\x06\x02\x08", 10);
constexpr std::string_view kCleared("\x37\x25\x00", 3);
constexpr std::string_view kStopped("the job was stopped");

std::string ErrnoText(int error) { return std::strerror(error); }

milliseconds Left(Clock::time_point deadline) {
  return std::max(milliseconds(0),
                  std::chrono::ceil<milliseconds>(deadline - Clock::now()));
}

std::string Seconds(milliseconds time) {
  const auto tenths = (time.count() + 50) / 100;
  std::string text = std::to_string(tenths / 10);
  if (tenths % 10 != 0) text += "." + std::to_string(tenths % 10);
  return text + " s";
}

std::string Took(std::size_t taken, std::size_t total) {
  return "the printer took " + std::to_string(taken) + " of " +
         std::to_string(total) + " bytes";
}

// A status byte has bits 1 and 4 set and bits 0 and 7 clear.
bool IsStatusByte(unsigned char byte) { return (byte & 0x93) == 0x12; }

// What the two status bytes say is wrong, "" when nothing is.
std::string StatusFault(unsigned char offline_cause, unsigned char paper) {
  if ((paper & 0x60) == 0x60 || (offline_cause & 0x20) != 0) {
    return "the printer reports paper end";
  }
  if ((offline_cause & 0x04) != 0) return "the printer reports its cover open";
  if ((offline_cause & 0x40) != 0) return "the printer reports an error";
  return "";
}

// The status the first two bytes of `answer` give: the fault ("" for none),
// nullopt when they are no status.
std::optional<std::string> StatusOf(std::string_view answer) {
  if (answer.size() < 2) return std::nullopt;
  const auto offline_cause = static_cast<unsigned char>(answer[0]);
  const auto paper = static_cast<unsigned char>(answer[1]);
  if (!IsStatusByte(offline_cause) || !IsStatusByte(paper)) {
    return std::nullopt;
  }
  return StatusFault(offline_cause, paper);
}

// The printers (host and port) heard to answer the status, whose silence
// then means that they may have stopped reading. They are kept in a file of
// the program folder, one "HOST:PORT" a line, so that a restart does not
// forget them (a missing or unreadable file, or a line that names no
// printer, is as nothing heard); one found to read a job to its end without
// answering leaves them.
class StatusHabits {
 public:
  bool Answers(const std::string& printer) {
    const std::lock_guard lock(mutex_);
    Load();
    return answers_.contains(printer);
  }
  void Answered(const std::string& printer) {
    const std::lock_guard lock(mutex_);
    Load();
    dropped_.erase(printer);
    if (answers_.size() < kKept && answers_.insert(printer).second) {
      unsaved_[printer] = true;
      Save();
    }
  }
  void StoppedAnswering(const std::string& printer) {
    const std::lock_guard lock(mutex_);
    Load();
    if (dropped_.size() < kKept) dropped_.insert(printer);
    if (answers_.erase(printer) != 0) {
      unsaved_[printer] = false;
      Save();
    }
  }

 private:
  static constexpr std::size_t kKept = 256;
  static constexpr std::string_view kFile = "log/PrinterStatus.txt";

  void Load() {
    if (loaded_) return;
    loaded_ = true;
    answers_ = Kept();
  }
  // The printers the file names now.
  static std::set<std::string> Kept() {
    std::set<std::string> kept;
    try {
      const std::optional<std::string> text =
          files::ReadFileIfExists(files::AppPath(kFile), std::size_t{64} << 10);
      if (!text) return kept;
      std::string_view rest = *text;
      while (!rest.empty() && kept.size() < kKept) {
        const std::size_t end = std::min(rest.find('\n'), rest.size());
        std::string_view line = rest.substr(0, end);
        rest.remove_prefix(std::min(end + 1, rest.size()));
        if (line.ends_with('\r')) line.remove_suffix(1);
        const std::size_t colon = line.rfind(':');
        if (colon == std::string_view::npos || colon == 0 ||
            !IsHostName(line.substr(0, colon))) {
          continue;
        }
        const std::string_view port = line.substr(colon + 1);
        if (port.empty() || port.size() > 5 ||
            port.find_first_not_of("0123456789") != std::string_view::npos ||
            std::stoul(std::string(port)) - 1 > 65534) {
          continue;
        }
        kept.insert(std::string(line));
      }
    } catch (const std::exception&) {
      // Unreadable: what is heard from now on is kept.
    }
    return kept;
  }
  // Writes the file as it is now with this program's changes since its
  // last writing: the printers another program added stay, and one that
  // another program found silent is not written back. Those of the file
  // join the ones in memory (the gateway and the cashier's program, in the
  // same program folder, keep the ones they hear there too), except one
  // this program found silent since.
  void Save() {
    std::set<std::string> kept = Kept();
    for (const std::string& printer : kept) {
      if (answers_.size() < kKept && !dropped_.contains(printer)) {
        answers_.insert(printer);
      }
    }
    for (const auto& [printer, answers] : unsaved_) {
      if (answers) {
        kept.insert(printer);
      } else {
        kept.erase(printer);
      }
    }
    std::string text;
    for (const std::string& printer : kept) text += printer + "\n";
    try {
      files::WriteFileAtomically(files::AppPath(kFile), text);
      unsaved_.clear();
    } catch (const std::exception&) {
      // Kept in memory, and written with the next change.
    }
  }

  std::mutex mutex_;
  bool loaded_ = false;
  std::set<std::string> answers_;
  std::set<std::string> dropped_;  // found not to answer since they were read
  // This program's changes not written yet: heard (true) or found silent.
  std::map<std::string, bool> unsaved_;
};

std::optional<StatusHabits>& HabitsHeld() {
  static std::optional<StatusHabits> habits(std::in_place);
  return habits;
}

StatusHabits& Habits() { return *HabitsHeld(); }

// Wakes the waits of one job when its stop is asked for.
class StopWake {
 public:
  explicit StopWake(std::stop_token stop) : stop_(std::move(stop)) {
    if (!stop_.stop_possible()) return;
    fd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (fd_ >= 0) callback_.emplace(stop_, Signal{fd_});
  }
  ~StopWake() {
    callback_.reset();
    if (fd_ >= 0) ::close(fd_);
  }
  StopWake(const StopWake&) = delete;
  StopWake& operator=(const StopWake&) = delete;

  bool stopped() const { return stop_.stop_requested(); }
  int fd() const { return fd_; }  // readable once stopped; -1 for none

 private:
  struct Signal {
    int fd;
    void operator()() const noexcept {
      const std::uint64_t one = 1;
      (void)!::write(fd, &one, sizeof one);
    }
  };
  std::stop_token stop_;
  int fd_ = -1;
  std::optional<std::stop_callback<Signal>> callback_;
};

enum class Waited { kReady, kTimeUp, kStopped };

// Waits until `fd` has one of `events` (none: -1), `until` passes or the job
// is stopped.
Waited WaitFor(int fd, short events, Clock::time_point until,
               const StopWake& wake) {
  for (;;) {
    if (wake.stopped()) return Waited::kStopped;
    pollfd ready[2] = {{fd, events, 0}, {wake.fd(), POLLIN, 0}};
    const int polled = ::poll(ready, wake.fd() >= 0 ? 2 : 1,
                              static_cast<int>(Left(until).count()));
    if (polled < 0 && errno == EINTR) continue;
    if (wake.stopped()) return Waited::kStopped;
    if (polled == 0) return Waited::kTimeUp;
    // An error of poll itself shows in the socket's next call.
    return Waited::kReady;
  }
}

// A connection to the printer of `sink` within `within`: the socket (not
// blocking, without Nagle's delay), or -1 with the reason. Made here rather
// than by net::TcpStream::Connect so that its wait ends when the job is
// stopped.
int ConnectPrinter(const PrintSink& sink, milliseconds within,
                   const StopWake& wake, std::string& reason) {
  const std::string endpoint =
      (sink.target.find(':') != std::string::npos ? "[" + sink.target + "]"
                                                  : sink.target) +
      ":" + std::to_string(sink.port);
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* found = nullptr;
  const int looked = ::getaddrinfo(
      sink.target.c_str(), std::to_string(sink.port).c_str(), &hints, &found);
  if (looked != 0) {
    reason = "cannot connect to " + endpoint + ": " + ::gai_strerror(looked);
    return -1;
  }
  const Clock::time_point deadline = Clock::now() + within;
  int error = ECONNREFUSED;
  int fd = -1;
  for (const addrinfo* address = found; address != nullptr && fd < 0;
       address = address->ai_next) {
    fd = ::socket(address->ai_family,
                  address->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC,
                  address->ai_protocol);
    if (fd < 0) {
      error = errno;
      continue;
    }
    if (::connect(fd, address->ai_addr, address->ai_addrlen) == 0) break;
    int why = errno;
    if (why == EINPROGRESS || why == EINTR) {
      switch (WaitFor(fd, POLLOUT, deadline, wake)) {
        case Waited::kReady: {
          socklen_t size = sizeof why;
          if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &why, &size) != 0) {
            why = errno;
          }
          break;
        }
        case Waited::kTimeUp:
          why = ETIMEDOUT;
          break;
        case Waited::kStopped:
          why = ECANCELED;
          break;
      }
    }
    if (why == 0) break;
    error = why;
    ::close(fd);
    fd = -1;
    if (why == ECANCELED || why == ETIMEDOUT) break;
  }
  ::freeaddrinfo(found);
  if (fd < 0) {
    reason = "cannot connect to " + endpoint + ": " +
             (error == ECANCELED ? std::string(kStopped) : ErrnoText(error));
    return -1;
  }
  const int on = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  return fd;
}

// A job's connection kept open for the job's next attempt (see SendToTcp),
// with what the printer answered on it so far.
struct HeldConnection {
  int fd = -1;
  std::size_t owed = 0;
  std::string answers;
  bool asked_behind = false;  // the status was asked behind the job
  Clock::time_point kept_since{};  // the end of the attempt that first kept it
};

// One job's connection to its printer, with the status it asked and what
// the printer answered so far.
class PrinterConnection {
 public:
  PrinterConnection(int fd, const StopWake& wake) : fd_(fd), wake_(wake) {}
  PrinterConnection(HeldConnection held, const StopWake& wake)
      : fd_(held.fd),
        wake_(wake),
        owed_(held.owed),
        answers_(std::move(held.answers)) {}
  // A connection not ended by Finish or AwaitEnd is reset: what it still
  // queues is dropped rather than delivered after the job was given up.
  ~PrinterConnection() {
    if (fd_ < 0) return;
    const linger reset{1, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    ::close(fd_);
  }
  PrinterConnection(const PrinterConnection&) = delete;
  PrinterConnection& operator=(const PrinterConnection&) = delete;

  bool stopped() const { return wake_.stopped(); }

  // Sends every byte by `deadline`; the reason when it could not.
  std::optional<std::string> Send(std::string_view bytes,
                                  Clock::time_point deadline) {
    const std::size_t total = bytes.size();
    while (!bytes.empty()) {
      const ssize_t sent =
          ::send(fd_, bytes.data(), bytes.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
      if (sent > 0) {
        bytes.remove_prefix(static_cast<std::size_t>(sent));
        continue;
      }
      if (sent < 0 && errno == EINTR) continue;
      if (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
        return "the connection failed: " + ErrnoText(errno);
      }
      switch (WaitFor(fd_, POLLOUT, deadline, wake_)) {
        case Waited::kReady:
          break;
        case Waited::kTimeUp:
          return Took(total - bytes.size(), total);
        case Waited::kStopped:
          return std::string(kStopped);
      }
    }
    return std::nullopt;
  }

  // Asks the status (DLE EOT 2 and 4: two bytes in answer) by `deadline`;
  // the reason when the question could not be sent.
  std::optional<std::string> Ask(Clock::time_point deadline) {
    std::optional<std::string> failed = Send(kStatusQuery, deadline);
    if (!failed) owed_ += 2;
    return failed;
  }

  // Takes in what the printer sent so far, without waiting; false when it
  // closed the connection (in order, or with the error in error()).
  bool TakeIn() {
    char buffer[256];
    for (;;) {
      const ssize_t got = ::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
      if (got > 0) {
        const auto count = static_cast<std::size_t>(got);
        answers_.append(buffer, count);
        owed_ -= std::min(owed_, count);
        continue;
      }
      if (got < 0 && errno == EINTR) continue;
      if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
      error_ = got < 0 ? errno : 0;
      return false;
    }
  }
  int error() const { return error_; }

  // Waits by `deadline` (or the job's stop) until every status asked is
  // answered; false when the printer closed the connection.
  bool AwaitAnswers(Clock::time_point deadline) {
    while (owed_ > 0) {
      QuickAck();
      if (WaitFor(fd_, POLLIN, deadline, wake_) != Waited::kReady) return true;
      if (!TakeIn()) return false;
    }
    return true;
  }

  // Waits by `deadline` (or the job's stop) until what the printer sent
  // ends in `ending` (an answer that is no status); false when not.
  bool AwaitEnding(std::string_view ending, Clock::time_point deadline) {
    while (!std::string_view(answers_).ends_with(ending)) {
      QuickAck();
      if (WaitFor(fd_, POLLIN, deadline, wake_) != Waited::kReady ||
          !TakeIn()) {
        return false;
      }
    }
    return true;
  }

  // Whether every status asked has been answered.
  bool answered() const { return owed_ == 0 && answers_.size() >= 2; }
  // Whether any answer came.
  bool heard() const { return !answers_.empty(); }

  // What the answers so far say: the first fault one of them reports, else
  // "" when the last is a status, nullopt when it is not (or none came).
  std::optional<std::string> Status() const {
    const std::size_t whole = answers_.size() / 2 * 2;
    for (std::size_t at = 0; at < whole; at += 2) {
      std::optional<std::string> fault = StatusOf(answers_.substr(at, 2));
      if (fault && !fault->empty()) return fault;
    }
    if (whole == 0) return std::nullopt;
    return StatusOf(answers_.substr(whole - 2, 2));
  }

  // Forgets what the printer sent unasked (the answers to the questions of
  // the job's own bytes), and what it answered before; false when it closed
  // the connection.
  bool DropAnswers() {
    const bool open = TakeIn();
    answers_.clear();
    owed_ = 0;
    return open;
  }

  // The bytes sent that the printer has not acknowledged, or the reason when
  // the connection is not up any more (a reset empties the queue too).
  std::variant<std::size_t, std::string> Unacknowledged() {
    tcp_info info{};
    socklen_t size = sizeof info;
    if (::getsockopt(fd_, IPPROTO_TCP, TCP_INFO, &info, &size) != 0) {
      return "the connection failed: " + ErrnoText(errno);
    }
    if (info.tcpi_state != TCP_ESTABLISHED &&
        info.tcpi_state != TCP_CLOSE_WAIT) {
      int error = 0;
      socklen_t error_size = sizeof error;
      ::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &error, &error_size);
      return "the printer closed the connection" +
             (error != 0 ? ": " + ErrnoText(error) : std::string());
    }
    int queued = 0;
    if (::ioctl(fd_, SIOCOUTQ, &queued) != 0) {
      return "the connection failed: " + ErrnoText(errno);
    }
    return static_cast<std::size_t>(std::max(queued, 0));
  }

  // Waits until every byte sent has been acknowledged, by `deadline`; the
  // reason when not. A stop ends the wait unless every byte is acknowledged
  // by then.
  std::optional<std::string> Drain(Clock::time_point deadline,
                                   std::size_t job_size) {
    milliseconds pause{1};
    for (;;) {
      const auto queued = Unacknowledged();
      if (const auto* failed = std::get_if<std::string>(&queued)) {
        return *failed;
      }
      const std::size_t left = std::get<std::size_t>(queued);
      if (left == 0) return std::nullopt;
      if (stopped()) return std::string(kStopped);
      if (Clock::now() >= deadline) {
        return Took(job_size - std::min(job_size, left), job_size);
      }
      // No event says that the queue is empty: it is looked at again soon.
      (void)WaitFor(-1, 0, std::min(Clock::now() + pause, deadline), wake_);
      pause = std::min(pause * 2, milliseconds(20));
    }
  }

  // How a wait for the answer to the status asked behind the job ended.
  struct AfterJob {
    std::optional<std::string> failed = std::nullopt;  // not taken: why
    bool closed = false;  // the printer closed, every byte acknowledged
  };

  // Waits for the answer to the status asked behind the job, taken once
  // every byte sent has been acknowledged, which the answer itself does (no
  // wait for an acknowledgement the printer delays). Without the answer,
  // waits until every byte is acknowledged and then up to `within` more,
  // by `deadline`. A stop ends the wait only while some byte is not
  // acknowledged: the printer has the job once every byte is (cut off, it
  // would print it again when the job is sent again), so its answer is
  // still waited for, at most kStatusAnswerTime after the stop. What came
  // is in answered() and Status().
  AfterJob AwaitAnswer(Clock::time_point deadline, milliseconds within,
                       std::size_t job_size) {
    std::optional<Clock::time_point> acknowledged;
    std::optional<Clock::time_point> stopped_at;
    const StopWake unstoppable{std::stop_token{}};
    bool closed = false;
    milliseconds pause{1};
    for (;;) {
      if (!closed) closed = !TakeIn();
      if (!acknowledged) {
        const auto queued = Unacknowledged();
        if (const auto* failed = std::get_if<std::string>(&queued)) {
          return {*failed};
        }
        const std::size_t left = std::get<std::size_t>(queued);
        if (left == 0) {
          acknowledged = Clock::now();
        } else if (Clock::now() >= deadline) {
          return {Took(job_size - std::min(job_size, left), job_size)};
        }
      }
      if (!stopped_at && stopped()) {
        if (!acknowledged) return {std::string(kStopped)};
        stopped_at = Clock::now();
      }
      Clock::time_point until = std::min(Clock::now() + pause, deadline);
      if (acknowledged) {
        if (owed_ == 0) return {};
        if (closed) return {std::nullopt, true};
        until = std::min(*acknowledged + within, deadline);
        if (stopped_at) {
          until = std::min(until, *stopped_at + kStatusAnswerTime);
        }
        if (Clock::now() >= until) return {};
      }
      pause = std::min(pause * 2, milliseconds(20));
      QuickAck();
      // A closed connection stays readable: only the queue is waited for.
      (void)WaitFor(closed ? -1 : fd_, POLLIN, until,
                    stopped_at ? unstoppable : wake_);
    }
  }

  // Ends the job: no more bytes from this side. The reason when it could
  // not.
  std::optional<std::string> EndJob() {
    if (::shutdown(fd_, SHUT_WR) != 0) {
      return "the connection failed: " + ErrnoText(errno);
    }
    return std::nullopt;
  }

  // How a wait for the printer's end of the job ended.
  struct End {
    std::optional<std::string> failed = std::nullopt;  // not taken: why
    bool time_up = false;  // no end and no answer by the deadline
  };

  // Waits, once the job is ended (EndJob), by `deadline` for the printer to
  // end the connection too, as a printer does once it has read a job to its
  // end, or, when the status was `asked_behind` the job, to answer it. A
  // fault an answer reports fails the job.
  End AwaitEnd(Clock::time_point deadline, bool asked_behind) {
    for (;;) {
      switch (WaitFor(fd_, POLLIN, deadline, wake_)) {
        case Waited::kReady:
          break;
        case Waited::kTimeUp:
          return {"the printer gave no status and did not end the job", true};
        case Waited::kStopped:
          return {std::string(kStopped)};
      }
      const bool open = TakeIn();
      const std::optional<std::string> status = Status();
      if (status && !status->empty()) return {*status};
      if (asked_behind && owed_ == 0 && status) {  // it answered behind
        Finish();
        return {};
      }
      if (open) continue;
      if (error_ != 0) {
        return {"the printer closed the connection: " + ErrnoText(error_)};
      }
      ::close(fd_);  // ended in order
      fd_ = -1;
      return {};
    }
  }

  // Whether the printer, the job ended (EndJob), has acknowledged every
  // byte of it (its end may still be on its way) and has not ended the
  // connection.
  bool HasEveryByte() const {
    tcp_info info{};
    socklen_t size = sizeof info;
    int queued = 0;
    return ::getsockopt(fd_, IPPROTO_TCP, TCP_INFO, &info, &size) == 0 &&
           (info.tcpi_state == TCP_FIN_WAIT1 ||
            info.tcpi_state == TCP_FIN_WAIT2) &&
           ::ioctl(fd_, SIOCOUTQ, &queued) == 0 && queued <= 1;  // the end
  }

  // Hands the connection over as it is, kept open for the job's next
  // attempt: a printer switched off meanwhile shows as the connection's
  // failure within half a minute (its address answers the keepalive with a
  // reset, or not at all), and the end of this process resets it, so that
  // a printer that holds the job unread drops it before the job is sent
  // again at the next start.
  HeldConnection Hold(bool asked_behind, Clock::time_point kept_since) {
    const int on = 1;
    const int idle = 10;
    const int interval = 5;
    const int count = 3;
    ::setsockopt(fd_, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
    ::setsockopt(fd_, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
    ::setsockopt(fd_, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
    ::setsockopt(fd_, IPPROTO_TCP, TCP_KEEPCNT, &count, sizeof count);
    const linger reset{1, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    HeldConnection held{fd_, owed_, std::move(answers_), asked_behind,
                        kept_since};
    fd_ = -1;
    owed_ = 0;
    answers_.clear();
    return held;
  }

  // Ends the job as a printer expects: no more bytes, then closed (what it
  // sent unasked read first: a socket closed over unread bytes would reset
  // the connection instead), also one kept to be reset (Hold).
  void Finish() {
    (void)TakeIn();
    const linger in_order{0, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &in_order, sizeof in_order);
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
    fd_ = -1;
  }

 private:
  // Acknowledges what comes next at once: a printer that sends its answer a
  // byte at a time, holding the next byte until the last is acknowledged
  // (Nagle's rule), would otherwise wait out this side's delayed
  // acknowledgement for each. Asked again before each wait (the kernel
  // goes back to delaying once it sends).
  void QuickAck() {
    const int on = 1;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_QUICKACK, &on, sizeof on);
  }

  int fd_;
  const StopWake& wake_;
  std::size_t owed_ = 0;  // status bytes asked and not received yet
  std::string answers_;   // the status bytes received, in order
  int error_ = 0;         // why the connection failed, once it did
};

// Asks the status by `deadline`: the fault ("" for none) when the printer
// answered, nullopt when it gave no status (or the job was stopped).
// `closed` is set when the printer closed the connection.
std::optional<std::string> AskStatus(PrinterConnection& connection,
                                     Clock::time_point deadline, bool& closed) {
  if (connection.Ask(deadline)) return std::nullopt;
  if (!connection.AwaitAnswers(deadline)) closed = true;
  if (!connection.answered()) return std::nullopt;
  return connection.Status();
}

// Asks a printer that holds a job it will not print now (out of paper, say)
// to drop it, so that it does not print it when it can, before the job is
// sent again: waits up to `within` for its answer.
void ClearBuffers(PrinterConnection& connection, milliseconds within) {
  const Clock::time_point until = Clock::now() + within;
  if (!connection.DropAnswers() || connection.Send(kClearBuffers, until)) {
    return;
  }
  (void)connection.AwaitEnding(kCleared, until);
}

// The jobs whose printer has every byte of them but neither answered nor
// ended the connection within the job's time: their connections, kept open
// by printer and job id for the job's next attempt, which waits on the same
// connection instead of sending the job again.
class HeldJobs {
 public:
  HeldJobs() = default;
  HeldJobs(const HeldJobs&) = delete;
  HeldJobs& operator=(const HeldJobs&) = delete;
  // Each reset (see PrinterConnection::Hold).
  ~HeldJobs() {
    for (const Job& job : jobs_) ::close(job.held.fd);
  }

  void Keep(const std::string& printer, std::string_view job_id,
            HeldConnection held) {
    const std::lock_guard lock(mutex_);
    if (jobs_.size() >= kKept) {
      ::close(jobs_.front().held.fd);
      jobs_.erase(jobs_.begin());
    }
    jobs_.push_back({printer, std::string(job_id), std::move(held)});
  }

  // The connection kept for job `job_id` of `printer`, handed over; nullopt
  // when there is none.
  std::optional<HeldConnection> Take(const std::string& printer,
                                     std::string_view job_id) {
    if (job_id.empty()) return std::nullopt;
    const std::lock_guard lock(mutex_);
    const auto found =
        std::find_if(jobs_.begin(), jobs_.end(), [&](const Job& job) {
          return job.printer == printer && job.job_id == job_id;
        });
    if (found == jobs_.end()) return std::nullopt;
    HeldConnection held = std::move(found->held);
    jobs_.erase(found);
    return held;
  }

 private:
  static constexpr std::size_t kKept = 64;
  struct Job {
    std::string printer;
    std::string job_id;
    HeldConnection held;
  };
  std::mutex mutex_;
  std::vector<Job> jobs_;  // oldest first
};

std::optional<HeldJobs>& HeldJobsHeld() {
  static std::optional<HeldJobs> held(std::in_place);
  return held;
}

HeldJobs& Held() { return *HeldJobsHeld(); }

}  // namespace

SinkResult SendToTcp(const PrintSink& sink, std::string_view bytes,
                     std::string_view job_id, const TcpTimes& tcp,
                     std::stop_token stop) {
  const Clock::time_point start = Clock::now();
  const Clock::time_point deadline = start + tcp.job;
  const StopWake wake(std::move(stop));
  const std::string printer = sink.target + ":" + std::to_string(sink.port);
  const auto not_taken = [&](const std::string& reason) {
    return SinkResult{SinkStatus::kFailed,
                      reason + " (job time " + Seconds(tcp.job) + ")"};
  };
  // Any status answer, also one that came late, teaches that the printer
  // answers, unless its route says whether it does.
  const auto learn = [&](const PrinterConnection& connection) {
    if (sink.status == StatusAnswer::kAuto && connection.Status()) {
      Habits().Answered(printer);
    }
  };
  // A printer heard to answer, silent now, has the job only once it has read
  // it to its end and ended the connection (or answered behind it after
  // all). One that has every byte and the job's end but does neither within
  // the job's time may print it (it read it and keeps the connection open,
  // as some models do) or hold it unread (it stopped reading): sent again,
  // the job could come out twice, so its connection is kept open and the
  // job's next attempts wait on it, `tcp.kept_open` in all. Past that it is
  // taken as it is: a printer that keeps its connections reads the next
  // jobs as one that does not answer, and one that reads again still finds
  // this job whole in its buffer, the connection ended in order.
  const auto stopped_answering = [&](std::string doubt) {
    Habits().StoppedAnswering(printer);
    SinkResult result{SinkStatus::kSent, std::move(doubt)};
    result.stopped_answering = true;
    return result;
  };
  const auto read_to_end = [&](PrinterConnection& connection, bool asked_behind,
                               std::optional<Clock::time_point> kept_since) {
    const PrinterConnection::End end = connection.AwaitEnd(
        kept_since ? std::min(deadline, *kept_since + tcp.kept_open) : deadline,
        asked_behind);
    learn(connection);
    if (end.failed) {
      if (end.time_up && !job_id.empty() && connection.HasEveryByte()) {
        const Clock::time_point since = kept_since.value_or(Clock::now());
        if (Clock::now() < since + tcp.kept_open) {
          Held().Keep(printer, job_id, connection.Hold(asked_behind, since));
          return not_taken(
              "the printer has every byte but gave no status and did not "
              "end the job; not sent again while it may still print it");
        }
        connection.Finish();
        return stopped_answering(
            "the printer took every byte and the job's end but gave no "
            "status and kept the connection open " +
            Seconds(tcp.kept_open) + " past the job time");
      }
      return not_taken(*end.failed);
    }
    if (connection.heard()) return SinkResult{SinkStatus::kSent, {}};
    return stopped_answering({});
  };
  if (std::optional<HeldConnection> held = Held().Take(printer, job_id)) {
    const bool asked_behind = held->asked_behind;
    const Clock::time_point kept_since = held->kept_since;
    PrinterConnection connection(std::move(*held), wake);
    return read_to_end(connection, asked_behind, kept_since);
  }

  std::string refused;
  const int fd = ConnectPrinter(sink, std::min(kTcpConnectTimeout, tcp.job),
                                wake, refused);
  if (fd < 0) return {SinkStatus::kNotConnected, refused};
  PrinterConnection connection(fd, wake);
  const auto sent = [&](std::string doubt = {}) {
    connection.Finish();
    return SinkResult{SinkStatus::kSent, std::move(doubt)};
  };
  // A printer that holds the job and reports a fault: told to drop it, it
  // prints the job once, when it is sent again.
  const auto fault_after = [&](const std::string& fault) {
    ClearBuffers(connection, tcp.status_after);
    return not_taken(fault);
  };
  // Asked first: a printer out of paper is not given the job at all (it
  // would keep it and print it when it gets paper, after it was sent again).
  const bool ask = sink.status != StatusAnswer::kNo;
  const bool heard =
      sink.status == StatusAnswer::kYes ||
      (sink.status == StatusAnswer::kAuto && Habits().Answers(printer));
  bool closed = false;
  std::optional<std::string> before;
  if (ask) {
    before = AskStatus(connection,
                       std::min(deadline, start + tcp.status_before), closed);
    if (connection.stopped()) return not_taken(std::string(kStopped));
    if (closed) return not_taken("the printer closed the connection");
    if (before && sink.status == StatusAnswer::kAuto) {
      Habits().Answered(printer);
    }
    if (before && !before->empty()) return not_taken(*before);
    if (!before && sink.status == StatusAnswer::kYes) {
      return not_taken("the printer gave no status within " +
                       Seconds(tcp.status_before));
    }
  }
  // Heard to answer, silent now: it does not read (a job would only fill
  // its buffer, not be printed), or it is a printer that does not answer.
  const bool must_read_to_end = ask && !before && heard;
  // The status is asked right behind the job too, unless the job asks it
  // itself: the answer says that a printer that answered has the job and is
  // still fine, and one that came late (to the question before the job, or
  // to this one) may say that it cannot print.
  const bool ask_after =
      ask && bytes.find(kStatusRequest) == std::string_view::npos;
  if (std::optional<std::string> failed = connection.Send(bytes, deadline)) {
    return not_taken(*failed);
  }
  const std::string doubt =
      "the printer took every byte but gave no status after the job within " +
      Seconds(tcp.status_after);
  if (ask_after) {
    if (std::optional<std::string> failed = connection.Ask(deadline)) {
      return not_taken(*failed);
    }
    const PrinterConnection::AfterJob after = connection.AwaitAnswer(
        deadline, tcp.status_after, bytes.size() + kStatusQuery.size());
    if (after.failed) return not_taken(*after.failed);
    learn(connection);
    const std::optional<std::string> status = connection.Status();
    if (status && !status->empty()) return fault_after(*status);
    // (A printer that closed meanwhile had acknowledged every byte: taken;
    // one that may not read only when it closed in order.)
    if (connection.answered() ||
        (after.closed && (!must_read_to_end || connection.error() == 0))) {
      return sent();
    }
    if (after.closed) return not_taken("the printer reset the connection");
    // Every byte was acknowledged: a printer slow to answer while it prints
    // has the job, which sent again would come out twice. One silent before
    // that answered late is such a printer too.
    if (before || connection.heard()) return sent(doubt);
    // Never heard: it has the job once it acknowledged every byte.
    if (!must_read_to_end) return sent();
  } else {
    if (std::optional<std::string> failed =
            connection.Drain(deadline, bytes.size())) {
      return not_taken(*failed);
    }
    // An answer that came late may say that it cannot print.
    const bool open = connection.TakeIn();
    learn(connection);
    if (const std::optional<std::string> status = connection.Status();
        status && !status->empty()) {
      return fault_after(*status);
    }
    // A printer that answers is asked again: the paper may have run out or
    // the cover been opened while it took the job. Given the same time as
    // before the job, not the rest of the job's time, which every job to a
    // printer slow to answer would wait out. It has every byte: a stop now
    // does not cut it off (sent again, it would print twice).
    if (before) {
      if (!open || !connection.DropAnswers()) return sent();
      const std::optional<std::string> after =
          AskStatus(connection, Clock::now() + tcp.status_after, closed);
      if (after && !after->empty()) return fault_after(*after);
      if (after || closed) return sent();
      return sent(doubt);
    }
    if (!must_read_to_end) return sent();
  }
  if (std::optional<std::string> failed = connection.EndJob()) {
    return not_taken(*failed);
  }
  return read_to_end(connection, ask_after, std::nullopt);
}

void ForgetStatusHabits() {
  HabitsHeld().emplace();
  HeldJobsHeld().emplace();
}

}  // namespace platform::print::internal
