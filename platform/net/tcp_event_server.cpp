#include "platform/net/tcp_event_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <iterator>
#include <list>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/net/net_error.h"
#include "platform/net/socket_internal.h"

namespace platform::net {
namespace {

using Clock = std::chrono::steady_clock;

// What one wake of the loop reads from a connection at most, so that one
// busy peer does not starve the others.
constexpr std::size_t kReadBuffer = 64 << 10;
constexpr int kReadsPerWake = 4;
constexpr int kEventsPerWait = 256;

// Tags of the two descriptors that are not connections.
char listen_tag;
char wake_tag;

void RaiseDescriptorLimit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 &&
      limit.rlim_cur < limit.rlim_max) {
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);
  }
}

}  // namespace

struct TcpEventServer::State {
  struct Connection {
    explicit Connection(TcpStream connected) : stream(std::move(connected)) {}
    TcpStream stream;
    std::unique_ptr<Session> session;
    bool busy = false;
    bool idle = false;
    std::list<Connection*>::iterator idle_at;
    Clock::time_point waiting_since;
    std::size_t held = 0;  // its session's held_bytes() as last seen
  };
  struct Done {
    Connection* connection;
    bool keep;
    std::string failure;
    Clock::time_point idle_since;
  };

  TcpEventServerOptions options;
  SessionFactory factory;
  Notice on_refused;
  Notice on_error;
  int listen_fd = -1;
  int wake_fd = -1;
  int epoll_fd = -1;
  std::uint16_t port = 0;
  bool started = false;
  std::atomic<bool> stopping{false};
  std::atomic<std::size_t> active{0};
  std::atomic<std::uint64_t> ended{0};
  std::atomic<std::uint64_t> served{0};
  // When the loop wakes next at the latest (steady clock, nanoseconds).
  std::atomic<std::int64_t> loop_deadline{0};

  // The thread that runs the loop only (one at a time; the role passes under
  // the work lock).
  std::unordered_map<Connection*, std::unique_ptr<Connection>> connections;
  std::list<Connection*> idle;  // oldest wait first
  std::size_t busy_count = 0;
  std::size_t held_total = 0;  // the connections' `held`
  std::vector<char> buffer = std::vector<char>(kReadBuffer);

  // Work for the pool and what it hands back. The loop is a role, not a
  // thread: whichever thread runs it and finds a request ready passes the
  // role on to an idle thread and serves the request itself, so a request
  // waits for no other thread to wake. Only when every thread allowed is
  // serving does the request wait in `work`.
  std::mutex work_mutex;
  std::condition_variable work_ready;  // work, the loop's role, quitting
  std::condition_variable loop_ended_changed;
  std::deque<Connection*> work;
  std::vector<Done> done;
  std::vector<std::thread> workers;
  std::size_t idle_workers = 0;
  bool loop_wanted = false;  // the role waits for a thread to take it
  bool loop_ended = false;   // drained after a stop
  bool workers_quit = false;

  void Report(const Notice& notice, const std::string& peer,
              const std::string& what) {
    if (!notice) return;
    try {
      notice(peer, what);
    } catch (...) {
      // A failing reporter must not end the server.
    }
  }

  void Wake() {
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written =
        ::write(wake_fd, &one, sizeof(one));
  }

  void Arm(Connection& connection, int op) {
    epoll_event event{};
    event.events = EPOLLIN | EPOLLONESHOT;
    event.data.ptr = &connection;
    if (::epoll_ctl(epoll_fd, op, connection.stream.fd(), &event) != 0) {
      throw NetError("cannot watch a connection: " +
                     internal::ErrnoText(errno));
    }
  }

