// HandSetView: the back-end's main form on screen (Pad服务程序): the handset
// list, the run list, the request log, the menus and the status bar, over
// HandSetMenus and the running service. The run list shows at most the rows
// the service keeps (RunList::kMaxRunRows). GUI thread only.
#pragma once

#include <QMainWindow>
#include <cstddef>

#include "backend/forms/hand_set_menus.h"

class QLabel;
class QPlainTextEdit;
class QTreeWidget;

namespace backend {

class HandSetView final : public QMainWindow {
 public:
  // `menus` must outlive the view.
  explicit HandSetView(HandSetMenus& menus, QWidget* parent = nullptr);

  // Shows what changed in the service since the last call.
  void Redraw();
  // 系统设置: the settings dialog, modal.
  void mbtnConnectClick();

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void RedrawHandSets();
  void RedrawRunList();

  HandSetMenus& menus_;
  QTreeWidget* hand_info_ = nullptr;  // LstvHandInfo
  QTreeWidget* run_info_ = nullptr;   // LstvRunInfo
  QPlainTextEdit* info_ = nullptr;    // mmInfo
  QLabel* status_[3] = {};
  int last_run_number_ = 0;  // the number of the newest row shown
  std::size_t shown_log_bytes_ = 0;
  std::string shown_log_tail_;
};

}  // namespace backend
