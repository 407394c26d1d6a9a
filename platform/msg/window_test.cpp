/*
 * Exercises the window message channel end to end. Windows are datagram sockets named by their
 * decimal handle in WindowFolder(): Post and PostMessage send fixed records with an optional byte
 * payload, and Wait returns them with the kernel-reported sender pid, uid and window. Several
 * tests set a partner window or partner pid and check that other senders are dropped and counted
 * in dropped(), as are malformed datagrams and datagrams from another user. Other tests cover the
 * QV_MSG_DIR folder, cleanup of names left by dead windows, and lending a window and handing
 * messages back. The last test exchanges messages with a separate peer process, whose exit code
 * reports its own drop count.
 */
#include "platform/msg/window.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "platform/core/error.h"
#include "platform/msg/message_latch.h"
#include "platform/msg/window_testing.h"
#include "tests/build_tree.h"

// environ is passed to posix_spawn in StartPeer, so the peer program inherits this process's
// environment, including any QV_MSG_DIR a test has set.
extern char** environ;

namespace platform::msg {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// Message numbers used across the tests; the peer program answers kRequest n with kAnswer n + 1,
// and the cross-process test relies on that.
constexpr std::uint32_t kAnnounce = 0x0401;
constexpr std::uint32_t kRequest = 0x0501;
constexpr std::uint32_t kAnswer = 0x0502;

// Each case pairs an input text with the handle ParseWindowHandle must return, or nullopt when the
// text is rejected. Surrounding blanks are accepted; signs, trailing letters and values above
// 2147483647 are not.
TEST(ParseWindowHandleTest, TakesDecimalHandlesOnly) {
  struct Case {
    const char* text;
    std::optional<WindowHandle> want;
  };
  const Case cases[] = {
      {"65536", 65536},
      {" 2147483647 ", 2147483647},  // the largest handle, blanks around
      {"2", 2},
      {"0", std::nullopt},  // no window
      {"1", std::nullopt},  // LParam codes are never handles
      {"10", std::nullopt},
      {"11", std::nullopt},
      {"20", std::nullopt},
      {"2147483648", std::nullopt},  // beyond 32-bit positive
      {"-5", std::nullopt},
      {"12a", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    // Tags any failure with the case text, so the failing row can be found in the output.
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ParseWindowHandle(c.text), c.want);
  }
}

TEST(WindowTest, CreatesDistinctValidHandles) {
  Window a = Window::Create();
  Window b = Window::Create();
  EXPECT_NE(a.handle(), b.handle());
  // Round-tripping a live handle through its decimal text checks that a created handle is one
  // ParseWindowHandle accepts.
  EXPECT_EQ(ParseWindowHandle(std::to_string(a.handle())), a.handle());
}

TEST(WindowTest, DeliversRecordWithKernelCredentials) {
  Window receiver = Window::Create();
  Window sender = Window::Create();
  // Both posts are queued before the first Wait, so the receiver must return them in posting
  // order. The lparam of 1 << 40 checks that the full 64-bit value survives and is not cut to 32
  // bits.
  ASSERT_TRUE(
      sender.Post(receiver.handle(), kAnnounce, -5, std::int64_t{1} << 40));
  ASSERT_TRUE(PostMessage(receiver.handle(), kWmClose, 0, 1));

  const std::optional<Message> first = receiver.Wait(seconds(10));
  ASSERT_TRUE(first);
  EXPECT_EQ(first->msg, kAnnounce);
  EXPECT_EQ(first->wparam, -5);
  EXPECT_EQ(first->lparam, std::int64_t{1} << 40);
  // The receiver fills sender_pid and sender_uid from the kernel, so here they must equal this
  // process's own ids.
  EXPECT_EQ(first->sender_pid, ::getpid());
  EXPECT_EQ(first->sender_uid, ::geteuid());
  EXPECT_EQ(first->sender_window, sender.handle());

  const std::optional<Message> second = receiver.Wait(seconds(10));
  ASSERT_TRUE(second);
  EXPECT_EQ(second->msg, kWmClose);
  EXPECT_EQ(second->sender_window, 0u);  // posted without a window
  // A zero timeout only polls: with the queue empty, Wait returns nullopt at once.
  EXPECT_FALSE(receiver.Wait(milliseconds(0)));
}

TEST(WindowTest, AMessageCarriesItsBytes) {
  Window receiver = Window::Create();
  Window sender = Window::Create();
  // The explicit length 18 keeps the embedded NUL and the trailing "end", which the C-string
  // constructor would cut off. The bytes above 0x7F check that the payload is carried unchanged.
  const std::string answer("DC   1\r\n\xb5\xe3\xb2\xcb\r\n\0end", 18);
  ASSERT_TRUE(sender.Post(receiver.handle(), kRequest, 0, 1, answer));
  // kMaxMessageBytes is the largest payload accepted. A payload of exactly that size posts, but
  // one byte more is refused by Post itself and never sent, so the third message received carries
  // lparam 4.
  const std::string largest(kMaxMessageBytes, 'x');
  ASSERT_TRUE(sender.Post(receiver.handle(), kRequest, 0, 2, largest));
  EXPECT_FALSE(sender.Post(receiver.handle(), kRequest, 0, 3, largest + "x"));
  ASSERT_TRUE(sender.Post(receiver.handle(), kRequest, 0, 4));

  const std::optional<Message> first = receiver.Wait(seconds(10));
  ASSERT_TRUE(first);
  EXPECT_EQ(first->lparam, 1);
  EXPECT_EQ(first->bytes, answer);
  const std::optional<Message> second = receiver.Wait(seconds(10));
  ASSERT_TRUE(second);
  EXPECT_EQ(second->bytes, largest);
  const std::optional<Message> plain = receiver.Wait(seconds(10));
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->lparam, 4);
  // A post without bytes arrives with an empty payload. dropped() stays 0 because the oversized
  // post was refused at the sender, not dropped on arrival.
  EXPECT_TRUE(plain->bytes.empty());
  EXPECT_EQ(receiver.dropped(), 0u);
}

