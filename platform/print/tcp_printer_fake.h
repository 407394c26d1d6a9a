// FakeTcpPrinter: a raw printer on loopback for tests. Listens on a free
// port of 127.0.0.1 and keeps the bytes of each connection (one job) once the
// sender has closed it. Tests only; its methods may be called from any thread.
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/net/tcp_server.h"

namespace platform::print {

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
    std::string job;
    char buffer[4096];
    for (;;) {
      const std::optional<std::size_t> got = connection.Receive(buffer);
      if (!got || *got == 0) break;
      job.append(buffer, *got);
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

// A port of 127.0.0.1 that nothing listens on (it was just free).
inline std::uint16_t ClosedLoopbackPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
  ::close(fd);
  return ntohs(address.sin_port);
}

}  // namespace platform::print
