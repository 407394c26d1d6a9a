// A raw job to a printer on TCP (port 9100). The job counts as sent only
// when the printer took it: every byte has left this computer's send queue
// (the printer's side acknowledged it) within the job's time and, where the
// printer answers the ESC/POS real-time status (DLE EOT 2 and 4), it reports
// no paper end, open cover or error (one heard to answer it that then does
// not has stopped reading: the job is not taken, also after a restart, as
// the printers heard to answer are kept in log/PrinterStatus.txt of the
// program folder; one that took the job and then reports a fault is told to
// clear its buffers, one that then gives no status in time has taken it). A job
// that is not taken is cut off with a reset, so that bytes still queued never
// reach the printer later: the job is sent again whole instead.
#include <linux/sockios.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>

#include "platform/files/app_dir.h"
#include "platform/files/atomic_file.h"
#include "platform/net/tcp_stream.h"
#include "platform/print/print_sink_internal.h"

namespace platform::print::internal {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr milliseconds kTcpConnectTimeout{5000};
// How long a printer is given to answer the status asked before the job; one
// that does not answer by then is taken not to answer the status at all.
constexpr milliseconds kStatusAnswerTime{500};
// A printer that gave no status is not asked again for this long: its jobs
// do not each wait for an answer that does not come.
constexpr std::chrono::minutes kSilentFor{10};
// DLE EOT 2 (the offline cause) and DLE EOT 4 (the roll paper sensor): one
// byte each in answer.
constexpr char kStatusQuery[] = {0x10, 0x04, 0x02, 0x10, 0x04, 0x04};
// DLE DC4 8 (clear the receive and print buffers), answered 37h 25h 00h.
constexpr char kClearBuffers[] = {0x10, 0x14, 0x08, 0x01, 0x03,
                                  0x14, 0x01, 0x06, 0x02, 0x08};
constexpr std::string_view kCleared("\x37\x25\x00", 3);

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

// What is known of each printer (host and port) and the status: one heard
// to answer it is expected to answer it again (a silence then means it does
// not read: its jobs fail); one never heard to answer it that gave no
// answer is taken not to answer it for a while. Those heard to answer are
// kept in a file of the program folder, one "HOST:PORT" a line, so that a
// restart does not forget them (a missing or unreadable file, or a line
// that names no printer, is as nothing heard).
class StatusHabits {
 public:
  enum class Habit { kUnknown, kAnswers, kSilent };

  Habit Of(const std::string& printer) {
    const std::lock_guard lock(mutex_);
    Load();
    if (answers_.contains(printer)) return Habit::kAnswers;
    const auto found = silent_until_.find(printer);
    if (found == silent_until_.end()) return Habit::kUnknown;
    if (found->second > Clock::now()) return Habit::kSilent;
    silent_until_.erase(found);
    return Habit::kUnknown;
  }
  void Answered(const std::string& printer) {
    const std::lock_guard lock(mutex_);
    Load();
    silent_until_.erase(printer);
    if (answers_.size() < kKept && answers_.insert(printer).second) Save();
  }
  void GaveNone(const std::string& printer) {
    const std::lock_guard lock(mutex_);
    Load();
    if (!answers_.contains(printer) && silent_until_.size() < kKept) {
      silent_until_[printer] = Clock::now() + kSilentFor;
    }
  }

 private:
  static constexpr std::size_t kKept = 256;
  static constexpr std::string_view kFile = "log/PrinterStatus.txt";

