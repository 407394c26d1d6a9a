/*
 * Implements window messaging over Unix datagram sockets, each named by its handle inside a
 * private per-user folder. Create builds a State with the bound socket, three eventfds and an
 * epoll set over the socket, wake_fd and returned_fd; Wait blocks on that set and decodes
 * datagrams through ReceiveOne, which checks size, magic, kernel credentials and the optional
 * partner. Lend takes the socket out of the epoll set so a borrowing thread polls it directly with
 * its own buffer and wake eventfd; HandBack queues messages for the loop and signals returned_fd,
 * and ending the Loan puts the socket back. Sending goes through SendRecord, from a throwaway
 * socket or the window's own.
 */
#include "platform/msg/window.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <random>
#include <string>
#include <system_error>
#include <utility>

#include "platform/core/error.h"

namespace platform::msg {
namespace {

using platform::core::IoError;

// The record on the wire, in the host's byte order (both ends run here).
struct WireRecord {
  std::uint32_t magic;
  std::uint32_t msg;
  std::int64_t wparam;
  std::int64_t lparam;
};
// The fields pack without padding, 4+4+8+8 = 24 bytes, so the struct goes over the socket as raw
// bytes.
static_assert(sizeof(WireRecord) == 24);
// Each received record must start with this value, otherwise ReceiveOne counts it as dropped.
constexpr std::uint32_t kWireMagic = 0x314D5651;  // "QVM1"

// Fresh handles stay clear of the small numbers that travel as LParam codes.
constexpr WindowHandle kFirstFreshHandle = 0x10000;
// The top of the handle range Create picks from and the largest value ParseWindowHandle accepts.
constexpr WindowHandle kLastHandle = 0x7FFFFFFF;

// Longer waits are cut to this, so that a deadline never overflows.
constexpr std::chrono::milliseconds kLongestWait = std::chrono::hours(24 * 365);

// The user this process runs as; our programs never change it.
uid_t OwnUid() {
  // Read once per process; the function-local static is initialised on the first call.
  static const uid_t uid = ::geteuid();
  return uid;
}

std::string ErrnoText(int error) {
  return std::generic_category().message(error);
}

// These values cannot name a window: SendRecord refuses them, ParseWindowHandle rejects them, and
// Create never picks them because its range starts at 0x10000.
bool IsReservedHandle(WindowHandle handle) {
  return handle == 0 || handle == 1 || handle == 10 || handle == 11 ||
         handle == 20 || handle > kLastHandle;
}

// WindowFolder() as text without a trailing '/', worked out again only when
// QV_MSG_DIR changes: it is wanted for every message sent and received.
const std::string& FolderText() {
  // Each thread keeps its own cache, so no lock is needed; the environment is read on every call
  // and the folder is recomputed only when the value differs from the one last seen.
  thread_local bool known = false;
  thread_local std::string setting;  // QV_MSG_DIR as last seen, or ""
  thread_local std::string folder;
  const char* now = std::getenv("QV_MSG_DIR");
  const std::string_view seen = now != nullptr ? now : "";
  if (!known || seen != setting) {
    setting = std::string(seen);
    folder = WindowFolder().string();
    while (!folder.empty() && folder.back() == '/') folder.pop_back();
    known = true;
  }
  return folder;
}

// Makes sure the folder exists, is ours and is closed to everyone else.
std::filesystem::path EnsureFolder() {
  const std::filesystem::path folder = WindowFolder();
  // EEXIST is accepted because the folder may already exist; the lstat checks below decide whether
  // it may be used.
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    throw IoError("cannot create the message folder " + folder.string() + ": " +
                  ErrnoText(errno));
  }
  struct stat info {};
  // lstat, not stat, so a symbolic link at the folder's path fails the directory check instead of
  // being followed.
  if (::lstat(folder.c_str(), &info) != 0) {
    throw IoError("cannot read the message folder " + folder.string() + ": " +
                  ErrnoText(errno));
  }
  // The mask 077 keeps only the group and other permission bits: mode 0700 passes, 0755 or 0710
  // fails, as does a folder owned by another user.
  if (!S_ISDIR(info.st_mode) || info.st_uid != OwnUid() ||
      (info.st_mode & 077) != 0) {
    throw IoError("the message folder " + folder.string() +
                  " is not a private folder of this user");
  }
  return folder;
}

// Builds the filesystem address "<folder>/<handle>" with a length that counts the terminating NUL;
// returns false when the path and its NUL would not fit sun_path.
bool AddressOf(WindowHandle handle, sockaddr_un& address, socklen_t& length) {
  const std::string path = FolderText() + "/" + std::to_string(handle);
  if (path.size() >= sizeof(address.sun_path)) return false;
  std::memset(&address, 0, sizeof(address));
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  length =
      static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size() + 1);
  return true;
}

