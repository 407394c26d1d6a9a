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

  // Every thread of the pool waits on the connections at once (epoll hands
  // each readiness to one of them): the thread a request wakes reads it and
  // serves it itself, so a request waits for no hand-off between threads.
  // What the threads share is under `mutex`; a connection's session is used
  // by one thread at a time (its readiness is armed once at a time).
  std::mutex mutex;
  std::unordered_map<Connection*, std::unique_ptr<Connection>> connections;
  std::list<Connection*> idle;  // oldest wait first
  std::size_t busy_count = 0;
  std::size_t held_total = 0;  // the connections' `held`
  std::vector<char> buffer = std::vector<char>(kReadBuffer);
  // Whole requests that no thread was free to serve when they came.
  std::deque<Connection*> work;
  std::vector<std::thread> workers;
  std::size_t waiting = 0;  // threads waiting on the connections
  std::size_t running = 0;  // threads not yet ended
  // When the waiting threads wake at the latest (the last one computed).
  Clock::time_point next_wake = Clock::time_point::max();
  bool drained = false;  // the stop's ends are done
  std::condition_variable threads_ended;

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

  // The listening socket and the wake-up report to one thread at a time too,
  // and are armed again once it has looked.
  void ArmOwn(int fd, void* tag, int op) {
    epoll_event event{};
    event.events = EPOLLIN | EPOLLONESHOT;
    event.data.ptr = tag;
    ::epoll_ctl(epoll_fd, op, fd, &event);
  }

  // Keeps the idle list in the order of the waits' start; a connection
  // handed back by its thread may have started to wait before the newest.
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

  // A request served: its connection waits again (watched at once, so its
  // next request may come to any thread), or ends. A next request that came
  // meanwhile waits for this thread (watching the connection again would wake
  // another one for it while this one holds the lock). The waiting threads
  // are woken only when it must end its wait before they wake anyway.
  void HandBack(Done result) {
    Connection& connection = *result.connection;
    connection.busy = false;
    --busy_count;
    ++served;
    if (result.keep && result.failure.empty() && !stopping.load()) {
      try {
        Account(connection);
        MarkIdle(connection, result.idle_since);
        // Readable watches the connection again when no request is whole,
        // and may end it.
        if (Readable(connection)) {
          work.push_front(&connection);
          return;
        }
        if (result.idle_since + options.idle_timeout < next_wake) Wake();
        return;
      } catch (const std::exception& error) {
        result.failure = error.what();
      }
    }
    if (!result.failure.empty()) {
      End(connection, ConnectionEnd::kFailed, result.failure);
    } else if (!result.keep) {
      End(connection, ConnectionEnd::kServed, "");
    } else {
      End(connection, ConnectionEnd::kStopping, "");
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
  // least), so a connection handed back meanwhile need not wake the waiters.
  int WaitMs() {
    const Clock::time_point now = Clock::now();
    const Clock::time_point until =
        idle.empty() ? now + std::max<Clock::duration>(options.idle_timeout,
                                                       std::chrono::seconds(1))
                     : idle.front()->waiting_since + options.idle_timeout;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - now);
    const int wait_ms = static_cast<int>(
        std::clamp<std::int64_t>(left.count(), 0, std::int64_t{1} << 30));
    next_wake = now + std::chrono::milliseconds(wait_ms);
    return wait_ms;
  }

  // Once, at the stop: nothing more is accepted, requests being served fail
  // their reply, waiting ones and idle connections end now.
  void Drain() {
    if (drained) return;
    drained = true;
    ::epoll_ctl(epoll_fd, EPOLL_CTL_DEL, listen_fd, nullptr);
    while (!work.empty()) {
      Connection& connection = *work.front();
      work.pop_front();
      connection.busy = false;
      --busy_count;
      End(connection, ConnectionEnd::kStopping, "");
    }
    for (auto& [key, connection] : connections) {
      if (connection->busy) ::shutdown(connection->stream.fd(), SHUT_RDWR);
    }
    while (!idle.empty()) End(*idle.front(), ConnectionEnd::kStopping, "");
  }

  // A thread more to wait on the connections while this one serves, when
  // none waits and the limit allows (the waiting thread plus at most
  // max_workers serving).
  void KeepOneWaiting() {
    if (waiting > 0 || stopping.load() ||
        workers.size() >= options.max_workers + 1) {
      return;
    }
    ++running;
    workers.emplace_back([this] { WorkerLoop(); });
  }

  // Waits on the connections and handles what is ready; returns a whole
  // request to serve, or nullptr when there is none (or the server stops).
  Connection* AwaitRequest(std::unique_lock<std::mutex>& lock,
                           std::vector<epoll_event>& events) {
    const int timeout = WaitMs();
    ++waiting;
    lock.unlock();
    const int count = ::epoll_wait(epoll_fd, events.data(),
                                   static_cast<int>(events.size()), timeout);
    const int error = errno;
    lock.lock();
    --waiting;
    if (count < 0) {
      if (error != EINTR) {
        Report(on_error, "",
               "the connection loop failed: " + internal::ErrnoText(error));
        stopping = true;
      }
      return nullptr;
    }
    std::vector<Connection*> ready;
    for (int i = 0; i < count; ++i) {
      void* tag = events[static_cast<std::size_t>(i)].data.ptr;
      if (tag == &listen_tag) {
        if (!stopping.load()) {
          AcceptAll();
          ArmOwn(listen_fd, &listen_tag, EPOLL_CTL_MOD);
        }
      } else if (tag == &wake_tag) {
        // At the stop the wake-up stays, for every thread to see.
        if (!stopping.load()) {
          std::uint64_t value = 0;
          [[maybe_unused]] const ssize_t read =
              ::read(wake_fd, &value, sizeof(value));
        }
        ArmOwn(wake_fd, &wake_tag, EPOLL_CTL_MOD);
      } else {
        auto* connection = static_cast<Connection*>(tag);
        // Ended meanwhile (evicted for a newcomer); or the readiness of one
        // that ended, reported before its end, while a newcomer in its place
        // is being served (a connection being served is not watched).
        if (connections.count(connection) == 0 || connection->busy) continue;
        if (stopping.load()) continue;
        if (Readable(*connection)) ready.push_back(connection);
      }
    }
    if (!stopping.load()) ExpireIdle();
    if (ready.empty()) return nullptr;
    Connection* mine = ready.back();
    ready.pop_back();
    if (!ready.empty()) {
      work.insert(work.end(), ready.begin(), ready.end());
      Wake();  // another thread for them
    }
    return mine;
  }

  // Every thread of the pool: serves a request that waits for a thread, else
  // waits on the connections; ends at the stop once it serves nothing.
  void WorkerLoop() {
    std::vector<epoll_event> events(kEventsPerWait);
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
      if (stopping.load()) {
        Drain();
        break;
      }
      Connection* connection = nullptr;
      if (!work.empty()) {
        connection = work.front();
        work.pop_front();
        if (!work.empty()) Wake();
      } else {
        connection = AwaitRequest(lock, events);
        if (connection == nullptr) continue;
      }
      KeepOneWaiting();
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
    --running;
    threads_ended.notify_all();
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
  s.ArmOwn(s.listen_fd, &listen_tag, EPOLL_CTL_ADD);
  s.ArmOwn(s.wake_fd, &wake_tag, EPOLL_CTL_ADD);
  s.stopping = false;
  s.drained = false;
  s.started = true;
  std::lock_guard<std::mutex> lock(s.mutex);
  ++s.running;
  s.workers.emplace_back([&s] { s.WorkerLoop(); });
}

void TcpEventServer::Stop() {
  State& s = *state_;
  if (!s.started) return;
  {
    std::unique_lock<std::mutex> lock(s.mutex);
    s.stopping = true;
    s.Wake();
    // No thread is started once the stop has begun.
    s.threads_ended.wait(lock, [&s] { return s.running == 0; });
  }
  for (std::thread& worker : s.workers) worker.join();
  s.workers.clear();
  s.work.clear();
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
