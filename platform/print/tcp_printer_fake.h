// FakeTcpPrinter: a raw printer on loopback for tests. Listens on a free
// port of 127.0.0.1 and keeps the bytes of each connection (one job) once the
// sender has closed it, without the status asked before and after the job,
// which it answers "ready". FakeEscPosPrinter: one that may stop taking jobs.
// Tests only; their methods may be called from any thread.
#pragma once

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "platform/net/loopback_port.h"
#include "platform/net/tcp_server.h"
#include "platform/print/print_sink.h"

namespace platform::print {

// The times a test gives a job to a printer on TCP. A job that must go
// through, or fail only by what the printer answers, gets times far beyond
// what it needs (it ends as soon as the printer took it or answered), so
// that a slow machine cannot fail it: AmpleTimes, with an ample time for
// the status when the printer answers it (one that does not is given the
// usual half second, which its silence takes). A job that must fail by the
// printer's silence or slowness keeps short ones (ShortTimes): a slow
// machine can only make it fail sooner.
inline constexpr std::chrono::minutes kAmpleJobTime{10};
inline TcpTimes AmpleTimes(bool answers_status = true) {
  TcpTimes times(kAmpleJobTime);
  times.kept_open = kAmpleJobTime;
  if (answers_status) {
    times.status_before = times.status_after = std::chrono::minutes(1);
  }
  return times;
}
inline TcpTimes ShortTimes() { return TcpTimes(std::chrono::seconds(1)); }

// The route of the printer on TCP that listens on `port` of 127.0.0.1.
inline PrintSink LoopbackTcpSink(std::uint16_t port,
                                 StatusAnswer status = StatusAnswer::kAuto) {
  return {SinkKind::kTcp, "127.0.0.1", "", port, status};
}

class FakeTcpPrinter {
 public:
  FakeTcpPrinter()
      : server_(net::TcpServerOptions{0, true, 30, 8},
                [this](net::TcpStream& connection) { Serve(connection); }) {
    server_.Start();
  }

  std::uint16_t port() const { return server_.port(); }

  // The next job not yet taken, waiting up to `within` for it to be complete.
  std::optional<std::string> WaitForJob(
      std::chrono::milliseconds within = std::chrono::seconds(30)) {
    std::unique_lock<std::mutex> hold(lock_);
    if (!arrived_.wait_for(hold, within,
                           [this] { return taken_ < jobs_.size(); })) {
      return std::nullopt;
    }
    return jobs_[taken_++];
  }

  // Connections opened so far, finished or not.
  int connections() const {
    std::lock_guard<std::mutex> hold(lock_);
    return connections_;
  }

 private:
  void Serve(net::TcpStream& connection) {
    {
      std::lock_guard<std::mutex> hold(lock_);
      ++connections_;
    }
    // The status a sender asks before and after the job (DLE EOT 2, DLE
    // EOT 4) is answered "ready" and is no print.
    static constexpr std::string_view kStatusQuery("\x10\x04\x02\x10\x04\x04");
    std::string job;
    std::size_t answered_at = 0;
    char buffer[4096];
    for (;;) {
      const std::optional<std::size_t> got = connection.Receive(buffer);
      if (!got || *got == 0) break;
      job.append(buffer, *got);
      if (std::string_view(job).ends_with(kStatusQuery) &&
          job.size() != answered_at) {
        answered_at = job.size();
        try {
          connection.SendAll("\x12\x12");
        } catch (const std::exception&) {
          break;
        }
      }
    }
    if (std::string_view(job).starts_with(kStatusQuery)) {
      job.erase(0, kStatusQuery.size());
    }
    if (std::string_view(job).ends_with(kStatusQuery)) {
      job.erase(job.size() - kStatusQuery.size());
    }
    std::lock_guard<std::mutex> hold(lock_);
    jobs_.push_back(std::move(job));
    arrived_.notify_all();
  }