// Whether the socket name `address` is left by a window that has gone: a
// connect is refused when nobody receives on it any more.
bool AnswersNobody(const sockaddr_un& address, socklen_t length) {
  // A throwaway probe: ECONNREFUSED means the socket file exists but nothing is bound to it; any
  // other outcome, a failed socket call included, counts as alive, so the name is kept.
  const int probe = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (probe < 0) return false;
  const bool refused =
      ::connect(probe, reinterpret_cast<const sockaddr*>(&address), length) !=
          0 &&
      errno == ECONNREFUSED;
  ::close(probe);
  return refused;
}

// Sends the record and the carried bytes as one datagram by scatter-gather, without blocking, so a
// full receiver queue fails the send instead of waiting; only a complete send counts as success.
bool SendRecord(int fd, WindowHandle to, std::uint32_t msg, std::int64_t wparam,
                std::int64_t lparam, std::string_view bytes = {}) {
  if (IsReservedHandle(to) || bytes.size() > kMaxMessageBytes) return false;
  sockaddr_un address{};
  socklen_t length = 0;
  if (!AddressOf(to, address, length)) return false;
  WireRecord record{kWireMagic, msg, wparam, lparam};
  iovec parts[2] = {{&record, sizeof(record)},
                    {const_cast<char*>(bytes.data()), bytes.size()}};
  msghdr header{};
  header.msg_name = &address;
  header.msg_namelen = length;
  header.msg_iov = parts;
  // With no bytes only the record goes out, as a 24-byte datagram.
  header.msg_iovlen = bytes.empty() ? 1 : 2;
  const ssize_t sent = ::sendmsg(fd, &header, MSG_DONTWAIT | MSG_NOSIGNAL);
  return sent == static_cast<ssize_t>(sizeof(record) + bytes.size());
}

// The handle of the window a datagram came from, 0 when it came from an
// unnamed socket or from outside the folder.
WindowHandle SenderWindow(const sockaddr_un& address, socklen_t length) {
  // An unnamed sender reports a length no longer than the family field, and an abstract name
  // starts with NUL; both give 0.
  if (length <= offsetof(sockaddr_un, sun_path) ||
      address.sun_path[0] == '\0') {
    return 0;
  }
  // The reported name need not end in NUL, so its length is bounded by both the reported size and
  // sun_path, and strnlen stops at the first NUL.
  const std::size_t size = std::min<std::size_t>(
      length - offsetof(sockaddr_un, sun_path), sizeof(address.sun_path));
  const std::string_view path(address.sun_path,
                              strnlen(address.sun_path, size));
  const std::string& folder = FolderText();
  // Needs "<folder>/" and at least one more character: with folder /tmp/qv-msg-1000,
  // "/tmp/qv-msg-1000/70000" passes, while "/tmp/qv-msg-10000/70000" fails because the character
  // after the prefix is '0', not '/'.
  if (path.size() <= folder.size() + 1 ||
      path.compare(0, folder.size(), folder) != 0 ||
      path[folder.size()] != '/') {
    return 0;
  }
  const std::string_view name = path.substr(folder.size() + 1);
  // A name in a subfolder is not a window of this folder.
  if (name.find('/') != std::string_view::npos) return 0;
  // A name that is not a valid handle also gives 0.
  return ParseWindowHandle(name).value_or(0);
}

