#include "platform/net/tcp_stream.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "platform/net/loopback_port.h"
#include "platform/net/net_error.h"

namespace platform::net {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// A loopback listener that never accepts; with no backlog, the connections
// beyond the first are never answered (their handshake is dropped).
class SilentListener {
 public:
  SilentListener() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&address), length), 0);
    EXPECT_EQ(::listen(fd_, 0), 0);
    EXPECT_EQ(
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length), 0);
    port_ = ntohs(address.sin_port);
  }
  ~SilentListener() { ::close(fd_); }
  std::uint16_t port() const { return port_; }

 private:
  int fd_ = -1;
  std::uint16_t port_ = 0;
};

TEST(TcpStreamTest, AConnectionThatIsNeverAnsweredFailsAtItsTimeOut) {
  SilentListener listener;
  // The backlog's places fill; a later connect is left waiting.
  std::vector<TcpStream> waiting;
  std::optional<std::string> failure;
  for (int i = 0; i < 8 && !failure; ++i) {
    try {
      waiting.push_back(
          TcpStream::Connect("127.0.0.1", listener.port(), milliseconds(200)));
    } catch (const NetError& error) {
      failure = error.what();
    }
  }
  ASSERT_TRUE(failure.has_value());
  EXPECT_NE(failure->find("timed out"), std::string::npos) << *failure;

  // A connect left to the system's own time-out (minutes), begun first...
  const int unbounded =
      ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(listener.port());
  ASSERT_EQ(::connect(unbounded, reinterpret_cast<sockaddr*>(&address),
                      sizeof address),
            -1);
  ASSERT_EQ(errno, EINPROGRESS);
  std::string timed_out;
  try {
    (void)TcpStream::Connect("127.0.0.1", listener.port(), milliseconds(200));
  } catch (const NetError& error) {
    timed_out = error.what();
  }
  EXPECT_NE(timed_out.find("timed out"), std::string::npos) << timed_out;
  // ... still waits: the time-out asked for ended the second one.
  pollfd done{unbounded, POLLOUT, 0};
  EXPECT_EQ(::poll(&done, 1, 0), 0);
  ::close(unbounded);
}

TEST(TcpStreamTest, AConnectionMadeSendsWithoutATimeOut) {
  SilentListener listener;
  TcpStream stream =
      TcpStream::Connect("127.0.0.1", listener.port(), milliseconds(200));
  // The connect's time-out is not left on the socket: a send to a printer
  // that takes its time waits for it instead of failing after 200 ms.
  timeval wait{1, 0};
  socklen_t length = sizeof(wait);
  ASSERT_EQ(::getsockopt(stream.fd(), SOL_SOCKET, SO_SNDTIMEO, &wait, &length),
            0);
  EXPECT_EQ(wait.tv_sec, 0);
  EXPECT_EQ(wait.tv_usec, 0);
}

TEST(TcpStreamTest, ARefusedConnectionSaysSo) {
  try {
    (void)TcpStream::Connect("127.0.0.1", ClosedLoopbackPort(), seconds(5));
    FAIL() << "connected";
  } catch (const NetError& error) {
    EXPECT_NE(std::string(error.what()).find("refused"), std::string::npos)
        << error.what();
  }
}

}  // namespace
}  // namespace platform::net
