/*
 * Carries out both sides of a bare gate round trip over a request file, an answer file and one
 * message. ServeGateRequests answers file-ready messages on a window by reading the request and
 * writing the answer, then posting back. GateFloorGateway writes a request, posts to the
 * back-end's window, waits for the ready message and reads the answer. GateFloorBackendProcess
 * forks a child that runs ServeGateRequests and passes its window handle back through a pipe. The
 * back-end process must exist first, since the gateway needs its handle.
 */
#include "tools/gate_floor.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "gate/gate_files.h"
#include "gate/gate_messages.h"
#include "platform/core/error.h"
#include "platform/text/ascii_case.h"

namespace tools {
namespace {

using namespace std::chrono_literals;
using platform::core::IoError;
using platform::text::GbkText;

std::string ErrnoText(const std::string& what) {
  return what + ": " + std::strerror(errno);
}

// The floor back-end's child ends when told (SIGTERM), its window's name
// removed as it goes.
std::atomic<bool> child_stop{false};
// The handler only sets the flag; ServeGateRequests sees it within its 100 ms wait.
void StopChild(int) { child_stop = true; }

}  // namespace

void ServeGateRequests(const std::filesystem::path& txt,
                       platform::msg::Window& window,
                       const std::atomic<bool>& stop,
                       std::atomic<int>& answered) {
  // The folder is opened once so that every load and save works relative to the same descriptor;
  // Closer closes it on every exit, a throw included.
  const int folder = ::open(txt.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) throw IoError(ErrnoText("cannot open " + txt.string()));
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{folder};
  const std::string request_name(gate::kRequestFile);
  const std::string answer_name(gate::kAnswerFile);
  while (!stop) {
    const std::optional<platform::msg::Message> message = window.Wait(100ms);
    // Timeouts, other messages and a window handle in LParam are skipped.
    if (!message || message->msg != gate::kWmGate ||
        gate::IsWindowHandleValue(message->lparam)) {
      continue;
    }
    // The gateway's ping is echoed, as the back-end does.
    if (message->lparam == gate::kGateEcho10) {
      window.Post(message->sender_window, gate::kWmGate, 0, gate::kGateEcho10);
      continue;
    }
    if (message->lparam != gate::kGateFileReady) continue;
    // A failed load or save is printed and serving goes on; the ready message below is still
    // posted, so the gateway does not wait out its timeout.
    try {
      const std::optional<gate::GateFileContent> request =
          gate::LoadGateFileContentAtIfExists(folder, request_name,
                                              txt / request_name);
      // A missing request or one with no lines gives an empty first line, and an answer is still
      // written.
      const std::string first = request && !request->lines.empty()
                                    ? request->lines.front().bytes()
                                    : std::string();
      gate::SaveExchangeLinesAt(
          folder, answer_name,
          {GbkText(platform::text::ToUpperAscii(first)),
           GbkText("1 \xb3\xc9\xb9\xa6")},
          txt / answer_name,
          request ? std::optional<std::int64_t>(request->modified_ns)
                  : std::nullopt);
      // Counts only answers that were saved.
      ++answered;
    } catch (const std::exception& error) {
      std::fprintf(stderr, "stand-in back-end: %s\n", error.what());
    }
    window.Post(message->sender_window, gate::kWmGate, 0, gate::kGateFileReady);
  }
}

GateFloorGateway::GateFloorGateway(const std::filesystem::path& txt,
                                   platform::msg::WindowHandle backend)
    : txt_(txt),
      folder_(::open(txt.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)),
      backend_(backend) {
  if (folder_ < 0) throw IoError(ErrnoText("cannot open " + txt.string()));
  window_.SetPartnerWindow(backend);
}

GateFloorGateway::~GateFloorGateway() { ::close(folder_); }

std::optional<gate::GateLines> GateFloorGateway::RoundTrip(
    const gate::GateLines& request, std::chrono::milliseconds timeout) {
  const std::string request_name(gate::kRequestFile);
  const std::string answer_name(gate::kAnswerFile);
  const std::int64_t now =
      std::chrono::duration_cast<std::chrono::nanoseconds>(
          std::chrono::system_clock::now().time_since_epoch())
          .count();
  // Each stamp is odd and strictly greater than the last: now 1000 gives 1001; a second call in
  // the same nanosecond gives 1001, which is not greater, so 1003.
  const std::int64_t stamp =
      (now | 1) > last_stamp_ ? (now | 1) : last_stamp_ + 2;
  last_stamp_ = stamp;
  gate::SaveExchangeLinesAt(folder_, request_name, request, txt_ / request_name,
                            stamp);
  // When the post fails, the call returns at once rather than waiting for a reply.
  if (!window_.Post(backend_, gate::kWmGate, 0, gate::kGateFileReady)) {
    return std::nullopt;
  }
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    // Rounding up keeps a remainder under 1 ms a wait of 1 ms, not 0; other messages are dropped
    // and the wait goes on with the time left.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    const std::optional<platform::msg::Message> message = window_.Wait(left);
    if (message && message->msg == gate::kWmGate &&
        message->lparam == gate::kGateFileReady) {
      break;
    }
  }
  std::optional<gate::GateFileContent> answer =
      gate::LoadGateFileContentAtIfExists(folder_, answer_name,
                                          txt_ / answer_name);
  // An answer file that is missing gives nullopt, like a timeout.
  if (!answer) return std::nullopt;
  return std::move(answer->lines);
}

GateFloorBackendProcess::GateFloorBackendProcess(
    const std::filesystem::path& txt) {
  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) throw IoError(ErrnoText("pipe"));
  pid_ = ::fork();
  if (pid_ < 0) {
    ::close(pipe_fds[0]);
    ::close(pipe_fds[1]);
    throw IoError(ErrnoText("fork"));
  }
  if (pid_ == 0) {
    // The child: its window's handle to the parent, then it serves until the
    // parent ends it (or ends itself: the pipe's other end closes).
    ::close(pipe_fds[0]);
    ::signal(SIGTERM, StopChild);
    int code = 0;
    try {
      platform::msg::Window window = platform::msg::Window::Create();
      const platform::msg::WindowHandle handle = window.handle();
      // A short write makes the child exit with 1; the parent then sees a short read.
      if (::write(pipe_fds[1], &handle, sizeof handle) != sizeof handle) {
        ::_exit(1);
      }
      std::atomic<int> answered{0};
      // Serves until SIGTERM sets child_stop.
      ServeGateRequests(txt, window, child_stop, answered);
    } catch (const std::exception& error) {
      std::fprintf(stderr, "floor back-end: %s\n", error.what());
      code = 1;
    }
    ::_exit(code);
  }
  ::close(pipe_fds[1]);
  // The parent closed its own write end first, so this read ends at EOF if the child dies without
  // writing the handle.
  const ssize_t got = ::read(pipe_fds[0], &handle_, sizeof handle_);
  ::close(pipe_fds[0]);
  // A child that never sent its handle is killed and reaped before the throw.
  if (got != sizeof handle_) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    throw IoError("the floor back-end did not start");
  }
}

GateFloorBackendProcess::~GateFloorBackendProcess() {
  // SIGTERM lets the child leave its loop and destroy its window before _exit; waitpid then reaps
  // it.
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  ::waitpid(pid_, nullptr, 0);
}

}  // namespace tools