// Setting -1 makes a second call do nothing.
void CloseQuietly(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

}  // namespace

struct Window::State {
  // Stays 0 until a bind succeeds; Create uses 0 as "not yet bound".
  WindowHandle handle = 0;
  // The bound socket's filesystem name, removed by the destructor.
  std::string path;
  int socket_fd = -1;
  int wake_fd = -1;
  // Readable while messages handed back by a loan wait in `returned`.
  int returned_fd = -1;
  // The receive loop's wait: the socket (unless it is lent), wake_fd and
  // returned_fd.
  int epoll_fd = -1;
  // 0 disables the filter; atomic because the setters may run on any thread while ReceiveOne reads
  // it.
  std::atomic<pid_t> partner_pid{0};
  std::atomic<WindowHandle> partner_window{0};
  // Atomic because dropped() may be read from any thread.
  std::atomic<std::uint64_t> dropped{0};
  // What a message carries, read beside its record (the receiving thread).
  std::string carried = std::string(kMaxMessageBytes, '\0');

  // The loan: its wake-up, its own buffer (the loop may still be receiving
  // when the loan begins) and the messages it handed back.
  int loan_wake_fd = -1;
  std::atomic<bool> loan_woken{false};  // a wake-up may wait in loan_wake_fd
  // Allocated on the first Lend to kMaxMessageBytes and kept for later loans.
  std::string loan_carried;
  std::mutex returned_mutex;
  // Guarded by returned_mutex: filled by HandBack on the borrower's thread, drained by
  // TakeReturned on the loop's thread.
  std::deque<Message> returned;
  // Lets TakeReturned skip the mutex while nothing was handed back.
  std::atomic<bool> has_returned{false};

  // The name is removed only when a socket exists and a bind recorded the path, so a failed Create
  // removes no one else's name.
  ~State() {
    if (socket_fd >= 0 && !path.empty()) ::unlink(path.c_str());
    CloseQuietly(socket_fd);
    CloseQuietly(wake_fd);
    CloseQuietly(returned_fd);
    CloseQuietly(loan_wake_fd);
    CloseQuietly(epoll_fd);
  }

  // The oldest message a loan handed back, if any.
  std::optional<Message> TakeReturned() {
    // Checked without the lock first; the lock and the empty check below settle a race with
    // HandBack.
    if (!has_returned.load()) return std::nullopt;
    const std::lock_guard lock(returned_mutex);
    if (returned.empty()) return std::nullopt;
    Message message = std::move(returned.front());
    returned.pop_front();
    // Reading an eventfd resets its counter to zero, so once the queue is empty returned_fd stops
    // being readable, however many HandBack writes piled up.
    if (returned.empty()) {
      has_returned = false;
      std::uint64_t count = 0;
      [[maybe_unused]] const ssize_t got =
          ::read(returned_fd, &count, sizeof(count));
    }
    return message;
  }

