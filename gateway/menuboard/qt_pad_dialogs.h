// QtPadDialogs: the menu-board manager's file dialogs as Qt's own, and the
// desktop's program for a file. GUI thread only.
#pragma once

#include "gateway/menuboard/pad_dialogs.h"

class QWidget;

namespace gateway::menuboard {

class QtPadDialogs final : public PadDialogs {
 public:
  // The dialogs open over `parent` (may be null); it must outlive them.
  explicit QtPadDialogs(QWidget* parent = nullptr) : parent_(parent) {}
  std::optional<std::string> ChooseFile(std::string_view caption,
                                        std::string_view filter,
                                        std::string_view start) override;
  void OpenDocument(std::string_view path) override;

 private:
  QWidget* parent_;
};

}  // namespace gateway::menuboard
