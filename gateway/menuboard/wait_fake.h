// RecordingWait: a wait window that remembers what it was told (tests only).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "gateway/pay/wait_form.h"

namespace gateway::menuboard {

class RecordingWait final : public gateway::pay::TfrmWait {
 public:
  explicit RecordingWait(std::vector<std::string>& texts) : texts_(texts) {}
  void ShowWaiting(std::string_view text) override {
    texts_.push_back("show:" + std::string(text));
  }
  void SetWaitText(std::string_view text) override {
    texts_.emplace_back(text);
  }

 private:
  std::vector<std::string>& texts_;
};

}  // namespace gateway::menuboard