  mutable std::mutex lock_;
  std::condition_variable arrived_;
  std::vector<std::string> jobs_;
  std::size_t taken_ = 0;
  int connections_ = 0;
  net::TcpServer server_;  // last: stopped before the members it uses go
};

// How a FakeEscPosPrinter treats what it is sent.
enum class FakePrinterState {
  kTakes,           // reads every job, answers the status "ready"
  kNeverReads,      // accepts and reads nothing (out of paper, say) until set
                    // otherwise; the connections it holds are then read
  kClosesAtOnce,    // closes every connection as soon as it is made
  kPaperEnd,        // reads, answers the status "paper end"; a job it gets
                    // then is printed once it is set to take jobs again
  kRunsOutOfPaper,  // answers a connection's first status "ready", later
                    // ones "paper end": what it read before is printed once
                    // it is set to take jobs again, even when the connection
                    // is then reset, unless it was told to clear its buffers
  kSlowAfterJob,    // answers a connection's first status "ready", later
                    // ones only when it has printed (after the connection);
                    // acknowledges what it reads at once
  kNoStatus,        // reads every job, never answers the status (a model
                    // that does not know it)
  kPaperEndLate,    // as kPaperEnd, but answers the status asked before a
                    // job only with the one asked behind it (too late for
                    // the question before the job)
  kKeepsOpen,       // as kNoStatus, but ends a connection only once it is
                    // set otherwise (a model that keeps the connection
                    // after the job): the job is printed at its end all
                    // the same
};

// An ESC/POS printer on loopback with a small receive buffer (a printer's
// few kilobytes): a job larger than it goes through only while the printer
// reads. The status it is asked (DLE EOT n) is answered at once and is no
// print, as is DLE DC4 8 (clear buffers: drops what the connection sent so
// far); the rest of a connection that ends in an orderly way is one job,
// and the printer then ends the connection too. `one_at_a_time`: it serves
// one connection at a time, as a printer's network card does (the next
// waits, unread, until the one before has ended; the status asked behind a
// job is answered once that job is printed, a moment later), and counts the
// connections that came while the sender had not ended the one before.
class FakeEscPosPrinter {
 public:
  explicit FakeEscPosPrinter(FakePrinterState state, bool one_at_a_time = false)
      : state_(state), one_at_a_time_(one_at_a_time) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int small = 4096;
    ::setsockopt(listener_, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(listener_, 16);
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size);
    port_ = ntohs(address.sin_port);
    acceptor_ = std::thread([this] { Accept(); });
  }
  ~FakeEscPosPrinter() {
    {
      std::lock_guard<std::mutex> hold(lock_);
      stopping_ = true;
      for (const int fd : connections_) ::shutdown(fd, SHUT_RDWR);
    }
    changed_.notify_all();
    ::shutdown(listener_, SHUT_RDWR);
    acceptor_.join();
    for (std::thread& serving : serving_) serving.join();
    for (const int fd : connections_) ::close(fd);
    ::close(listener_);
  }

  std::uint16_t port() const { return port_; }

  // The status requests (DLE EOT n) it has read so far, once there are
  // `at_least` of them or `within` has passed.
  int status_requests(int at_least = 0, std::chrono::milliseconds within =
                                            std::chrono::seconds(30)) const {
    std::unique_lock<std::mutex> hold(lock_);
    changed_.wait_for(hold, within,
                      [&] { return status_requests_ >= at_least; });
    return status_requests_;
  }

  // Connections made so far, as it accepted them.
  int connections() const {
    std::lock_guard<std::mutex> hold(lock_);
    return static_cast<int>(accepted_);
  }

  // One at a time: the connections that came while the sender had not yet
  // ended the one before.
  int overlaps() const {
    std::lock_guard<std::mutex> hold(lock_);
    return overlaps_;
  }

  void Set(FakePrinterState state) {
    {
      std::lock_guard<std::mutex> hold(lock_);
      state_ = state;
    }
    changed_.notify_all();
  }