TEST(WindowTest, PostToUnknownWindowFailsQuietly) {
  // gone ends up as the handle of a destroyed window. Like 0 and the small values rejected by
  // ParseWindowHandle, it must make both PostMessage and Window::Post return false.
  WindowHandle gone = 0;
  {
    Window window = Window::Create();
    gone = window.handle();
  }
  Window sender = Window::Create();
  for (WindowHandle to : {WindowHandle{0}, WindowHandle{1}, WindowHandle{10},
                          WindowHandle{11}, WindowHandle{20}, gone}) {
    SCOPED_TRACE(to);
    EXPECT_FALSE(PostMessage(to, kAnnounce, 0, 1));
    EXPECT_FALSE(sender.Post(to, kAnnounce, 0, 1));
  }
}

TEST(WindowTest, FullQueueFailsInsteadOfBlocking) {
  Window receiver = Window::Create();
  int refused = 0;
  // Posts without reading until the first refusal. The test therefore needs a post to a full queue
  // to return false instead of blocking, and the queue must fill within 5000 posts.
  for (int i = 0; i < 5000 && refused == 0; ++i) {
    if (!PostMessage(receiver.handle(), kRequest, i, 0)) ++refused;
  }
  EXPECT_EQ(refused, 1);
  // What was queued is still delivered in order.
  const std::optional<Message> first = receiver.Wait(milliseconds(0));
  ASSERT_TRUE(first);
  // wparam carries the loop index, so 0 shows that the oldest record comes out first.
  EXPECT_EQ(first->wparam, 0);
}

TEST(WindowTest, OnlyThePartnerWindowIsHeard) {
  Window receiver = Window::Create();
  Window partner = Window::Create();
  Window stranger = Window::Create();
  receiver.SetPartnerWindow(partner.handle());

  // With a partner window set, the records from a stranger window and from no window are counted
  // in dropped() but never returned. Wait skips them and yields the partner's wparam 3.
  ASSERT_TRUE(stranger.Post(receiver.handle(), kRequest, 1, 0));
  ASSERT_TRUE(
      PostMessage(receiver.handle(), kRequest, 2, 0));  // no window at all
  ASSERT_TRUE(partner.Post(receiver.handle(), kRequest, 3, 0));

  const std::optional<Message> heard = receiver.Wait(seconds(10));
  ASSERT_TRUE(heard);
  EXPECT_EQ(heard->wparam, 3);
  EXPECT_EQ(receiver.dropped(), 2u);
}

