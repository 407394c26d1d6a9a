// The floor of the gate exchange, for the benchmarks to print the exchange
// beside: each side of a round trip doing only what the exchange must do
// with the gate files and the message, with the suite's own file and window
// routines. Benchmark and driver tools only.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>

#include "gate/gate_lines.h"
#include "platform/msg/window.h"

namespace tools {

// Serves `window` as the back-end at its least, until `stop` (looked at at
// least every 100 ms): each WM_GATE with LParam 1 is answered in R1.TXT of
// the folder `txt` (line 1 of T1.TXT in upper case, then "1 成功"), which
// gets T1.TXT's modification time as QvHandSet's answer does, then WM_GATE
// (0, 1) goes to the window that asked; the ping (LParam 10) is echoed; an
// announcement (a window handle in LParam) answers nothing. `answered`
// counts the answers. One thread.
void ServeGateRequests(const std::filesystem::path& txt,
                       platform::msg::Window& window,
                       const std::atomic<bool>& stop,
                       std::atomic<int>& answered);

// The gateway's side of one round trip, bare: T1.TXT written as the gateway
// writes it (trading places with a spare, a modification time of its own),
// WM_GATE (0, 1) posted to the back-end, its answer-ready message awaited on
// a window of its own, R1.TXT read. One thread.
class GateFloorGateway {
 public:
  // Throws platform::core::IoError when the folder `txt` cannot be opened.
  GateFloorGateway(const std::filesystem::path& txt,
                   platform::msg::WindowHandle backend);
  ~GateFloorGateway();
  GateFloorGateway(const GateFloorGateway&) = delete;
  GateFloorGateway& operator=(const GateFloorGateway&) = delete;

  platform::msg::WindowHandle handle() const { return window_.handle(); }

  // The answer's lines; nullopt when none came within `timeout`. Throws
  // platform::core::IoError when a file cannot be written or read.
  std::optional<gate::GateLines> RoundTrip(const gate::GateLines& request,
                                           std::chrono::milliseconds timeout);

 private:
  std::filesystem::path txt_;
  int folder_ = -1;
  platform::msg::WindowHandle backend_;
  platform::msg::Window window_ = platform::msg::Window::Create();
  std::int64_t last_stamp_ = 0;
};

// ServeGateRequests in a child process of its own, so that a round trip
// crosses from one process to another as the suite's do. Start it while the
// calling process has one thread (it forks). Ends and reaps the child when
// it goes.
class GateFloorBackendProcess {
 public:
  // Throws platform::core::IoError when the child cannot be made.
  explicit GateFloorBackendProcess(const std::filesystem::path& txt);
  ~GateFloorBackendProcess();
  GateFloorBackendProcess(const GateFloorBackendProcess&) = delete;
  GateFloorBackendProcess& operator=(const GateFloorBackendProcess&) = delete;

  pid_t pid() const { return pid_; }
  platform::msg::WindowHandle handle() const { return handle_; }

 private:
  pid_t pid_ = -1;
  platform::msg::WindowHandle handle_ = 0;
};

}  // namespace tools