  // The jobs printed so far, in order (while out of paper: once it is back),
  // once there are `at_least` of them or `within` has passed.
  std::vector<std::string> printed(
      std::size_t at_least = 0,
      std::chrono::milliseconds within = std::chrono::seconds(30)) const {
    std::unique_lock<std::mutex> hold(lock_);
    changed_.wait_for(hold, within, [&] {
      return printed_.size() + (!OutOfPaper() ? held_.size() : 0) >= at_least;
    });
    std::vector<std::string> jobs;
    for (const auto& job : printed_) jobs.push_back(job.second);
    if (!OutOfPaper()) {
      for (const auto& job : held_) jobs.push_back(job.second);
    }
    return jobs;
  }

 private:
  bool Is(FakePrinterState state) const {
    std::lock_guard<std::mutex> hold(lock_);
    return state_ == state;
  }

  bool OutOfPaper() const {
    return state_ == FakePrinterState::kPaperEnd ||
           state_ == FakePrinterState::kPaperEndLate ||
           state_ == FakePrinterState::kRunsOutOfPaper;
  }

  void Accept() {
    for (;;) {
      const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      std::lock_guard<std::mutex> hold(lock_);
      if (fd < 0 || stopping_) {
        if (fd >= 0) ::close(fd);
        return;
      }
      if (state_ == FakePrinterState::kClosesAtOnce) {
        ::close(fd);
        continue;
      }
      if (one_at_a_time_) {
        for (const int open : connections_) {
          pollfd ended{open, POLLRDHUP, 0};
          if (::poll(&ended, 1, 0) == 0) ++overlaps_;  // no end from the sender
        }
      }
      connections_.push_back(fd);
      serving_.emplace_back(
          [this, fd, order = accepted_++] { Serve(fd, order); });
    }
  }

  // Ends the connection, as a printer does at the end of a job.
  void Close(int fd) {
    std::lock_guard<std::mutex> hold(lock_);
    connections_.erase(std::find(connections_.begin(), connections_.end(), fd));
    ::close(fd);
  }

  // `order`: the connection's place among those accepted; its job is
  // printed in that place (a sender opens the next only once the printer
  // took this one, whenever this thread gets to see its end).
  void Serve(int fd, std::uint64_t order) {
    {
      std::unique_lock<std::mutex> hold(lock_);
      changed_.wait(hold, [this, order] {
        return stopping_ || (state_ != FakePrinterState::kNeverReads &&
                             (!one_at_a_time_ || served_ == order));
      });
      if (stopping_) return;
    }
    ServeReading(fd, order);
    {
      std::unique_lock<std::mutex> hold(lock_);
      changed_.wait(hold, [this] {
        return stopping_ || state_ != FakePrinterState::kKeepsOpen;
      });
    }
    Close(fd);
    {
      std::lock_guard<std::mutex> hold(lock_);
      ++served_;
    }
    changed_.notify_all();
  }

  using Jobs = std::vector<std::pair<std::uint64_t, std::string>>;
  static void Put(Jobs& jobs, std::uint64_t order, std::string job) {
    const auto at = std::upper_bound(
        jobs.begin(), jobs.end(), order,
        [](std::uint64_t o, const auto& other) { return o < other.first; });
    jobs.emplace(at, order, std::move(job));
  }

