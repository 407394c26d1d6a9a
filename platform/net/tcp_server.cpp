/*
 * Runs a blocking TCP server with one thread per connection. Start binds the listener, makes an
 * eventfd for waking and starts AcceptLoop, which waits for a free slot under max_connections,
 * polls the listener and the eventfd, and starts a thread running Serve for each accepted socket.
 * Each connection keeps a duplicate descriptor in the shared list so Stop can shut its socket down
 * while the handler blocks on it. The mutex guards started, stopping, active and the list; ended
 * connections mark themselves done and are joined by the accept loop, at least every half second,
 * or by Stop.
 */
#include "platform/net/tcp_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <list>
#include <mutex>
#include <thread>
#include <utility>

#include "platform/net/net_error.h"
#include "platform/net/socket_internal.h"

namespace platform::net {
namespace {

// The accept loop's poll timeout: the longest wait between joins of ended threads when no peer
// arrives.
constexpr std::chrono::milliseconds kJoinEvery{500};

}  // namespace

struct TcpServer::State {
  // A member, not a type of the unnamed namespace: State has external
  // linkage, and so must the types of its fields.
  struct Connection {
    std::thread thread;
    int shutdown_fd = -1;  // our own duplicate, so Stop reaches the socket
    // Set under the mutex as Serve's last locked step; JoinFinished joins only such entries.
    bool done = false;     // whatever the handler did with its descriptor
  };

  TcpServerOptions options;
  Handler handler;
  ErrorHandler on_error;
  int listen_fd = -1;
  int wake_fd = -1;
  std::uint16_t port = 0;
  std::thread accept_thread;

  mutable std::mutex mutex;
  // Notified when a connection ends and by Stop, waking an accept loop that waits at the cap.
  std::condition_variable slot_free;
  bool started = false;
  bool stopping = false;
  // Connections whose Serve has not finished; the list can be longer, as it also keeps ended
  // threads not yet joined.
  std::size_t active = 0;
  // A list, because each thread keeps an iterator to its node, which emplace and splice of other
  // nodes leave valid.
  std::list<Connection> connections;

  void Report(const std::string& peer, const std::string& what) {
    if (!on_error) return;
    try {
      on_error(peer, what);
    } catch (...) {
      // A failing reporter must not end the server.
    }
  }

  // The peer is read before the handler runs, so a failure is reported with it. The duplicate is
  // closed and set to -1 under the lock, so a later Stop skips it instead of shutting down a
  // closed or reused descriptor number.
  void Serve(std::list<Connection>::iterator self, int fd) {
    TcpStream stream(fd);
    const std::string peer = stream.peer_address();
    try {
      handler(stream);
    } catch (const std::exception& error) {
      Report(peer, error.what());
    } catch (...) {
      Report(peer, "unknown error");
    }
    internal::CloseOrderly(stream);
    {
      std::lock_guard<std::mutex> lock(mutex);
      ::close(self->shutdown_fd);
      self->shutdown_fd = -1;
      self->done = true;
      --active;
    }
    // Wakes the accept loop if it waits for a free slot.
    slot_free.notify_all();
  }

  // Joins the threads of connections that have ended.
  void JoinFinished() {
    // Done entries are moved out under the lock and joined after it, so other threads can take the
    // mutex during the joins.
    std::list<Connection> finished;
    {
      std::lock_guard<std::mutex> lock(mutex);
      for (auto it = connections.begin(); it != connections.end();) {
        auto next = std::next(it);
        if (it->done) finished.splice(finished.end(), connections, it);
        it = next;
      }
    }
    for (Connection& connection : finished) connection.thread.join();
  }

