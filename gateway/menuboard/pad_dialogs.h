// PadDialogs: the file dialogs of the menu-board manager and the opening of a
// file with the desktop's program for it, as its pages see them. The Qt view
// implements it; HeadlessPadDialogs chooses nothing and opens nothing. Main
// thread only.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace gateway::menuboard {

class PadDialogs {
 public:
  virtual ~PadDialogs() = default;
  // A file-open dialog titled `caption` with `filter` ("jpg File
  // (*.jpg *.png)"), starting at `start` (a folder, or a file whose folder is
  // taken; empty = anywhere). Returns the chosen full path (UTF-8), or
  // nullopt when cancelled.
  virtual std::optional<std::string> ChooseFile(std::string_view caption,
                                                std::string_view filter,
                                                std::string_view start) = 0;
  // Opens `path` with the desktop's program for its kind; nothing happens
  // when there is none.
  virtual void OpenDocument(std::string_view path) = 0;
};

// Cancels every dialog and opens nothing.
class HeadlessPadDialogs final : public PadDialogs {
 public:
  std::optional<std::string> ChooseFile(std::string_view, std::string_view,
                                        std::string_view) override {
    return std::nullopt;
  }
  void OpenDocument(std::string_view) override {}
};

}  // namespace gateway::menuboard