  // Keeps the idle list in the order of the waits' start; a connection
  // handed back by a worker may have started to wait before the newest.
  void MarkIdle(Connection& connection,
                Clock::time_point since = Clock::now()) {
    connection.idle = true;
    connection.waiting_since = since;
    auto at = idle.end();
    while (at != idle.begin() && (*std::prev(at))->waiting_since > since) --at;
    connection.idle_at = idle.insert(at, &connection);
  }
  void UnmarkIdle(Connection& connection) {
    if (!connection.idle) return;
    idle.erase(connection.idle_at);
    connection.idle = false;
  }

  // Takes the session's held bytes into the total.
  void Account(Connection& connection) {
    const std::size_t held = connection.session->held_bytes();
    held_total = held_total - connection.held + held;
    connection.held = held;
  }

  // Past the bound, ends the connections that hold the most, none being
  // served, until a quarter of the bound is free. Returns whether `current`
  // was among them (it is gone then).
  bool EnforceHeldBound(const Connection* current) {
    const std::size_t bound = options.max_held_bytes;
    if (bound == 0 || held_total <= bound) return false;
    std::vector<Connection*> holders;
    for (auto& [key, connection] : connections) {
      if (!connection->busy && connection->held > 0) {
        holders.push_back(connection.get());
      }
    }
    std::sort(holders.begin(), holders.end(),
              [](const Connection* a, const Connection* b) {
                return a->held > b->held;
              });
    const std::size_t enough = bound - bound / 4;
    bool ended_current = false;
    for (Connection* connection : holders) {
      if (held_total <= enough) break;
      ended_current = ended_current || connection == current;
      End(*connection, ConnectionEnd::kOverMemory,
          std::to_string(connection->held));
    }
    return ended_current;
  }

  void End(Connection& connection, ConnectionEnd why, const std::string& text) {
    held_total -= connection.held;
    connection.held = 0;
    UnmarkIdle(connection);
    ::epoll_ctl(epoll_fd, EPOLL_CTL_DEL, connection.stream.fd(), nullptr);
    try {
      connection.session->Ended(why, text);
    } catch (...) {
      // The session's own reporting failed; the connection still goes.
    }
    internal::CloseOrderly(connection.stream);
    connections.erase(&connection);
    --active;
    ++ended;
  }

  void MarkBusy(Connection& connection) {
    UnmarkIdle(connection);
    connection.busy = true;
    ++busy_count;
  }

  // The loop's thread found `ready` requests. It keeps the last one to serve
  // itself when another thread can take the loop on (an idle one, or a new
  // one within the limit: the loop's thread plus at most max_workers
  // serving); the others wait for a thread. Returns the one kept, or nullptr
  // when the loop goes on here.
  Connection* HandOut(std::vector<Connection*>& ready) {
    std::unique_lock<std::mutex> lock(work_mutex);
    const auto may_start = [this] {
      return workers.size() < options.max_workers + 1;
    };
    const bool can_pass = idle_workers > 0 || may_start();
    Connection* mine = nullptr;
    if (can_pass) {
      mine = ready.back();
      ready.pop_back();
    }
    for (Connection* connection : ready) work.push_back(connection);
    ready.clear();
    if (mine != nullptr) loop_wanted = true;
    const std::size_t wanted = work.size() + (mine != nullptr ? 1 : 0);
    for (std::size_t more = wanted > idle_workers ? wanted - idle_workers : 0;
         more > 0 && may_start(); --more) {
      workers.emplace_back([this] { WorkerLoop(); });
    }
    const std::size_t to_wake = std::min(wanted, idle_workers);
    lock.unlock();
    // Woken after the lock is let go, so that they do not wait for it.
    if (to_wake == 1) {
      work_ready.notify_one();
    } else if (to_wake > 1) {
      work_ready.notify_all();
    }
    return mine;
  }

