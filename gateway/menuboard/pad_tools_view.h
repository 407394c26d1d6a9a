// PadToolsView: the menu-board manager `TfrmPadTools` on screen
// ("电子菜牌管理"), the modal window of the main window's "资料管理": the pages
// "菜品图片" (shown first) and "多菜谱", each with its own model. GUI thread
// only.
#pragma once

#include <QDialog>

#include "gateway/pay/wait_form.h"
#include "platform/core/mutex.h"

class QTabWidget;

namespace platform::prompt {
class Prompts;
}

namespace gateway::menuboard {

class PadDialogs;

class PadToolsView final : public QDialog {
 public:
  // The pages show at once. `request_lock` and `prompts` must outlive the
  // view; `wait_factory` makes the batch import's wait window (null: none);
  // `dialogs` null means Qt's file dialogs, else it must outlive the view.
  PadToolsView(platform::core::Mutex& request_lock,
               platform::prompt::Prompts& prompts,
               gateway::pay::WaitFactory wait_factory = nullptr,
               PadDialogs* dialogs = nullptr, QWidget* parent = nullptr);

  QTabWidget* pages() const { return pages_; }

 private:
  QTabWidget* pages_ = nullptr;
};

}  // namespace gateway::menuboard
