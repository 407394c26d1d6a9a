// HandSetQtScreen: the back-end's main form on a Qt screen, with its tray
// icon where the desktop has a tray (the form then starts hidden, as the
// service's form does). Main thread only.
#pragma once

#include <string>

#include "backend/service/hand_set_screen.h"

namespace backend {

class HandSetQtScreen final : public HandSetScreen {
 public:
  // `version` is the program's four-part version (the status bar, 关于).
  explicit HandSetQtScreen(std::string version)
      : version_(std::move(version)) {}

  bool Run(const HandSetScreenParts& parts, std::span<const int> fds,
           const Step& step) override;

 private:
  std::string version_;
};

}  // namespace backend