  // Every thread of the pool: runs the loop when its role is free, else
  // serves waiting requests, else waits.
  void WorkerLoop() {
    std::unique_lock<std::mutex> lock(work_mutex);
    for (;;) {
      Connection* connection = nullptr;
      if (loop_wanted) {
        loop_wanted = false;
        lock.unlock();
        connection = Loop();
        lock.lock();
        if (connection == nullptr) {
          loop_ended = true;
          loop_ended_changed.notify_all();
          continue;
        }
      } else if (!work.empty()) {
        connection = work.front();
        work.pop_front();
      } else if (workers_quit) {
        return;
      } else {
        ++idle_workers;
        work_ready.wait(lock);
        --idle_workers;
        continue;
      }
      lock.unlock();
      Done result{connection, true, {}, Clock::now()};
      try {
        do {
          result.idle_since = Clock::now();
          result.keep =
              connection->session->Serve(connection->stream, result.idle_since);
        } while (result.keep && !stopping.load() &&
                 connection->session->HasRequest());
      } catch (const std::exception& error) {
        result.keep = false;
        result.failure = error.what();
        if (result.failure.empty()) result.failure = "serving failed";
      } catch (...) {
        result.keep = false;
        result.failure = "serving failed";
      }
      lock.lock();
      HandBack(std::move(result));
    }
  }

  // A connection that goes on waits for its next request at once: the worker
  // watches it again itself, under the work lock, so the loop takes the
  // result (and may end the connection) only after that. The loop is woken
  // only when it must act before its next wake anyway.
  void HandBack(Done result) {
    bool wake = !result.keep || stopping.load();
    if (!wake) {
      try {
        Arm(*result.connection, EPOLL_CTL_MOD);
        const auto expires =
            std::chrono::duration_cast<std::chrono::nanoseconds>(
                (result.idle_since + options.idle_timeout).time_since_epoch());
        wake = loop_deadline.load() > expires.count();
      } catch (const std::exception& error) {
        result.keep = false;
        result.failure = error.what();
        wake = true;
      }
    }
    done.push_back(std::move(result));
    ++served;
    if (wake) Wake();
  }

  // Requests served: their connections wait again, or end.
  void TakeDone() {
    std::vector<Done> finished;
    {
      std::lock_guard<std::mutex> lock(work_mutex);
      finished.swap(done);
    }
    for (Done& result : finished) {
      Connection& connection = *result.connection;
      connection.busy = false;
      --busy_count;
      if (!result.failure.empty()) {
        End(connection, ConnectionEnd::kFailed, result.failure);
      } else if (!result.keep) {
        End(connection, ConnectionEnd::kServed, "");
      } else if (stopping.load()) {
        End(connection, ConnectionEnd::kStopping, "");
      } else {
        Account(connection);
        MarkIdle(connection, result.idle_since);  // watched by its worker
      }
    }
  }

