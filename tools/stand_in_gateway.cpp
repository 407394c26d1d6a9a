#include "tools/stand_in_gateway.h"

#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <utility>

#include "tools/gate_floor.h"
#include "tools/handheld_client.h"
#include "tools/loopback_port.h"

namespace tools {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Sets the variables of `env` ("NAME=value") while it lives, then puts back
// what was there.
class ScopedEnv {
 public:
  explicit ScopedEnv(const std::vector<std::string>& env) {
    for (const std::string& entry : env) {
      const std::size_t equals = entry.find('=');
      // Entries without '=' are skipped and so are never saved or restored.
      if (equals == std::string::npos) continue;
      std::string name = entry.substr(0, equals);
      const char* old = std::getenv(name.c_str());
      saved_.emplace_back(name, old ? std::optional<std::string>(old)
                                    : std::nullopt);
      ::setenv(name.c_str(), entry.c_str() + equals + 1, 1);
    }
  }
  // Variables that were absent before construction are unset, not set empty.
  ~ScopedEnv() {
    for (const auto& [name, value] : saved_) {
      if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
      } else {
        ::unsetenv(name.c_str());
      }
    }
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

}  // namespace

StandInBackend::StandInBackend(fs::path txt) : txt_(std::move(txt)) {
  thread_ = std::thread([this] {
    // Catching here keeps an escaping exception from ending the whole process through std::thread.
    try {
      ServeGateRequests(txt_, window_, stop_, answered_);
    } catch (const std::exception& error) {
      std::fprintf(stderr, "stand-in back-end: %s\n", error.what());
    }
  });
}

StandInBackend::~StandInBackend() {
  // The flag is set before the wake so the woken thread can see it; join then waits for it to
  // return.
  stop_ = true;
  window_.Wake();
  thread_.join();
}

StandInGateway::StandInGateway(const fs::path& zq,
                               const std::vector<RegisteredHandheld>& handhelds,
                               const std::vector<std::string>& env) {
  std::string pattern =
      (fs::temp_directory_path() / "qv-standin-XXXXXX").string();
  // mkdtemp rewrites the XXXXXX in place, so pattern now names the folder it made.
  if (::mkdtemp(pattern.data()) == nullptr) {
    throw std::runtime_error("cannot make a scratch folder in " +
                             fs::temp_directory_path().string());
  }
  folder_ = pattern;
  fs::create_directories(folder_ / "txt");
  fs::copy_file(zq, folder_ / "ZQ");
  WriteHandheldRegistry(folder_, handhelds);
  backend_.emplace(folder_ / "txt");
  {
    std::vector<std::string> all = env;
    all.push_back("QV_ZQ_PORT=" + std::to_string(port_.number()));
    // Variables are set only while the child starts, which inherits them; scoped restores them at
    // the block's end.
    const ScopedEnv scoped(all);
    gateway_ = platform::proc::Process::Start(
        folder_ / "ZQ", {std::to_string(backend_->handle())});
  }
  const Clock::time_point deadline = Clock::now() + 60s;
  for (;;) {  // until the gateway listens
    try {
      (void)HandheldClient::Connect("127.0.0.1", port_.number(), 1s);
      return;
    } catch (const std::exception&) {
      // A throwing constructor gets no destructor call, so this path releases the gateway,
      // back-end and folder itself.
      if (Clock::now() > deadline || !gateway_->IsRunning()) {
        gateway_.reset();
        backend_.reset();
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
        throw std::runtime_error("the gateway never listened on port " +
                                 std::to_string(port_.number()));
      }
      std::this_thread::sleep_for(50ms);
    }
  }
}

StandInGateway::~StandInGateway() {
  // The gateway stops before the back-end it talks to is torn down.
  gateway_->Terminate(10s);
  backend_.reset();
  std::error_code ignored;
  fs::remove_all(folder_, ignored);
}

std::optional<long> ProcessMemoryKb(int pid, std::string_view field) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    // The ':' check stops "VmRSS" from matching a longer field with that prefix; for "VmRSS:
    // 1234 kB", strtol skips the spaces and stops at " kB", giving 1234.
    if (line.size() > field.size() && line.compare(0, field.size(), field) == 0 &&
        line[field.size()] == ':') {
      return std::strtol(line.c_str() + field.size() + 1, nullptr, 10);
    }
  }
  return std::nullopt;
}

}  // namespace tools
