// A stand-in for the gateway in the back-end's whole-suite tests: started with
// the back-end's window as its first argument, it announces its own window,
// writes "<back-end window> <own window> <pid>" to started.txt in its working
// folder and ends on WM_CLOSE, after writing closed.txt. While hold.txt is
// in its folder it waits before announcing itself (a test stops the back-end
// meanwhile).
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>

#include "gate/gate_messages.h"
#include "platform/msg/window.h"

int main(int argc, char** argv) {
  using namespace std::chrono_literals;
  if (argc < 2) return 2;
  const auto backend = platform::msg::ParseWindowHandle(argv[1]);
  if (!backend) return 2;
  platform::msg::Window window = platform::msg::Window::Create();
  const auto hold_until = std::chrono::steady_clock::now() + 60s;
  while (::access("hold.txt", F_OK) == 0) {
    if (std::chrono::steady_clock::now() > hold_until) return 3;
    ::usleep(5000);
  }
  window.Post(*backend, gate::kWmGate, 0, window.handle());
  {
    std::ofstream("started.tmp")
        << *backend << ' ' << window.handle() << ' ' << ::getpid() << '\n';
  }
  std::rename("started.tmp", "started.txt");  // never seen half-written
  for (;;) {
    const auto message = window.Wait(60s);
    if (!message) return 3;  // nobody closed us: a fault of the test
    if (message->msg == platform::msg::kWmClose &&
        message->sender_window == *backend) {
      std::ofstream("closed.txt") << "WM_CLOSE\n";
      return 0;
    }
  }
}