  // Reads what arrived; true when a whole request is ready (the connection is
  // then busy and waits to be served).
  bool Readable(Connection& connection) {
    for (int round = 0; round < kReadsPerWake; ++round) {
      const ssize_t got = ::recv(connection.stream.fd(), buffer.data(),
                                 buffer.size(), MSG_DONTWAIT);
      if (got == 0) {
        End(connection, ConnectionEnd::kPeerClosed, "");
        return false;
      }
      if (got < 0) {
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) break;
        End(connection, ConnectionEnd::kFailed,
            "cannot receive: " + internal::ErrnoText(errno));
        return false;
      }
      bool ready = false;
      try {
        ready = connection.session->Received(
            std::string_view(buffer.data(), static_cast<std::size_t>(got)));
      } catch (const std::exception& error) {
        End(connection, ConnectionEnd::kFailed, error.what());
        return false;
      }
      Account(connection);
      if (EnforceHeldBound(&connection)) return false;
      if (ready) {
        MarkBusy(connection);
        return true;
      }
    }
    try {
      Arm(connection, EPOLL_CTL_MOD);
    } catch (const std::exception& error) {
      End(connection, ConnectionEnd::kFailed, error.what());
    }
    return false;
  }

  void AcceptAll() {
    for (;;) {
      const int fd = ::accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) {
        if (errno == EINTR || errno == ECONNABORTED || errno == EPROTO)
          continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) {
          Report(on_error, "",
                 "cannot accept on port " + std::to_string(port) + ": " +
                     internal::ErrnoText(errno));
        }
        return;
      }
      TcpStream stream(fd);
      if (connections.size() >= options.max_connections) {
        // Connections whose reply has gone count as idle from then on.
        TakeDone();
        if (idle.empty()) {
          Report(on_refused, stream.peer_address(), "");
          internal::CloseOrderly(stream);
          continue;
        }
        End(*idle.front(), ConnectionEnd::kEvicted, "");
      }
      auto owned = std::make_unique<Connection>(std::move(stream));
      Connection& connection = *owned;
      try {
        connection.session = factory(connection.stream);
      } catch (const std::exception& error) {
        Report(on_error, connection.stream.peer_address(), error.what());
        internal::CloseOrderly(connection.stream);
        continue;
      }
      connections.emplace(&connection, std::move(owned));
      ++active;
      MarkIdle(connection);
      try {
        Arm(connection, EPOLL_CTL_ADD);
      } catch (const std::exception& error) {
        End(connection, ConnectionEnd::kFailed, error.what());
      }
    }
  }

  void ExpireIdle() {
    const Clock::time_point now = Clock::now();
    while (!idle.empty() &&
           idle.front()->waiting_since + options.idle_timeout <= now) {
      End(*idle.front(), ConnectionEnd::kIdle, "");
    }
  }

  // Until the oldest wait expires; with none, one idle time-out (a second at
  // least), so a connection handed back meanwhile need not wake the loop.
  int WaitMs() {
    TakeDone();
    const Clock::time_point now = Clock::now();
    const Clock::time_point until =
        idle.empty() ? now + std::max<Clock::duration>(options.idle_timeout,
                                                       std::chrono::seconds(1))
                     : idle.front()->waiting_since + options.idle_timeout;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - now);
    int wait_ms = static_cast<int>(
        std::clamp<std::int64_t>(left.count(), 0, std::int64_t{1} << 30));
    // Under the work lock: a connection handed back before this is taken at
    // once; one handed back after it sees this deadline and wakes the loop
    // when it must.
    std::lock_guard<std::mutex> lock(work_mutex);
    if (!done.empty()) wait_ms = 0;
    loop_deadline =
        std::chrono::duration_cast<std::chrono::nanoseconds>(
            (now + std::chrono::milliseconds(wait_ms)).time_since_epoch())
            .count();
    return wait_ms;
  }

  // Runs the loop until a request is ready that this thread serves (returned)
  // or, after a stop, until nothing is being served (nullptr).
  Connection* Loop() {
    std::vector<epoll_event> events(kEventsPerWait);
    std::vector<Connection*> ready;
    bool draining = false;
    for (;;) {
      if (stopping.load() && !draining) {
        draining = true;
        ::epoll_ctl(epoll_fd, EPOLL_CTL_DEL, listen_fd, nullptr);
        // Requests being served fail their reply; idle connections end now.
        for (auto& [key, connection] : connections) {
          if (connection->busy) ::shutdown(connection->stream.fd(), SHUT_RDWR);
        }
        while (!idle.empty()) End(*idle.front(), ConnectionEnd::kStopping, "");
      }
      if (draining && busy_count == 0) return nullptr;
      // While draining, the loop looks for finished requests now and then:
      // a worker that handed back just before the stop did not wake it.
      const int count =
          ::epoll_wait(epoll_fd, events.data(), static_cast<int>(events.size()),
                       draining ? 50 : WaitMs());
      if (count < 0) {
        if (errno == EINTR) continue;
        Report(on_error, "",
               "the connection loop failed: " + internal::ErrnoText(errno));
        stopping = true;
        continue;
      }
      // Before any event: a connection's readiness may follow its hand-back.
      TakeDone();
      for (int i = 0; i < count; ++i) {
        void* tag = events[static_cast<std::size_t>(i)].data.ptr;
        if (tag == &listen_tag) {
          if (!draining) AcceptAll();
        } else if (tag == &wake_tag) {
          std::uint64_t value = 0;
          [[maybe_unused]] const ssize_t read =
              ::read(wake_fd, &value, sizeof(value));
          TakeDone();
        } else {
          auto* connection = static_cast<Connection*>(tag);
          // Ended earlier in this round (evicted for a newcomer).
          if (connections.count(connection) == 0) continue;
          if (draining) continue;
          if (Readable(*connection)) ready.push_back(connection);
        }
      }
      if (!draining) ExpireIdle();
      if (!ready.empty()) {
        if (Connection* mine = HandOut(ready)) return mine;
      }
    }
  }
};

