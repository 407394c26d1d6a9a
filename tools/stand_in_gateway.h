// A gateway ZQ run by a load driver in a scratch program folder of its own,
// with a stand-in back-end that answers every gate request at once and
// echoes the gateway's pings, as the real back-end does. For the drivers and
// their tests, never for a site. One thread uses a StandInGateway.
#pragma once

#include <atomic>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/msg/window.h"
#include "platform/proc/process.h"
#include "tools/handheld_registry.h"
#include "tools/loopback_port.h"

namespace tools {

// A back-end that answers each gate request at once, on a thread of its own,
// as ServeGateRequests (tools/gate_floor.h) does.
class StandInBackend {
 public:
  explicit StandInBackend(std::filesystem::path txt);
  ~StandInBackend();
  StandInBackend(const StandInBackend&) = delete;
  StandInBackend& operator=(const StandInBackend&) = delete;

  platform::msg::WindowHandle handle() const { return window_.handle(); }
  int answered() const { return answered_.load(); }

 private:
  std::filesystem::path txt_;
  platform::msg::Window window_ = platform::msg::Window::Create();
  std::atomic<bool> stop_{false};
  std::atomic<int> answered_{0};
  std::thread thread_;
};

class StandInGateway {
 public:
  // Copies the program `zq` into a new scratch folder, registers
  // `handhelds`, and starts it on a port it holds (LoopbackPort) with a
  // stand-in back-end; returns once it listens. `env` entries ("NAME=value")
  // are set for the gateway alone. Throws std::exception when it cannot start.
  StandInGateway(const std::filesystem::path& zq,
                 const std::vector<RegisteredHandheld>& handhelds,
                 const std::vector<std::string>& env = {});
  // Stops the gateway and removes the folder.
  ~StandInGateway();
  StandInGateway(const StandInGateway&) = delete;
  StandInGateway& operator=(const StandInGateway&) = delete;

  std::uint16_t port() const { return port_.number(); }
  int pid() const { return gateway_->pid(); }
  const std::filesystem::path& folder() const { return folder_; }
  const StandInBackend& backend() const { return *backend_; }
  // Whether the gateway still runs.
  bool running() { return gateway_->IsRunning(); }

 private:
  std::filesystem::path folder_;
  LoopbackPort port_;  // held while the gateway may run
  std::optional<StandInBackend> backend_;
  std::optional<platform::proc::Process> gateway_;
};

// A memory figure of process `pid` from /proc/PID/status in kB ("VmRSS",
// "VmHWM"); nullopt when it cannot be read.
std::optional<long> ProcessMemoryKb(int pid, std::string_view field);

}  // namespace tools
