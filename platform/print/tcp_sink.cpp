// A raw job to a printer on TCP (port 9100). Unless its route says that it
// does not answer the ESC/POS real-time status (DLE EOT 2 and 4), the
// printer is asked it before each job, and one that reports paper end, an
// open cover or an error is not sent the job. The job counts as sent only
// when the printer took it:
//  - one that answered: it answers the status asked again right behind the
//    job, which it reads only after every byte of the job (no wait for the
//    acknowledgement of those bytes, which a printer may delay); one that
//    then gives no answer in time has taken it once it acknowledged every
//    byte (it is slow to answer while it prints); one that then reports a
//    fault is told to clear its buffers;
//  - one that gave no answer: once it acknowledged every byte, except one
//    heard to answer before (kept in log/PrinterStatus.txt of the program
//    folder, so that a restart does not forget it) or whose route says that
//    it answers: it may have stopped reading, and a job small enough for its
//    buffer would be acknowledged all the same. Its job counts only once it
//    has read it to its end and ended the connection, as a printer does at
//    the end of a job; from then on it is served as one that does not
//    answer (another model put at its address, say). One whose route says
//    that it answers gets no job then.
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
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <variant>

#include "platform/files/app_dir.h"
#include "platform/files/atomic_file.h"
#include "platform/print/print_sink_internal.h"

namespace platform::print::internal {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr milliseconds kTcpConnectTimeout{5000};
// How long a printer is given to answer the status; one that has not
// answered by then gave no answer.
constexpr milliseconds kStatusAnswerTime{500};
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
    if (answers_.size() < kKept && answers_.insert(printer).second) Save();
  }
  void StoppedAnswering(const std::string& printer) {
    const std::lock_guard lock(mutex_);
    Load();
    if (dropped_.size() < kKept) dropped_.insert(printer);
    if (answers_.erase(printer) != 0) Save();
  }

 private:
  static constexpr std::size_t kKept = 256;
  static constexpr std::string_view kFile = "log/PrinterStatus.txt";

  void Load() {
    if (loaded_) return;
    loaded_ = true;
    ReadKept();
  }
  // The printers of the file join those in memory: the gateway and the
  // cashier's program, in the same program folder, keep the ones they hear
  // there too. One this program found silent since is left out.
  void ReadKept() {
    try {
      const std::optional<std::string> text =
          files::ReadFileIfExists(files::AppPath(kFile), std::size_t{64} << 10);
      if (!text) return;
      std::string_view rest = *text;
      while (!rest.empty() && answers_.size() < kKept) {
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
        if (!dropped_.contains(std::string(line))) {
          answers_.insert(std::string(line));
        }
      }
    } catch (const std::exception&) {
      // Unreadable: what is heard from now on is kept.
    }
  }
  // With what another program added to the file since it was read.
  void Save() {
    ReadKept();
    std::string text;
    for (const std::string& printer : answers_) text += printer + "\n";
    try {
      files::WriteFileAtomically(files::AppPath(kFile), text);
    } catch (const std::exception&) {
      // Kept in memory for this run.
    }
  }

  std::mutex mutex_;
  bool loaded_ = false;
  std::set<std::string> answers_;
  std::set<std::string> dropped_;  // found not to answer since they were read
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

class PrinterConnection {
 public:
  PrinterConnection(int fd, const StopWake& wake) : fd_(fd), wake_(wake) {}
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