TEST(WindowTest, OnlyThePartnerProcessIsHeard) {
  Window receiver = Window::Create();
  Window sender = Window::Create();
  // A partner pid different from this process makes the receiver drop this process's record, so
  // the zero-timeout Wait finds nothing. Setting it back to getpid() lets the next record through.
  receiver.SetPartnerPid(::getpid() + 1);  // some other process
  ASSERT_TRUE(sender.Post(receiver.handle(), kRequest, 1, 0));
  EXPECT_FALSE(receiver.Wait(milliseconds(0)));
  EXPECT_EQ(receiver.dropped(), 1u);

  receiver.SetPartnerPid(::getpid());
  ASSERT_TRUE(sender.Post(receiver.handle(), kRequest, 2, 0));
  const std::optional<Message> heard = receiver.Wait(seconds(10));
  ASSERT_TRUE(heard);
  EXPECT_EQ(heard->wparam, 2);
}

// Sends raw bytes to a window's socket, past the record format.
void SendRaw(WindowHandle to, const void* bytes, std::size_t size) {
  // Builds the same socket name the window is bound to, from WindowFolder() and the decimal
  // handle. strncpy leaves the last byte of sun_path zero, so the path stays terminated.
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string path = (WindowFolder() / std::to_string(to)).string();
  std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
  // An unbound datagram socket sends one datagram per sendto, which the receiver reads whole.
  const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(::sendto(fd, bytes, size, 0, reinterpret_cast<sockaddr*>(&address),
                     sizeof(address)),
            static_cast<ssize_t>(size));
  ::close(fd);
}

TEST(WindowTest, DropsMalformedRecords) {
  Window receiver = Window::Create();
  // Each malformed datagram is read and counted in dropped() without ending Wait. One is shorter
  // than a 24-byte record, one is longer, and one is the right size with every byte zero. Wait
  // returns the valid post queued behind them.
  const char short_record[5] = {1, 2, 3, 4, 5};
  SendRaw(receiver.handle(), short_record, sizeof(short_record));
  char long_record[64] = {};
  SendRaw(receiver.handle(), long_record, sizeof(long_record));
  char wrong_magic[24] = {};  // right size, no magic
  SendRaw(receiver.handle(), wrong_magic, sizeof(wrong_magic));
  ASSERT_TRUE(PostMessage(receiver.handle(), kRequest, 9, 0));

  const std::optional<Message> heard = receiver.Wait(seconds(10));
  ASSERT_TRUE(heard);
  EXPECT_EQ(heard->wparam, 9);
  EXPECT_EQ(receiver.dropped(), 3u);
}

TEST(WindowTest, DropsMessagesOfAnotherUser) {
  // Runs only as root, because the child must switch to uid and gid 65534 to send as another user.
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to post as another user";
  Window receiver = Window::Create();
  // The other user cannot even enter our folder, so the child gets a socket
  // connected beforehand; the kernel still reports who sends.
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string path =
      (WindowFolder() / std::to_string(receiver.handle())).string();
  std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
  const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  ASSERT_EQ(
      ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
  // The record repeats the receiver's layout of magic, msg, wparam and lparam in 24 bytes, so the
  // two sends below differ only in the sender's uid and in wparam.
  const std::uint32_t magic = 0x314D5651;
  struct {
    std::uint32_t magic, msg;
    std::int64_t wparam, lparam;
  } record{magic, kRequest, 1, 0};
  const pid_t child = ::fork();
  if (child == 0) {
    // setgid comes first because once setuid drops root, the process can no longer change its
    // group. _exit skips gtest and static destructors in the forked copy; status 2 means the
    // switch failed and 3 means a short send.
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
    ::_exit(::send(fd, &record, sizeof(record), 0) == sizeof(record) ? 0 : 3);
  }
  int status = 0;
  // Waiting for the child makes its datagram arrive before ours. The receiver drops it, returns
  // our wparam 2 and leaves dropped() at 1.
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);
  record.wparam = 2;  // the same bytes from us are heard
  ASSERT_EQ(::send(fd, &record, sizeof(record), 0),
            static_cast<ssize_t>(sizeof(record)));
  ::close(fd);

  const std::optional<Message> heard = receiver.Wait(seconds(10));
  ASSERT_TRUE(heard);
  EXPECT_EQ(heard->wparam, 2);
  EXPECT_EQ(receiver.dropped(), 1u);
}