TcpEventServer::TcpEventServer(TcpEventServerOptions options,
                               SessionFactory factory, Notice on_refused,
                               Notice on_error)
    : state_(std::make_unique<State>()) {
  state_->options = options;
  if (state_->options.max_workers == 0) state_->options.max_workers = 1;
  state_->factory = std::move(factory);
  state_->on_refused = std::move(on_refused);
  state_->on_error = std::move(on_error);
}

TcpEventServer::~TcpEventServer() { Stop(); }

void TcpEventServer::Start() {
  State& s = *state_;
  if (s.started) return;
  RaiseDescriptorLimit();
  const int fd = internal::ListenTcp(s.options.port, s.options.loopback_only,
                                     s.options.backlog, s.port);
  s.wake_fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  s.epoll_fd = ::epoll_create1(EPOLL_CLOEXEC);
  if (s.wake_fd < 0 || s.epoll_fd < 0) {
    const int error = errno;
    ::close(fd);
    if (s.wake_fd >= 0) ::close(s.wake_fd);
    if (s.epoll_fd >= 0) ::close(s.epoll_fd);
    throw NetError("cannot start the TCP server: " +
                   internal::ErrnoText(error));
  }
  s.listen_fd = fd;
  epoll_event listen_event{};
  listen_event.events = EPOLLIN;
  listen_event.data.ptr = &listen_tag;
  ::epoll_ctl(s.epoll_fd, EPOLL_CTL_ADD, s.listen_fd, &listen_event);
  epoll_event wake_event{};
  wake_event.events = EPOLLIN;
  wake_event.data.ptr = &wake_tag;
  ::epoll_ctl(s.epoll_fd, EPOLL_CTL_ADD, s.wake_fd, &wake_event);
  s.stopping = false;
  s.workers_quit = false;
  s.loop_ended = false;
  s.started = true;
  std::lock_guard<std::mutex> lock(s.work_mutex);
  s.loop_wanted = true;
  s.workers.emplace_back([&s] { s.WorkerLoop(); });
}

void TcpEventServer::Stop() {
  State& s = *state_;
  if (!s.started) return;
  s.stopping = true;
  s.Wake();
  {
    std::unique_lock<std::mutex> lock(s.work_mutex);
    s.loop_ended_changed.wait(lock, [&s] { return s.loop_ended; });
    s.workers_quit = true;
  }
  s.work_ready.notify_all();
  // No thread is started once the loop has ended.
  for (std::thread& worker : s.workers) worker.join();
  s.workers.clear();
  s.idle_workers = 0;
  s.loop_wanted = false;
  s.done.clear();
  ::close(s.listen_fd);
  ::close(s.wake_fd);
  ::close(s.epoll_fd);
  s.listen_fd = s.wake_fd = s.epoll_fd = -1;
  s.started = false;
}

std::uint16_t TcpEventServer::port() const { return state_->port; }

std::size_t TcpEventServer::active_connections() const {
  return state_->active.load();
}

std::uint64_t TcpEventServer::ended_connections() const {
  return state_->ended.load();
}

std::uint64_t TcpEventServer::served_requests() const {
  return state_->served.load();
}

}  // namespace platform::net
