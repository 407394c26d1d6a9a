// A second program for the window tests. Usage: platform_msg_test_peer
// <handle>. It announces its own window to <handle> (0x0401, 0, own handle),
// takes that window as its only partner, answers 0x0501 (n) with 0x0502 (n +
// 1), and on WM_CLOSE exits with the number of messages it dropped.
#include <chrono>
#include <cstdio>
#include <optional>

#include "platform/msg/window.h"

int main(int argc, char** argv) {
  using platform::msg::Message;
  using platform::msg::Window;
  if (argc != 2) return 100;
  const auto partner = platform::msg::ParseWindowHandle(argv[1]);
  if (!partner) return 101;
  Window window = Window::Create();
  window.SetPartnerWindow(*partner);
  if (!window.Post(*partner, 0x0401, 0, window.handle())) return 102;
  for (;;) {
    const std::optional<Message> message =
        window.Wait(std::chrono::seconds(60));
    if (!message) return 103;  // nobody talks to us any more
    if (message->msg == platform::msg::kWmClose) {
      return static_cast<int>(window.dropped());
    }
    if (message->msg == 0x0501) {
      window.Post(*partner, 0x0502, message->wparam + 1, 0);
    }
  }
}
