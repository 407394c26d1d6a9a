// FakePadDialogs: scripted file dialogs (tests only). Each dialog takes the
// next queued choice (none queued: cancelled); every dialog and every opened
// document is recorded.
#pragma once

#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "gateway/menuboard/pad_dialogs.h"

namespace gateway::menuboard {

class FakePadDialogs final : public PadDialogs {
 public:
  void QueueChoice(std::optional<std::string> path) {
    choices_.push_back(std::move(path));
  }
  std::optional<std::string> ChooseFile(std::string_view caption,
                                        std::string_view,
                                        std::string_view start) override {
    captions.emplace_back(caption);
    starts.emplace_back(start);
    if (choices_.empty()) return std::nullopt;
    std::optional<std::string> chosen = std::move(choices_.front());
    choices_.pop_front();
    return chosen;
  }
  void OpenDocument(std::string_view path) override {
    opened.emplace_back(path);
  }

  std::vector<std::string> captions;  // of the dialogs shown
  std::vector<std::string> starts;    // where each started
  std::vector<std::string> opened;    // documents opened

 private:
  std::deque<std::optional<std::string>> choices_;
};

}  // namespace gateway::menuboard