  // Reads one datagram without waiting, what it carries into `buffer`.
  // Returns false when none is queued; sets `accepted` when the datagram is
  // a message to hand out.
  bool ReceiveOne(std::string& buffer, std::optional<Message>& accepted) {
    WireRecord record{};
    sockaddr_un from{};
    // Room for exactly one SCM_CREDENTIALS block, which SO_PASSCRED makes the kernel attach to
    // each datagram.
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(ucred))];
    // The first 24 bytes fill the record and any rest lands in `buffer`, which must be
    // kMaxMessageBytes long.
    iovec parts[2] = {{&record, sizeof(record)},
                      {buffer.data(), buffer.size()}};
    msghdr header{};
    header.msg_name = &from;
    header.msg_namelen = sizeof(from);
    header.msg_iov = parts;
    header.msg_iovlen = 2;
    header.msg_control = control;
    header.msg_controllen = sizeof(control);
    const ssize_t size =
        ::recvmsg(socket_fd, &header, MSG_DONTWAIT | MSG_TRUNC);
    if (size < 0) {
      // EAGAIN means the queue is empty; EINTR is treated the same, so the caller's loop ends and
      // waits again.
      if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
        return false;
      throw IoError("window " + std::to_string(handle) +
                    " cannot receive: " + ErrnoText(errno));
    }
    const ucred* credentials = nullptr;
    for (cmsghdr* part = CMSG_FIRSTHDR(&header); part != nullptr;
         part = CMSG_NXTHDR(&header, part)) {
      // Only a credentials block of exactly ucred's size is taken; without one the record counts
      // as malformed.
      if (part->cmsg_level == SOL_SOCKET &&
          part->cmsg_type == SCM_CREDENTIALS &&
          part->cmsg_len == CMSG_LEN(sizeof(ucred))) {
        credentials = reinterpret_cast<const ucred*>(CMSG_DATA(part));
      }
    }
    ucred sender{};
    if (credentials != nullptr)
      std::memcpy(&sender, credentials, sizeof(sender));
    const WindowHandle sender_window = SenderWindow(from, header.msg_namelen);
    // The partner filters are read once per datagram, so a setter takes effect from the next one.
    const pid_t want_pid = partner_pid.load();
    const WindowHandle want_window = partner_window.load();
    const bool well_formed =
        size >= static_cast<ssize_t>(sizeof(record)) &&
        (header.msg_flags & (MSG_TRUNC | MSG_CTRUNC)) == 0 &&
        record.magic == kWireMagic && credentials != nullptr;
    // A dropped datagram still returns true with `accepted` empty, so callers keep reading the
    // queue instead of stopping.
    if (!well_formed || sender.uid != OwnUid() ||
        (want_pid != 0 && sender.pid != want_pid) ||
        (want_window != 0 && sender_window != want_window)) {
      ++dropped;
      return true;
    }
    // The carried bytes are the datagram length minus the 24-byte record: a 124-byte datagram
    // carries 100 bytes.
    accepted =
        Message{record.msg,
                record.wparam,
                record.lparam,
                sender.pid,
                sender.uid,
                sender_window,
                std::string(buffer.data(),
                            static_cast<std::size_t>(size) - sizeof(record))};
    return true;
  }

  // Resets an eventfd: true when a wake-up was pending, false when the non-blocking read finds the
  // counter at zero.
  static bool TakeWake(int fd) {
    std::uint64_t count = 0;
    return ::read(fd, &count, sizeof(count)) == sizeof(count);
  }
};

std::optional<WindowHandle> ParseWindowHandle(std::string_view text) {
  // Only blanks and tabs are trimmed; other whitespace makes the parse fail.
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
    text.remove_prefix(1);
  }
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) {
    text.remove_suffix(1);
  }
  std::uint64_t value = 0;
  const auto [end, error] =
      std::from_chars(text.data(), text.data() + text.size(), value);
  // Rejects empty text, a sign or other non-digit, anything after the number and reserved values:
  // " 70000\t" gives 70000, while "10" and "0x10" give nullopt.
  if (text.empty() || error != std::errc() ||
      end != text.data() + text.size() || value > kLastHandle ||
      IsReservedHandle(static_cast<WindowHandle>(value))) {
    return std::nullopt;
  }
  return static_cast<WindowHandle>(value);
}

std::filesystem::path WindowFolder() {
  const char* folder = std::getenv("QV_MSG_DIR");
  if (folder != nullptr && folder[0] != '\0') {
    // Without a trailing separator, so that sender names compare equal.
    std::filesystem::path path =
        std::filesystem::path(folder).lexically_normal();
    // lexically_normal keeps a trailing separator as an empty filename, so "/a/b/" becomes "/a/b"
    // through parent_path; "/a/b" has a filename and is kept. An empty QV_MSG_DIR falls back to
    // the default.
    return path.has_filename() ? path : path.parent_path();
  }
  return std::filesystem::path("/tmp/qv-msg-" + std::to_string(OwnUid()));
}

