// Window messages between our programs on one computer. A window is a Unix
// datagram socket named by its handle in the folder "/tmp/qv-msg-<uid>/" (0700,
// owned by the user), so only the user's own programs can reach it. A message
// is one fixed record {msg, wparam, lparam}, at times followed by a few bytes
// it carries; the kernel adds the sender's pid and uid. A Window is used by the
// one thread that runs its receive loop (Wait); Post, Wake, the partner setters
// and the counters may be called from any thread.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace platform::msg {

// A window handle: positive, at most 0x7FFFFFFF, never 1, 10, 11 or 20 (values
// that travel in LParam as codes), passed between programs as decimal text.
using WindowHandle = std::uint32_t;

// The one system message our programs exchange besides their own numbers.
inline constexpr std::uint32_t kWmClose = 0x0010;

// The most bytes a message may carry (Window::Post with bytes).
inline constexpr std::size_t kMaxMessageBytes = 60 << 10;

struct Message {
  std::uint32_t msg = 0;
  std::int64_t wparam = 0;
  std::int64_t lparam = 0;
  pid_t sender_pid = 0;  // from the kernel's credentials
  uid_t sender_uid = 0;  // from the kernel's credentials
  // The sender's window when it posted with Window::Post, 0 when it posted with
  // the free PostMessage (the kernel reports the sending socket's name).
  WindowHandle sender_window = 0;
  // What the message carries (Window::Post with bytes); empty for most.
  std::string bytes;
};

// Returns the handle written in `text` (decimal, blanks around allowed), or
// nullopt when it is not a number or not a valid handle (0 included).
[[nodiscard]] std::optional<WindowHandle> ParseWindowHandle(
    std::string_view text);

// The folder in which windows live: "/tmp/qv-msg-<uid>/", or $QV_MSG_DIR when
// set (both programs must see the same value).
std::filesystem::path WindowFolder();

// Removes the window names in WindowFolder() that no process receives on any
// more (a program killed before it could remove its own); a name that a live
// window answers is never touched, nor a folder that is not this user's.
// Returns how many went (0 when there is no folder). Never throws.
std::size_t RemoveDeadWindows();

// Posts one message to window `to` without blocking and without a window of
// our own. Returns false, quietly, when `to` is 0 or no such window exists, or
// when its queue is full (the message is then lost).
bool PostMessage(WindowHandle to, std::uint32_t msg, std::int64_t wparam,
                 std::int64_t lparam);

class Window {
 public:
  // Creates a window with a fresh handle. Throws platform::core::IoError when
  // the folder or the socket cannot be made (the folder belongs to another
  // user).
  static Window Create();

  Window(Window&&) noexcept;
  Window& operator=(Window&&) noexcept;
  ~Window();  // closes the socket and removes its name

  WindowHandle handle() const;

  // A descriptor that is readable while a message or a wake-up waits (for a
  // QSocketNotifier or a poll loop); then call Wait with a zero time-out until
  // it returns nullopt. Owned by the window.
  int fd() const;

  // Receive loop: returns the next accepted message, waiting up to `timeout`
  // (0 = do not wait). Returns nullopt on time-out and when Wake was called
  // (the wake-up is consumed). Messages from another user, from anyone but the
  // partner once a partner is set, and malformed records are dropped and
  // counted. Throws platform::core::IoError when the socket fails.
  std::optional<Message> Wait(std::chrono::milliseconds timeout);

  // The next accepted message that waits now, without waiting: for a loop
  // that polls fd() itself, one receive a message and one to find none. A
  // wake-up is not looked at (Wait takes it). Dropped records as Wait.
  // Throws platform::core::IoError when the socket fails.
  std::optional<Message> Receive();

  // Any thread: makes the Wait in progress, or the next one, return nullopt.
  void Wake();

  // Any thread: from now on only messages from this process are accepted.
  void SetPartnerPid(pid_t pid);
  // Any thread: from now on only messages that window `partner` posted with
  // Window::Post are accepted.
  void SetPartnerWindow(WindowHandle partner);

  // Like PostMessage, sent from this window, so that the receiver sees
  // `sender_window` and may take this window as its partner; the message
  // carries `bytes` (at most kMaxMessageBytes; false for more).
  bool Post(WindowHandle to, std::uint32_t msg, std::int64_t wparam,
            std::int64_t lparam, std::string_view bytes = {}) const;

  // Messages dropped so far (foreign user, not the partner, malformed).
  std::uint64_t dropped() const;

  class Loan;
  // Any thread: lends the window's receive to the calling thread, say a
  // request that waits for its answer, which then wakes that thread alone
  // (no hand-off from the receive loop). Until the loan ends, the receive
  // loop's Wait, Receive and fd() see only the messages the borrower hands
  // back; the loop is not woken to be told. One loan at a time; the window
  // must outlive it. Throws platform::core::IoError when the socket cannot be
  // taken from the loop.
  Loan Lend();

 private:
  struct State;
  explicit Window(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

// The receive of a Window lent to one thread (Window::Lend). Wait and HandBack
// on the borrowing thread; Wake from any thread.
class Window::Loan {
 public:
  Loan(Loan&& other) noexcept;
  Loan& operator=(Loan&&) = delete;
  ~Loan();  // the receive loop receives again, what waits now first

  // The next accepted message (as Window::Wait accepts them), waiting up to
  // `timeout`; nullopt on time-out and when Wake was called (the wake-up is
  // consumed). Throws platform::core::IoError when the socket fails.
  std::optional<Message> Wait(std::chrono::milliseconds timeout);

  // Any thread: makes the Wait in progress, or the next one, return nullopt.
  void Wake();

  // Gives `message`, not the borrower's, to the receive loop: its Wait and
  // Receive return the messages handed back, in their order, before any
  // other, and fd() is readable while one waits.
  void HandBack(Message message);

 private:
  friend class Window;
  explicit Loan(State* state) : state_(state) {}
  State* state_;
};

}  // namespace platform::msg