TEST(WindowTest, WakeEndsWaitFromAnotherThread) {
  Window window = Window::Create();
  // The thread may call Wake before Wait starts, so the test only finishes quickly if a wake-up
  // that lands early is still seen. The 60 s limit is reached only if the wake-up is lost.
  std::thread waker([&window] { window.Wake(); });
  EXPECT_FALSE(window.Wait(seconds(60)));
  waker.join();
  // The wake-up was consumed: the next wait simply times out.
  EXPECT_FALSE(window.Wait(milliseconds(0)));
}

// Points QV_MSG_DIR at a fresh folder with `mode` for one test.
class OwnFolder {
 public:
  explicit OwnFolder(mode_t mode) {
    std::string pattern = "/tmp/qv-msg-test-XXXXXX";
    // mkdtemp fills in the XXXXXX of the writable buffer and creates the folder with mode 0700.
    // chmod then applies the test's mode, so Create can be checked against a folder that others
    // can enter.
    path_ = ::mkdtemp(pattern.data());
    ::chmod(path_.c_str(), mode);
    ::setenv("QV_MSG_DIR", (path_ + "/").c_str(),
             1);  // a trailing '/' is allowed
  }
  // Clears QV_MSG_DIR before removing the folder, so later tests go back to the default
  // WindowFolder(). Errors are collected in an error_code so the destructor does not throw.
  ~OwnFolder() {
    ::unsetenv("QV_MSG_DIR");
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }

 private:
  std::string path_;
};

TEST(WindowTest, LivesInTheFolderNamedBySetting) {
  OwnFolder folder(0700);
  Window receiver = Window::Create();
  Window sender = Window::Create();
  // The socket name appears under the folder set through QV_MSG_DIR, and a post through that
  // folder still arrives with the sender's handle.
  EXPECT_TRUE(std::filesystem::exists(WindowFolder() /
                                      std::to_string(receiver.handle())));
  ASSERT_TRUE(sender.Post(receiver.handle(), kRequest, 1, 0));
  const std::optional<Message> heard = receiver.Wait(seconds(10));
  ASSERT_TRUE(heard);
  EXPECT_EQ(heard->sender_window, sender.handle());
}

// The name a killed program left (a socket nobody receives on) goes; a live
// window's name and files that are no window stay.
TEST(WindowTest, RemovesTheNamesOfWindowsThatAreGone) {
  OwnFolder folder(0700);
  Window live = Window::Create();
  // The dead name is a decimal handle that parses as a window, unlike "notes". RemoveDeadWindows
  // must therefore remove only the unreceived socket and return 1, then return 0 on a second pass.
  const std::filesystem::path dead = WindowFolder() / "2000000001";
  testing::LeaveDeadWindowName(dead);
  const std::filesystem::path other = WindowFolder() / "notes";
  {
    // An ordinary file whose name is not a decimal handle must survive the sweep.
    std::FILE* file = std::fopen(other.c_str(), "w");
    std::fclose(file);
  }
  ASSERT_TRUE(std::filesystem::exists(dead));

  EXPECT_EQ(RemoveDeadWindows(), 1u);
  EXPECT_FALSE(std::filesystem::exists(dead));
  EXPECT_TRUE(std::filesystem::exists(other));
  EXPECT_TRUE(
      std::filesystem::exists(WindowFolder() / std::to_string(live.handle())));
  ASSERT_TRUE(PostMessage(live.handle(), kRequest, 4, 0));  // still heard
  EXPECT_TRUE(live.Wait(seconds(10)));
  EXPECT_EQ(RemoveDeadWindows(), 0u);
}