  // Acknowledges what comes next at once: a printer that sends its answer a
  // byte at a time, holding the next byte until the last is acknowledged
  // (Nagle's rule), would otherwise wait out this side's delayed
  // acknowledgement for each. Asked again before each wait (the kernel
  // goes back to delaying once it sends).
  void QuickAck() {
    const int on = 1;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_QUICKACK, &on, sizeof on);
  }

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

  // Receives up to `count` bytes by `deadline` (or the job's stop) into
  // `into` (appended); false when the printer closed the connection or it
  // failed.
  bool Receive(std::size_t count, Clock::time_point deadline,
               std::string& into) {
    const std::size_t wanted = into.size() + count;
    char buffer[64];
    while (into.size() < wanted) {
      QuickAck();
      if (WaitFor(fd_, POLLIN, deadline, wake_) != Waited::kReady) return true;
      const ssize_t got =
          ::recv(fd_, buffer, std::min(sizeof buffer, wanted - into.size()),
                 MSG_DONTWAIT);
      if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (got <= 0) return false;
      into.append(buffer, static_cast<std::size_t>(got));
    }
    return true;
  }

  // Drops what the printer sent unasked (a status the job's own bytes asked
  // for); false when it closed the connection.
  bool DropWaiting() {
    char buffer[256];
    for (;;) {
      const ssize_t got = ::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
      if (got > 0) continue;
      if (got < 0 && errno == EINTR) continue;
      return got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }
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
  // reason when not.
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
      if (Clock::now() >= deadline) {
        return Took(job_size - std::min(job_size, left), job_size);
      }
      // No event says that the queue is empty: it is looked at again soon.
      if (WaitFor(-1, 0, std::min(Clock::now() + pause, deadline), wake_) ==
          Waited::kStopped) {
        return std::string(kStopped);
      }
      pause = std::min(pause * 2, milliseconds(20));
    }
  }

  // What the printer says after a job sent with the status asked behind it.
  struct Answer {
    std::optional<std::string> failed = std::nullopt;  // not taken: why
    // The status ("" for no fault); nullopt for none within the status's
    // time after every byte was acknowledged.
    std::optional<std::string> fault = std::nullopt;
    bool closed = false;  // the printer closed, every byte acknowledged
  };

  // The printer's answer to the status asked behind the job, taken once
  // every byte sent has been acknowledged, which the answer itself does (no
  // wait for an acknowledgement the printer delays). Without an answer,
  // waits until every byte is acknowledged and then up to the status's time
  // more, within `deadline`.
  Answer AwaitAnswer(Clock::time_point deadline, std::size_t job_size) {
    std::string answer;
    std::optional<Clock::time_point> acknowledged;
    bool closed = false;
    milliseconds pause{1};
    for (;;) {
      char buffer[64];
      for (;;) {
        const ssize_t got = ::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
        if (got > 0) {
          answer.append(buffer, static_cast<std::size_t>(got));
          continue;
        }
        if (got < 0 && errno == EINTR) continue;
        if (got == 0) closed = true;
        break;  // nothing more now; a failure shows below
      }
      if (!acknowledged) {
        const auto queued = Unacknowledged();
        if (const auto* failed = std::get_if<std::string>(&queued)) {
          return Answer{.failed = *failed};
        }
        const std::size_t left = std::get<std::size_t>(queued);
        if (left == 0) {
          acknowledged = Clock::now();
        } else if (Clock::now() >= deadline) {
          return Answer{
              .failed = Took(job_size - std::min(job_size, left), job_size)};
        }
      }
      Clock::time_point until = std::min(Clock::now() + pause, deadline);
      if (acknowledged) {
        if (answer.size() >= 2) return Answer{.fault = StatusOf(answer)};
        if (closed) return Answer{.closed = true};
        until = std::min(*acknowledged + kStatusAnswerTime, deadline);
        if (Clock::now() >= until) return {};
      }
      pause = std::min(pause * 2, milliseconds(20));
      QuickAck();
      // A closed connection stays readable: only the queue is waited for.
      if (WaitFor(closed ? -1 : fd_, POLLIN, until, wake_) ==
          Waited::kStopped) {
        return Answer{.failed = std::string(kStopped)};
      }
    }
  }

  // Ends the job (no more bytes) and waits by `deadline` for the printer to
  // end the connection too, as a printer does once it has read a job to its
  // end; the reason when it does not. A status it gives meanwhile (late, to
  // the question behind the job) reports a fault, which fails the job, or
  // none: it has read the job, and `answered` is set.
  std::optional<std::string> AwaitEnd(Clock::time_point deadline,
                                      bool& answered) {
    if (::shutdown(fd_, SHUT_WR) != 0) {
      return "the connection failed: " + ErrnoText(errno);
    }
    std::string answer;
    char buffer[256];
    for (;;) {
      switch (WaitFor(fd_, POLLIN, deadline, wake_)) {
        case Waited::kReady:
          break;
        case Waited::kTimeUp:
          return "the printer gave no status and did not read the job to its "
                 "end";
        case Waited::kStopped:
          return std::string(kStopped);
      }
      const ssize_t got = ::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
      if (got > 0) {
        answer.append(buffer, static_cast<std::size_t>(got));
        const std::optional<std::string> fault = StatusOf(answer);
        if (fault && !fault->empty()) return *fault;
        if (fault) {
          answered = true;
          Finish();
          return std::nullopt;
        }
        continue;
      }
      if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (got < 0) {
        return "the printer closed the connection: " + ErrnoText(errno);
      }
      ::close(fd_);  // ended in order
      fd_ = -1;
      return std::nullopt;
    }
  }

  // Ends the job as a printer expects: no more bytes, then closed (what it
  // sent unasked read first: a socket closed over unread bytes would reset
  // the connection instead).
  void Finish() {
    (void)DropWaiting();
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
  const StopWake& wake_;
};

// Asks the status by `deadline`: nullopt when the printer gave no status
// (or the job was stopped), else the fault ("" for none). `closed` is set
// when the printer closed the connection.
std::optional<std::string> AskStatus(PrinterConnection& connection,
                                     Clock::time_point deadline, bool& closed) {
  if (connection.Send(kStatusQuery, deadline)) return std::nullopt;
  std::string answer;
  if (!connection.Receive(2, deadline, answer)) closed = true;
  return StatusOf(answer);
}