std::size_t RemoveDeadWindows() {
  const std::filesystem::path folder = WindowFolder();
  struct stat info {};
  // A missing folder, a non-directory (a symbolic link included, as lstat does not follow it) or
  // another user's folder is left alone and gives 0.
  if (::lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) ||
      info.st_uid != OwnUid()) {
    return 0;
  }
  DIR* listing = ::opendir(folder.c_str());
  if (listing == nullptr) return 0;
  std::size_t removed = 0;
  while (const dirent* entry = ::readdir(listing)) {
    const std::optional<WindowHandle> handle = ParseWindowHandle(entry->d_name);
    // The name must round-trip exactly, so "070000" is skipped though it parses; "." and ".." do
    // not parse.
    if (!handle || std::to_string(*handle) != entry->d_name) continue;
    sockaddr_un address{};
    socklen_t length = 0;
    if (!AddressOf(*handle, address, length)) continue;
    // Only socket files owned by this user are probed.
    if (::lstat(address.sun_path, &info) != 0 || !S_ISSOCK(info.st_mode) ||
        info.st_uid != OwnUid()) {
      continue;
    }
    // Counted only when the probe was refused and the unlink succeeded.
    if (AnswersNobody(address, length) && ::unlink(address.sun_path) == 0) {
      ++removed;
    }
  }
  ::closedir(listing);
  return removed;
}

bool PostMessage(WindowHandle to, std::uint32_t msg, std::int64_t wparam,
                 std::int64_t lparam) {
  // A fresh unbound socket: the receiver sees no sender name and reports sender_window 0.
  const int fd =
      ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return false;
  const bool sent = SendRecord(fd, to, msg, wparam, lparam);
  ::close(fd);
  return sent;
}

Window Window::Create() {
  // The folder is checked first, so a foreign or open folder fails before any descriptor is made.
  const std::filesystem::path folder = EnsureFolder();
  auto state = std::make_unique<State>();
  state->socket_fd =
      ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  state->wake_fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  state->returned_fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  state->loan_wake_fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  state->epoll_fd = ::epoll_create1(EPOLL_CLOEXEC);
  // Descriptors made before a failure are closed by State's destructor as the unique_ptr unwinds.
  if (state->socket_fd < 0 || state->wake_fd < 0 || state->returned_fd < 0 ||
      state->loan_wake_fd < 0 || state->epoll_fd < 0) {
    throw IoError("cannot create a window: " + ErrnoText(errno));
  }
  const int on = 1;
  // The kernel then attaches sender credentials to each received datagram; ReceiveOne drops
  // datagrams without them.
  if (::setsockopt(state->socket_fd, SOL_SOCKET, SO_PASSCRED, &on,
                   sizeof(on)) != 0) {
    throw IoError("cannot create a window: " + ErrnoText(errno));
  }
  std::random_device seed;
  std::mt19937 random(seed());
  // Random picks make concurrent Creates in different processes rarely collide; a taken name only
  // costs another attempt.
  std::uniform_int_distribution<WindowHandle> pick(kFirstFreshHandle,
                                                   kLastHandle);
  // At most 64 attempts; the loop ends as soon as a bind sets a nonzero handle.
  for (int attempt = 0; attempt < 64 && state->handle == 0; ++attempt) {
    const WindowHandle handle = pick(random);
    sockaddr_un address{};
    socklen_t length = 0;
    if (!AddressOf(handle, address, length)) {
      throw IoError("the message folder path is too long: " + folder.string());
    }
    if (::bind(state->socket_fd, reinterpret_cast<const sockaddr*>(&address),
               length) == 0) {
      state->handle = handle;
      // Recorded only after a successful bind, so the destructor removes only the name this window
      // bound.
      state->path = address.sun_path;
    } else if (errno == EADDRINUSE) {
      // A name left by a crashed program answers nobody: remove it, try anew.
      if (AnswersNobody(address, length)) ::unlink(address.sun_path);
    } else {
      throw IoError("cannot create a window in " + folder.string() + ": " +
                    ErrnoText(errno));
    }
  }
  if (state->handle == 0)
    throw IoError("no free window handle in " + folder.string());
  // One epoll set holds the socket, wake_fd and returned_fd, so fd() alone reports messages,
  // wake-ups and handed-back messages; loan_wake_fd stays out because only the borrower polls it.
  for (int fd : {state->socket_fd, state->wake_fd, state->returned_fd}) {
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.fd = fd;
    if (::epoll_ctl(state->epoll_fd, EPOLL_CTL_ADD, fd, &event) != 0) {
      throw IoError("cannot create a window: " + ErrnoText(errno));
    }
  }
  return Window(std::move(state));
}