TEST(WindowTest, RefusesAFolderOthersCanEnter) {
  OwnFolder folder(0755);
  // Mode 0755 lets other users enter the folder, so Create throws core::IoError instead of placing
  // a window there.
  EXPECT_THROW(Window::Create(), core::IoError);
}

TEST(WindowTest, DescriptorIsReadableWhileMessageWaits) {
  Window window = Window::Create();
  // poll with a zero timeout checks readiness without waiting. The descriptor is not readable
  // while the queue is empty, turns readable once a record is queued, and stops being readable
  // after Wait takes it, so a loop can poll fd() with other descriptors.
  pollfd watched{window.fd(), POLLIN, 0};
  EXPECT_EQ(::poll(&watched, 1, 0), 0);
  ASSERT_TRUE(PostMessage(window.handle(), kRequest, 1, 0));
  EXPECT_EQ(::poll(&watched, 1, 10000), 1);
  EXPECT_TRUE(window.Wait(milliseconds(0)));
  EXPECT_EQ(::poll(&watched, 1, 0), 0);
}

// A lent window: the borrower receives what comes, the receive loop sees
// only what is handed back (in its order, its descriptor readable for it),
// and what came while lent and was not taken reaches the loop once the loan
// ends. A wake-up ends the borrower's wait, never a later loan's.
TEST(WindowTest, ALentWindowsMessagesGoToTheBorrower) {
  Window window = Window::Create();
  const Window peer = Window::Create();
  // Watches the window's own descriptor, the one a receive loop would poll, to see what the loop
  // notices while the window is lent.
  pollfd loop_fd{window.fd(), POLLIN, 0};
  {
    Window::Loan loan = window.Lend();
    ASSERT_TRUE(peer.Post(window.handle(), kAnswer, 1, 0));
    ASSERT_TRUE(peer.Post(window.handle(), kRequest, 2, 0));
    EXPECT_EQ(::poll(&loop_fd, 1, 0), 0);  // the loop is not woken
    const auto first = loan.Wait(seconds(10));
    ASSERT_TRUE(first);
    EXPECT_EQ(first->wparam, 1);
    EXPECT_EQ(first->sender_window, peer.handle());
    auto second = loan.Wait(seconds(10));
    ASSERT_TRUE(second);
    EXPECT_EQ(second->wparam, 2);
    // HandBack puts a taken message back in the window's queue. The loop descriptor turns
    // readable, and window.Wait yields the message with its original sender.
    loan.HandBack(std::move(*second));
    EXPECT_EQ(::poll(&loop_fd, 1, 0), 1);
    const auto back = window.Wait(milliseconds(0));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->wparam, 2);
    EXPECT_EQ(back->sender_window, peer.handle());

    ASSERT_TRUE(peer.Post(window.handle(), kRequest, 3, 0));
    EXPECT_FALSE(window.Wait(milliseconds(0)));  // the borrower's
    // Wake is called and joined before the borrower waits. The message 3 that is already queued
    // still comes first, and the pending wake-up then ends the next Wait promptly.
    std::thread waker([&loan] { loan.Wake(); });
    waker.join();
    EXPECT_TRUE(loan.Wait(seconds(10)));  // 3 was there before the wake
    EXPECT_FALSE(loan.Wait(seconds(60)));
    // This wake-up is still pending when the loan is destroyed. The second loan's first Wait must
    // still return message 5, not end on this wake-up.
    loan.Wake();
  }
  // Nothing was left untaken during the first loan, so the loop finds an empty queue once the loan
  // ends.
  const auto after = window.Wait(milliseconds(0));
  EXPECT_FALSE(after);
  ASSERT_TRUE(peer.Post(window.handle(), kRequest, 4, 0));
  const auto loop_again = window.Wait(seconds(10));
  ASSERT_TRUE(loop_again);
  EXPECT_EQ(loop_again->wparam, 4);
  {
    Window::Loan loan = window.Lend();
    ASSERT_TRUE(peer.Post(window.handle(), kRequest, 5, 0));
    const auto fifth = loan.Wait(seconds(10));  // not the old wake-up
    ASSERT_TRUE(fifth);
    EXPECT_EQ(fifth->wparam, 5);
    // Message 6 arrives while the window is lent and the borrower never takes it, so it reaches
    // the loop's Wait after the loan is destroyed.
    ASSERT_TRUE(peer.Post(window.handle(), kRequest, 6, 0));
  }
  const auto untaken = window.Wait(seconds(10));
  ASSERT_TRUE(untaken);
  EXPECT_EQ(untaken->wparam, 6);
}