// Asks a printer that holds a job it will not print now (out of paper, say)
// to drop it, so that it does not print it when it can, before the job is
// sent again: waits up to `within` for its answer.
void ClearBuffers(PrinterConnection& connection, milliseconds within) {
  const Clock::time_point until = Clock::now() + within;
  if (connection.Send(kClearBuffers, until)) return;
  std::string answer;
  while (!std::string_view(answer).ends_with(kCleared) &&
         Clock::now() < until && !connection.stopped() &&
         connection.Receive(1, until, answer)) {
  }
}

}  // namespace

SinkResult SendToTcp(const PrintSink& sink, std::string_view bytes,
                     milliseconds job_time, std::stop_token stop) {
  const Clock::time_point start = Clock::now();
  const Clock::time_point deadline = start + job_time;
  const StopWake wake(std::move(stop));
  std::string refused;
  const int fd = ConnectPrinter(sink, std::min(kTcpConnectTimeout, job_time),
                                wake, refused);
  if (fd < 0) return {SinkStatus::kNotConnected, refused};
  PrinterConnection connection(fd, wake);
  const auto not_taken = [&](const std::string& reason) {
    return SinkResult{SinkStatus::kFailed,
                      reason + " (job time " + Seconds(job_time) + ")"};
  };
  const auto sent = [&](std::string doubt = {}) {
    connection.Finish();
    return SinkResult{SinkStatus::kSent, std::move(doubt)};
  };
  // Asked first: a printer out of paper is not given the job at all (it
  // would keep it and print it when it gets paper, after it was sent again).
  const std::string printer = sink.target + ":" + std::to_string(sink.port);
  const bool ask = sink.status != StatusAnswer::kNo;
  const bool heard =
      sink.status == StatusAnswer::kYes ||
      (sink.status == StatusAnswer::kAuto && ask && Habits().Answers(printer));
  bool closed = false;
  std::optional<std::string> before;
  if (ask) {
    before = AskStatus(connection,
                       std::min(deadline, start + kStatusAnswerTime), closed);
    if (connection.stopped()) return not_taken(std::string(kStopped));
    if (closed) return not_taken("the printer closed the connection");
    if (before && sink.status == StatusAnswer::kAuto) {
      Habits().Answered(printer);
    }
    if (before && !before->empty()) return not_taken(*before);
    if (!before && sink.status == StatusAnswer::kYes) {
      return not_taken("the printer gave no status within " +
                       Seconds(kStatusAnswerTime));
    }
  }
  // Heard to answer, silent now: it does not read (a job would only fill
  // its buffer, not be printed), or it is a printer that does not answer.
  const bool must_read_to_end = ask && !before && heard;
  // The status is asked right behind the job unless the job asks it itself.
  const bool ask_after = (before || must_read_to_end) &&
                         bytes.find(kStatusRequest) == std::string_view::npos;
  if (std::optional<std::string> failed = connection.Send(bytes, deadline)) {
    return not_taken(*failed);
  }
  std::optional<std::string> after;
  bool answered_after = false;
  if (ask_after) {
    if (std::optional<std::string> failed =
            connection.Send(kStatusQuery, deadline)) {
      return not_taken(*failed);
    }
    const PrinterConnection::Answer answer =
        connection.AwaitAnswer(deadline, bytes.size() + kStatusQuery.size());
    if (answer.failed) return not_taken(*answer.failed);
    // (A printer that closed meanwhile had acknowledged every byte: taken.)
    if (answer.closed) return sent();
    after = answer.fault;
    answered_after = true;
  } else {
    if (std::optional<std::string> failed =
            connection.Drain(deadline, bytes.size())) {
      return not_taken(*failed);
    }
    // A printer that answers is asked again: the paper may have run out or
    // the cover been opened while it took the job. Given the same half
    // second as before the job, not the rest of the job's time, which every
    // job to a printer slow to answer would wait out.
    if (before) {
      if (!connection.DropWaiting()) return sent();
      after = AskStatus(connection, Clock::now() + kStatusAnswerTime, closed);
      if (connection.stopped()) return not_taken(std::string(kStopped));
      if (closed && !after) return sent();
      answered_after = true;
    }
  }
  // It holds the job it reports a fault after: told to drop it, it prints
  // the job once, when it is sent again.
  if (after && !after->empty()) {
    ClearBuffers(connection, kStatusAnswerTime);
    return not_taken(*after);
  }
  if (after) return sent();
  if (must_read_to_end) {
    bool answered_late = false;
    if (std::optional<std::string> failed =
            connection.AwaitEnd(deadline, answered_late)) {
      return not_taken(*failed);
    }
    if (answered_late) return {SinkStatus::kSent, {}};
    Habits().StoppedAnswering(printer);
    SinkResult result{SinkStatus::kSent, {}};
    result.stopped_answering = true;
    return result;
  }
  // Every byte was acknowledged: a printer slow to answer while it prints
  // has the job, which sent again would come out twice.
  if (answered_after) {
    return sent(
        "the printer took every byte but gave no status after the job "
        "within " +
        Seconds(kStatusAnswerTime));
  }
  return sent();
}

void ForgetStatusHabits() { HabitsHeld().emplace(); }

}  // namespace platform::print::internal
