// TfrmWait: the small "please wait" window shown while the guest confirms a
// payment, as the engine sees it. The Qt view implements it; HeadlessWait is
// its stand-in where nothing is shown (unattended calls, tests). The user
// frees it when the operation ends, on every way out. Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <string_view>

namespace gateway::pay {

class TfrmWait {
 public:
  virtual ~TfrmWait() = default;
  // Shows the window (modeless, owner disabled) with `text`, painted at once.
  virtual void ShowWaiting(std::string_view text) = 0;
  // Replaces the text and lets pending window events run, so the window stays
  // alive between blocking calls.
  virtual void SetWaitText(std::string_view text) = 0;
};

// Shows nothing.
class HeadlessWait final : public TfrmWait {
 public:
  void ShowWaiting(std::string_view) override {}
  void SetWaitText(std::string_view) override {}
};

// Makes the wait window of one operation; the caller owns it.
using WaitFactory = std::function<std::unique_ptr<TfrmWait>()>;

}  // namespace gateway::pay