  void ServeReading(int fd, std::uint64_t order) {
    std::string job;
    std::string pending;  // a status request not complete yet
    bool broken = false;  // a status answer could not be sent
    int answers = 0;      // status bytes asked on this connection
    bool kept = false;    // the job so far is held for printing
    std::string late;     // kPaperEndLate: the answers not sent yet
    char buffer[4096];
    for (;;) {
      const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
      if (got < 0 && errno == EINTR) continue;
      if (got > 0 && Is(FakePrinterState::kSlowAfterJob)) {
        // What it read is acknowledged at once (before it is looked at).
        const int on = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_QUICKACK, &on, sizeof on);
      }
      if (got <= 0) {
        // A connection reset (its end may read as an end, the reset then
        // shows as the socket's error or a status that cannot be answered)
        // is a job cut off: nothing whole to print.
        int error = 0;
        socklen_t size = sizeof error;
        ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size);
        std::lock_guard<std::mutex> hold(lock_);
        if (kept && !job.empty() && !stopping_) {
          Put(held_, order, std::move(job));
        } else if (got == 0 && error == 0 && !broken && !job.empty() &&
                   !stopping_) {
          Put(OutOfPaper() ? held_ : printed_, order, std::move(job));
        }
        changed_.notify_all();
        return;
      }
      for (ssize_t i = 0; i < got; ++i) {
        pending += buffer[i];
        if (pending.size() == 3 && pending.starts_with("\x10\x04")) {
          {
            std::lock_guard<std::mutex> hold(lock_);
            ++status_requests_;
          }
          changed_.notify_all();
        }
        if (pending.size() == 3 && pending.starts_with("\x10\x04") &&
            ((answers >= 2 && Is(FakePrinterState::kSlowAfterJob)) ||
             Is(FakePrinterState::kNoStatus) ||
             Is(FakePrinterState::kKeepsOpen))) {
          ++answers;  // too late to matter to the sender, or never
          pending.clear();
          continue;
        }
        if (pending == "\x10" || pending == "\x10\x04") continue;
        if (pending.starts_with("\x10\x14") && pending.size() < 10) continue;
        if (pending.size() == 3 && pending.starts_with("\x10\x04")) {
          if (one_at_a_time_ && !job.empty()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
          }
          if (job.empty() && Is(FakePrinterState::kPaperEndLate)) {
            late += pending[2];
            ++answers;
            pending.clear();
            continue;
          }
          for (const char n : late) {
            Answer(fd, static_cast<unsigned char>(n), false, broken);
          }
          late.clear();
          const bool paper_end =
              Answer(fd, static_cast<unsigned char>(pending[2]), answers++ >= 2,
                     broken);
          if (paper_end && !job.empty()) kept = true;
        } else if (pending ==
                   std::string_view("\x10\x14\x08\x01\x03\x14\x01\x06\x02\x08",
                                    10)) {
          job.clear();
          kept = false;
          if (::send(fd, "\x37\x25\x00", 3, MSG_NOSIGNAL) != 3) broken = true;
        } else {
          job += pending;
        }
        pending.clear();
      }
    }
  }

  // Answers status request n (`later`: not of the connection's first ask);
  // true when it says paper end.
  bool Answer(int fd, unsigned char n, bool later, bool& broken) {
    bool paper_end = false;
    {
      std::lock_guard<std::mutex> hold(lock_);
      paper_end = state_ == FakePrinterState::kPaperEnd ||
                  state_ == FakePrinterState::kPaperEndLate ||
                  (state_ == FakePrinterState::kRunsOutOfPaper && later);
    }
    // Bits 1 and 4 always set; paper end is bit 5 of n=2, bits 5-6 of n=4.
    char status = 0x12;
    if (paper_end && n == 2) status = 0x32;
    if (paper_end && n == 4) status = 0x72;
    if (::send(fd, &status, 1, MSG_NOSIGNAL) != 1) broken = true;
    return paper_end;
  }

  mutable std::mutex lock_;
  mutable std::condition_variable changed_;
  FakePrinterState state_;
  bool stopping_ = false;
  int listener_ = -1;
  std::uint16_t port_ = 0;
  const bool one_at_a_time_;
  std::vector<int> connections_;
  int status_requests_ = 0;
  int overlaps_ = 0;
  std::uint64_t accepted_ = 0;
  std::uint64_t served_ = 0;  // one at a time: the connections done
  Jobs printed_;
  Jobs held_;  // got while out of paper
  std::vector<std::thread> serving_;
  std::thread acceptor_;
};

// A port of 127.0.0.1 that nothing listens on, held for the process's life
// (platform_net_fakes).
inline std::uint16_t ClosedLoopbackPort() { return net::ClosedLoopbackPort(); }

}  // namespace platform::print
