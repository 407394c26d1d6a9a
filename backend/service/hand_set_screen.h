// HandSetScreen: how the program block puts the main form on a screen. The
// service stays headless; a program with views hands HandSetMain an
// implementation that runs the service's loop inside the screen's own loop.
// Main thread only.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>

namespace backend {

class HandSetList;
class RequestLog;
class RunList;
struct HandSetSettings;

// What the main form shows and changes of the running service; every
// reference outlives the screen's Run.
struct HandSetScreenParts {
  RunList& run_list;             // LstvRunInfo
  RequestLog& request_log;       // mmInfo
  const HandSetList& hand_sets;  // LstvHandInfo
  HandSetSettings& settings;  // the running settings (系统设置 changes them)
  std::filesystem::path app_dir;
  std::function<void()> update_dishes;  // 菜品更新
  std::function<void()> request_close;  // 退出, once confirmed
};

class HandSetScreen {
 public:
  // How long until the service's loop must run again; nullopt: it ends.
  using Step = std::function<std::optional<std::chrono::milliseconds>()>;

  virtual ~HandSetScreen() = default;

  // Shows the main form and runs `step` whenever one of `fds` can be read
  // and when the time it returned has passed, until it returns nullopt.
  // What `step` throws ends the loop and is thrown on from here. Returns
  // false at once, running nothing, when no person can see a screen here.
  virtual bool Run(const HandSetScreenParts& parts, std::span<const int> fds,
                   const Step& step) = 0;
};

}  // namespace backend