// Runs the peer program, as the back-end runs the gateway.
pid_t StartPeer(WindowHandle handle) {
  // QV_MSG_TEST_PEER is the path of the peer program, and the handle is its only argument, in
  // decimal. argv needs mutable char*, so both strings live in locals and their data() is passed.
  std::string program = QV_MSG_TEST_PEER;
  std::string argument = std::to_string(handle);
  char* argv[] = {program.data(), argument.data(), nullptr};
  pid_t pid = -1;
  // posix_spawn returns an error number instead of setting errno. On failure pid stays -1, and the
  // caller's ASSERT_GT stops the test.
  EXPECT_EQ(
      ::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ), 0);
  return pid;
}

TEST(WindowTest, ExchangesWithAnotherProcessAnswerWakingTheWaiter) {
  Window window = Window::Create();
  const pid_t peer_pid = StartPeer(window.handle());
  ASSERT_GT(peer_pid, 0);

  // The peer announces its window; we take it as our partner.
  const std::optional<Message> hello = window.Wait(seconds(30));
  ASSERT_TRUE(hello);
  EXPECT_EQ(hello->msg, kAnnounce);
  EXPECT_EQ(hello->sender_pid, peer_pid);
  // The peer sends its own handle as lparam, so it must match the sender window the kernel
  // reports.
  EXPECT_EQ(hello->sender_window, static_cast<WindowHandle>(hello->lparam));
  const auto peer = static_cast<WindowHandle>(hello->lparam);
  // From here on, records from any process other than the peer are dropped.
  window.SetPartnerPid(peer_pid);

  // A connection thread posts a request and waits for the answer, while this
  // thread runs the receive loop and offers what arrives.
  MessageLatch answer([](const Message& m) { return m.msg == kAnswer; });
  std::optional<Message> answered;
  std::thread connection([&] {
    answer.Reset();
    if (window.Post(peer, kRequest, 41, 0))
      answered = answer.WaitFor(seconds(30));
    // Wake ends the loop's Wait whether or not the post or the answer succeeded, so the while loop
    // exits and join cannot hang.
    window.Wake();
  });
  // Wait returns nullopt on the wake-up or after 30 s, which ends the loop. Every message received
  // until then is offered to the latch.
  while (const std::optional<Message> message = window.Wait(seconds(30))) {
    answer.Offer(*message);
  }
  connection.join();
  ASSERT_TRUE(answered);
  EXPECT_EQ(answered->wparam, 42);
  EXPECT_EQ(answered->sender_pid, peer_pid);

  // A stranger's message to the peer is dropped there; the peer reports the
  // count as its exit code.
  Window stranger = Window::Create();
  // The stranger's record reaches the peer before WM_CLOSE. The peer is partnered to our window,
  // so it drops the record and exits with its dropped() count, 1, as its status.
  ASSERT_TRUE(stranger.Post(peer, kRequest, 7, 0));
  ASSERT_TRUE(window.Post(peer, kWmClose, 0, 0));
  int status = 0;
  ASSERT_EQ(::waitpid(peer_pid, &status, 0), peer_pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_FALSE(window.Wait(milliseconds(0)));  // nothing answered the stranger
}

}  // namespace
}  // namespace platform::msg