  void AcceptLoop() {
    for (;;) {
      JoinFinished();
      {
        std::unique_lock<std::mutex> lock(mutex);
        // At the cap no peer is accepted; further peers wait in the listen backlog.
        slot_free.wait(lock, [this] {
          return stopping || active < options.max_connections;
        });
        if (stopping) return;
      }
      int ready = 0;
      try {
        // Woken now and then without a peer, so that the threads of ended
        // connections are joined (and their stacks freed) soon.
        ready = internal::WaitFor(listen_fd, POLLIN, kJoinEvery, wake_fd);
      } catch (const std::exception& error) {
        Report("", error.what());
        return;
      }
      // A return of 0 is the timeout: the loop goes round to join ended threads.
      if (ready < 0) return;  // Stop
      if (ready == 0) continue;
      const int fd = ::accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) {
        // Interruptions and peers gone before the accept are retried at once.
        if (errno == EINTR || errno == EAGAIN || errno == ECONNABORTED ||
            errno == EPROTO) {
          continue;
        }
        Report("", "cannot accept on port " + std::to_string(port) + ": " +
                       internal::ErrnoText(errno));
        // Out of descriptors or memory: give the others time to close.
        pollfd wake{wake_fd, POLLIN, 0};
        // Waits 100 ms before retrying; a write by Stop to the eventfd ends the loop instead.
        if (::poll(&wake, 1, 100) > 0) return;
        continue;
      }
      std::lock_guard<std::mutex> lock(mutex);
      // Stop may have set stopping after the poll; its shutdown sweep has already run, so a
      // connection added now would not be shut down and Stop would wait on its thread.
      if (stopping) {
        ::close(fd);
        return;
      }
      ++active;
      auto self = connections.emplace(connections.end());
      self->shutdown_fd = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
      self->thread = std::thread([this, self, fd] { Serve(self, fd); });
    }
  }
};

TcpServer::TcpServer(TcpServerOptions options, Handler handler,
                     ErrorHandler on_error)
    : state_(std::make_unique<State>()) {
  state_->options = options;
  state_->handler = std::move(handler);
  state_->on_error = std::move(on_error);
}

TcpServer::~TcpServer() { Stop(); }

// A second Start is a no-op; ListenTcp stores the bound port in s.port, and the listener is closed
// if the eventfd cannot be made.
void TcpServer::Start() {
  State& s = *state_;
  if (s.started) return;
  const int fd = internal::ListenTcp(s.options.port, s.options.loopback_only,
                                     s.options.backlog, s.port);
  s.wake_fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (s.wake_fd < 0) {
    ::close(fd);
    throw NetError("cannot start the TCP server: " +
                   internal::ErrnoText(errno));
  }
  s.listen_fd = fd;
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    // A previous Stop left stopping true; clearing it lets the server start again.
    s.stopping = false;
    s.started = true;
  }
  s.accept_thread = std::thread([&s] { s.AcceptLoop(); });
}

// Shuts down every socket under the lock, wakes the accept poll through the eventfd and a loop
// waiting at the cap through slot_free, then joins the accept thread before closing the listener
// it polls, and finally joins every connection thread.
void TcpServer::Stop() {
  State& s = *state_;
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    if (!s.started) return;
    s.stopping = true;
    for (State::Connection& connection : s.connections) {
      if (connection.shutdown_fd >= 0)
        ::shutdown(connection.shutdown_fd, SHUT_RDWR);
    }
  }
  const std::uint64_t one = 1;
  [[maybe_unused]] const ssize_t written =
      ::write(s.wake_fd, &one, sizeof(one));
  s.slot_free.notify_all();
  s.accept_thread.join();
  ::close(s.listen_fd);
  s.listen_fd = -1;
  std::list<State::Connection> remaining;
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    remaining.splice(remaining.end(), s.connections);
  }
  for (State::Connection& connection : remaining) connection.thread.join();
  ::close(s.wake_fd);
  s.wake_fd = -1;
  std::lock_guard<std::mutex> lock(s.mutex);
  s.started = false;
}

bool TcpServer::running() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  // False from the start of Stop, before its threads are joined.
  return state_->started && !state_->stopping;
}

std::uint16_t TcpServer::port() const { return state_->port; }

std::size_t TcpServer::active_connections() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->active;
}

}  // namespace platform::net