  void Load() {
    if (loaded_) return;
    loaded_ = true;
    ReadKept();
  }
  // The printers of the file join those in memory: the gateway, in the same
  // program folder, keeps the ones it hears there too.
  void ReadKept() {
    try {
      const std::optional<std::string> text =
          files::ReadFileIfExists(files::AppPath(kFile), std::size_t{64} << 10);
      if (!text) return;
      std::string_view rest = *text;
      while (!rest.empty() && answers_.size() < kKept) {
        const std::size_t end = std::min(rest.find('\n'), rest.size());
        const std::string_view line = rest.substr(0, end);
        rest.remove_prefix(std::min(end + 1, rest.size()));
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
        answers_.insert(std::string(line));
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
  std::map<std::string, Clock::time_point> silent_until_;
};

std::optional<StatusHabits>& HabitsHeld() {
  static std::optional<StatusHabits> habits(std::in_place);
  return habits;
}

StatusHabits& Habits() { return *HabitsHeld(); }

class PrinterConnection {
 public:
  explicit PrinterConnection(net::TcpStream stream)
      : stream_(std::move(stream)) {}
  // A connection not ended by Finish is reset: what it still queues is
  // dropped rather than delivered after the job was given up.
  ~PrinterConnection() {
    if (!stream_.is_open()) return;
    const linger reset{1, 0};
    ::setsockopt(stream_.fd(), SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    stream_.Close();
  }

  // Sends every byte by `deadline`; the reason when it could not.
  std::optional<std::string> Send(std::string_view bytes,
                                  Clock::time_point deadline) {
    const std::size_t total = bytes.size();
    while (!bytes.empty()) {
      const ssize_t sent = ::send(stream_.fd(), bytes.data(), bytes.size(),
                                  MSG_DONTWAIT | MSG_NOSIGNAL);
      if (sent > 0) {
        bytes.remove_prefix(static_cast<std::size_t>(sent));
        continue;
      }
      if (sent < 0 && errno == EINTR) continue;
      if (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
        return "the connection failed: " + ErrnoText(errno);
      }
      const milliseconds left = Left(deadline);
      pollfd ready{stream_.fd(), POLLOUT, 0};
      if (left.count() == 0 ||
          (::poll(&ready, 1, static_cast<int>(left.count())) == 0)) {
        return "the printer took " + std::to_string(total - bytes.size()) +
               " of " + std::to_string(total) + " bytes";
      }
    }
    return std::nullopt;
  }

  // Receives up to `count` bytes by `deadline` into `into` (appended);
  // false when the printer closed the connection or it failed.
  bool Receive(std::size_t count, Clock::time_point deadline,
               std::string& into) {
    const std::size_t wanted = into.size() + count;
    char buffer[64];
    while (into.size() < wanted) {
      const milliseconds left = Left(deadline);
      pollfd ready{stream_.fd(), POLLIN, 0};
      const int polled = ::poll(&ready, 1, static_cast<int>(left.count()));
      if (polled < 0 && errno == EINTR) continue;
      if (polled <= 0) return true;  // the time is up
      const ssize_t got =
          ::recv(stream_.fd(), buffer,
                 std::min(sizeof buffer, wanted - into.size()), MSG_DONTWAIT);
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
      const ssize_t got =
          ::recv(stream_.fd(), buffer, sizeof buffer, MSG_DONTWAIT);
      if (got > 0) continue;
      if (got < 0 && errno == EINTR) continue;
      return got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }
  }

  // Waits until every byte sent has been acknowledged, by `deadline`; the
  // reason when not.
  std::optional<std::string> Drain(Clock::time_point deadline,
                                   std::size_t job_size) {
    milliseconds pause{1};
    for (;;) {
      tcp_info info{};
      socklen_t size = sizeof info;
      if (::getsockopt(stream_.fd(), IPPROTO_TCP, TCP_INFO, &info, &size) !=
          0) {
        return "the connection failed: " + ErrnoText(errno);
      }
      // A reset empties the queue too: only a connection still up counts.
      if (info.tcpi_state != TCP_ESTABLISHED &&
          info.tcpi_state != TCP_CLOSE_WAIT) {
        int error = 0;
        socklen_t error_size = sizeof error;
        ::getsockopt(stream_.fd(), SOL_SOCKET, SO_ERROR, &error, &error_size);
        return "the printer closed the connection" +
               (error != 0 ? ": " + ErrnoText(error) : std::string());
      }
      int queued = 0;
      if (::ioctl(stream_.fd(), SIOCOUTQ, &queued) != 0) {
        return "the connection failed: " + ErrnoText(errno);
      }
      if (queued == 0) return std::nullopt;
      const milliseconds left = Left(deadline);
      if (left.count() == 0) {
        const std::size_t taken =
            job_size - std::min(job_size, static_cast<std::size_t>(queued));
        return "the printer took " + std::to_string(taken) + " of " +
               std::to_string(job_size) + " bytes";
      }
      // No event says that the queue is empty: it is looked at again soon.
      std::this_thread::sleep_for(std::min(pause, left));
      pause = std::min(pause * 2, milliseconds(20));
    }
  }

  // Ends the job as a printer expects: no more bytes, then closed (what it
  // sent unasked read first: a socket closed over unread bytes would reset
  // the connection instead).
  void Finish() {
    (void)DropWaiting();
    stream_.Shutdown();
    stream_.Close();
  }

 private:
  net::TcpStream stream_;
};

// Asks the status by `deadline`: nullopt when the printer gave no status
// (it does not answer it), else the fault ("" for none). `closed` is set
// when the printer closed the connection.
std::optional<std::string> AskStatus(PrinterConnection& connection,
                                     Clock::time_point deadline, bool& closed) {
  if (connection.Send(std::string_view(kStatusQuery, sizeof kStatusQuery),
                      deadline)) {
    return std::nullopt;
  }
  std::string answer;
  if (!connection.Receive(2, deadline, answer)) closed = true;
  if (answer.size() < 2) return std::nullopt;
  const auto offline_cause = static_cast<unsigned char>(answer[0]);
  const auto paper = static_cast<unsigned char>(answer[1]);
  if (!IsStatusByte(offline_cause) || !IsStatusByte(paper)) {
    return std::nullopt;
  }
  return StatusFault(offline_cause, paper);
}

// Asks a printer that holds a job it will not print now (out of paper, say)
// to drop it, so that it does not print it when it can, before the job is
// sent again: waits up to `within` for its answer.
void ClearBuffers(PrinterConnection& connection, milliseconds within) {
  const Clock::time_point until = Clock::now() + within;
  if (connection.Send(std::string_view(kClearBuffers, sizeof kClearBuffers),
                      until)) {
    return;
  }
  std::string answer;
  while (!std::string_view(answer).ends_with(kCleared) &&
         Clock::now() < until && connection.Receive(1, until, answer)) {
  }
}

}  // namespace

SinkResult SendToTcp(const PrintSink& sink, std::string_view bytes,
                     milliseconds job_time) {
  const Clock::time_point start = Clock::now();
  const Clock::time_point deadline = start + job_time;
  std::optional<PrinterConnection> connection;
  try {
    connection.emplace(net::TcpStream::Connect(
        sink.target, sink.port, std::min(kTcpConnectTimeout, job_time)));
  } catch (const std::exception& error) {
    return {SinkStatus::kNotConnected, error.what()};
  }
  const auto not_taken = [&](const std::string& reason) {
    return SinkResult{SinkStatus::kFailed,
                      reason + " (job time " + Seconds(job_time) + ")"};
  };
  // Asked first: a printer out of paper is not given the job at all (it
  // would keep it and print it when it gets paper, after it was sent again).
  const std::string printer = sink.target + ":" + std::to_string(sink.port);
  const StatusHabits::Habit habit = Habits().Of(printer);
  bool closed = false;
  std::optional<std::string> before;
  if (habit != StatusHabits::Habit::kSilent) {
    before = AskStatus(*connection,
                       std::min(deadline, start + kStatusAnswerTime), closed);
    if (closed) return not_taken("the printer closed the connection");
    if (before) {
      Habits().Answered(printer);
    } else if (habit == StatusHabits::Habit::kAnswers) {
      // It answered before: now it does not read (a job would only fill
      // its buffer, not be printed).
      return not_taken("the printer gave no status within " +
                       Seconds(kStatusAnswerTime));
    } else {
      Habits().GaveNone(printer);
    }
  }
  if (before && !before->empty()) return not_taken(*before);
  if (std::optional<std::string> failed = connection->Send(bytes, deadline)) {
    return not_taken(*failed);
  }
  if (std::optional<std::string> failed =
          connection->Drain(deadline, bytes.size())) {
    return not_taken(*failed);
  }
  // A printer that answers is asked again: the paper may have run out or
  // the cover been opened while it took the job. It then holds the job:
  // told to drop it, it prints the job once, when it is sent again.
  // (A printer that closed meanwhile had acknowledged every byte: taken.)
  if (before && connection->DropWaiting()) {
    // Given the same half second as before the job, not the rest of the
    // job's time, which every job to a printer slow to answer would wait out.
    const std::optional<std::string> after =
        AskStatus(*connection, Clock::now() + kStatusAnswerTime, closed);
    if (after && !after->empty()) {
      ClearBuffers(*connection, kStatusAnswerTime);
      return not_taken(*after);
    }
    // Every byte was acknowledged: a printer slow to answer while it prints
    // has the job, which sent again would come out twice.
    if (!after && !closed) {
      connection->Finish();
      return {SinkStatus::kSent,
              "the printer took every byte but gave no status after the job "
              "within " +
                  Seconds(kStatusAnswerTime)};
    }
  }
  connection->Finish();
  return {SinkStatus::kSent, {}};
}

void ForgetStatusHabits() { HabitsHeld().emplace(); }

}  // namespace platform::print::internal
