// HandSetQtScreen: the back-end's main form on a Qt screen, with its tray
// icon where the desktop has a tray (the form then starts hidden, as the
// service's form does). Main thread only.
#pragma once

#include <string>

#include "backend/service/hand_set_screen.h"
#include "platform/ui/screen_session.h"

namespace backend {

class HandSetQtScreen final : public HandSetScreen {
 public:
  // `version` is the program's four-part version (the status bar, 关于).
  // With kAnyPlatform the form runs on a headless Qt platform too (tests).
  explicit HandSetQtScreen(std::string version,
                           platform::ui::ScreenSession::Host host =
                               platform::ui::ScreenSession::Host::kRealScreen)
      : version_(std::move(version)), host_(host) {}

  bool Run(const HandSetScreenParts& parts, std::span<const int> fds,
           const Step& step) override;

 private:
  std::string version_;
  platform::ui::ScreenSession::Host host_;
};

}  // namespace backend