Window::Window(std::unique_ptr<State> state) : state_(std::move(state)) {}
// A moved-from Window holds a null state and may only be assigned to or destroyed.
Window::Window(Window&&) noexcept = default;
Window& Window::operator=(Window&&) noexcept = default;
Window::~Window() = default;

WindowHandle Window::handle() const { return state_->handle; }
// The epoll descriptor, which itself polls readable while any descriptor in its set is.
int Window::fd() const { return state_->epoll_fd; }

std::optional<Message> Window::Wait(std::chrono::milliseconds timeout) {
  using SteadyClock = std::chrono::steady_clock;
  const SteadyClock::time_point deadline =
      SteadyClock::now() + std::min(timeout, kLongestWait);
  // The wait comes first and says what is there to read: a message costs a
  // wait and its one receive. The wait is the loop's epoll set, from which a
  // loan takes the socket without waking the loop.
  for (;;) {
    // Checked on every pass, so a message handed back during the wait is returned before any
    // socket message.
    if (std::optional<Message> back = state_->TakeReturned()) return back;
    // Rounded up, so 2.5 ms left waits 3 ms, not 2, and the loop does not spin just before the
    // deadline.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(
        deadline - SteadyClock::now());
    // Clamped to 0 through 2^30 ms (about 12 days) so the int cast cannot overflow; a longer wait
    // takes further passes.
    const int wait_ms = static_cast<int>(
        std::clamp<std::int64_t>(left.count(), 0, std::int64_t{1} << 30));
    // Three slots cover the whole set; returned_fd needs no flag because TakeReturned runs at the
    // top of each pass.
    epoll_event events[3];
    int ready = ::epoll_wait(state_->epoll_fd, events, 3, wait_ms);
    if (ready < 0) {
      if (errno != EINTR) {
        throw IoError("window " + std::to_string(state_->handle) +
                      " cannot wait: " + ErrnoText(errno));
      }
      // An interrupted wait counts as nothing ready and falls through to the deadline check.
      ready = 0;
    }
    bool message_waits = false;
    bool woken = false;
    for (int i = 0; i < ready; ++i) {
      if (events[i].data.fd == state_->socket_fd) message_waits = true;
      if (events[i].data.fd == state_->wake_fd) woken = true;
    }
    if (message_waits) {
      std::optional<Message> accepted;
      // Reads until the queue is empty or a message is accepted; dropped datagrams are skipped.
      while (state_->ReceiveOne(state_->carried, accepted)) {
        if (accepted) return accepted;
      }
    }
    // Looked at after the messages, so an accepted message is returned first and the wake-up stays
    // for the next call.
    if (woken && State::TakeWake(state_->wake_fd)) return std::nullopt;
    // With nothing left the pass just made was the last, non-blocking one: a zero timeout makes
    // exactly one pass.
    if (left.count() <= 0) return std::nullopt;
  }
}

// Same order as Wait, handed-back messages first, but without waiting and without taking a
// wake-up.
std::optional<Message> Window::Receive() {
  if (std::optional<Message> back = state_->TakeReturned()) return back;
  std::optional<Message> accepted;
  while (state_->ReceiveOne(state_->carried, accepted)) {
    if (accepted) return accepted;
  }
  return std::nullopt;
}

// An eventfd adds each write to its counter and TakeWake resets it, so several Wakes before a Wait
// end only one wait.
void Window::Wake() {
  const std::uint64_t one = 1;
  [[maybe_unused]] const ssize_t written =
      ::write(state_->wake_fd, &one, sizeof(one));
}

// Takes effect from the next datagram ReceiveOne reads.
void Window::SetPartnerPid(pid_t pid) { state_->partner_pid = pid; }
void Window::SetPartnerWindow(WindowHandle partner) {
  state_->partner_window = partner;
}

// Sent from the bound socket, so the receiver's SenderWindow finds this window's handle.
bool Window::Post(WindowHandle to, std::uint32_t msg, std::int64_t wparam,
                  std::int64_t lparam, std::string_view bytes) const {
  return SendRecord(state_->socket_fd, to, msg, wparam, lparam, bytes);
}

std::uint64_t Window::dropped() const { return state_->dropped.load(); }

Window::Loan Window::Lend() {
  // With the socket out of the set, the loop's epoll no longer reports its datagrams, and the loop
  // is not woken.
  if (::epoll_ctl(state_->epoll_fd, EPOLL_CTL_DEL, state_->socket_fd,
                  nullptr) != 0) {
    throw IoError("window " + std::to_string(state_->handle) +
                  " cannot be lent: " + ErrnoText(errno));
  }
  if (state_->loan_carried.empty()) {
    state_->loan_carried.assign(kMaxMessageBytes, '\0');
  }
  // A wake-up meant for an earlier loan ends no wait of this one.
  if (state_->loan_woken.exchange(false)) State::TakeWake(state_->loan_wake_fd);
  // The Loan holds a raw pointer to the State, so the Window must outlive it.
  return Loan(state_.get());
}

// The moved-from loan holds null, so its destructor puts nothing back.
Window::Loan::Loan(Loan&& other) noexcept
    : state_(std::exchange(other.state_, nullptr)) {}

Window::Loan::~Loan() {
  if (state_ == nullptr) return;
  // Level-triggered: what came meanwhile wakes the loop now.
  epoll_event event{};
  event.events = EPOLLIN;
  event.data.fd = state_->socket_fd;
  ::epoll_ctl(state_->epoll_fd, EPOLL_CTL_ADD, state_->socket_fd, &event);
}

std::optional<Message> Window::Loan::Wait(std::chrono::milliseconds timeout) {
  using SteadyClock = std::chrono::steady_clock;
  const SteadyClock::time_point deadline =
      SteadyClock::now() + std::min(timeout, kLongestWait);
  for (;;) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(
        deadline - SteadyClock::now());
    // The socket is polled directly; out of the epoll set, only this thread sees its readiness.
    pollfd watched[2] = {{state_->socket_fd, POLLIN, 0},
                         {state_->loan_wake_fd, POLLIN, 0}};
    const int wait_ms = static_cast<int>(
        std::clamp<std::int64_t>(left.count(), 0, std::int64_t{1} << 30));
    if (::poll(watched, 2, wait_ms) < 0) {
      if (errno != EINTR) {
        throw IoError("window " + std::to_string(state_->handle) +
                      " cannot wait: " + ErrnoText(errno));
      }
      // Cleared so an interrupted poll counts as nothing ready.
      watched[0].revents = watched[1].revents = 0;
    }
    if (watched[0].revents != 0) {
      std::optional<Message> accepted;
      while (state_->ReceiveOne(state_->loan_carried, accepted)) {
        if (accepted) return accepted;
      }
    }
    if (watched[1].revents != 0 && State::TakeWake(state_->loan_wake_fd)) {
      // Cleared so the next Lend does not try to take a wake-up that is already gone.
      state_->loan_woken = false;
      return std::nullopt;
    }
    if (left.count() <= 0) return std::nullopt;
  }
}

void Window::Loan::Wake() {
  // The flag is set before the write, so a Lend that sees it clears any wake-up left in the
  // eventfd.
  state_->loan_woken = true;
  const std::uint64_t one = 1;
  [[maybe_unused]] const ssize_t written =
      ::write(state_->loan_wake_fd, &one, sizeof(one));
}

// The message is queued under the lock; the flag and the eventfd write let TakeReturned find it
// and make the loop's epoll wait return.
void Window::Loan::HandBack(Message message) {
  const std::lock_guard lock(state_->returned_mutex);
  state_->returned.push_back(std::move(message));
  state_->has_returned = true;
  const std::uint64_t one = 1;
  [[maybe_unused]] const ssize_t written =
      ::write(state_->returned_fd, &one, sizeof(one));
}

}  // namespace platform::msg
