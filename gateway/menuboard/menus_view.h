// MenusView: the page "多菜谱" on screen, a tab of the gateway's settings
// window. Owns its model (MenusPage); widgets in, state out. GUI thread only.
#pragma once

#include <QWidget>
#include <memory>

#include "gateway/menuboard/menus_page.h"

class QLineEdit;
class QTableWidget;
class QTreeWidget;

namespace gateway::menuboard {

class MenusView final : public QWidget {
 public:
  // Shows the page at once (FormShow). `request_lock` and `prompts` must
  // outlive the view.
  MenusView(platform::core::Mutex& request_lock,
            platform::prompt::Prompts& prompts, QWidget* parent = nullptr);
  ~MenusView() override;

  MenusPage& page() { return *page_; }

  // Draws the model's state again (after events sent to page() directly).
  void Redraw();

 private:
  template <typename Event>
  void On(Event event);

  std::unique_ptr<MenusPage> page_;
  QTableWidget* sgCaipu_ = nullptr;
  QLineEdit* edtCaipuid_ = nullptr;
  QLineEdit* edtCaipuMC_ = nullptr;
  QTreeWidget* tvCate_ = nullptr;
  QTableWidget* sgCaip_ = nullptr;
  bool redrawing_ = false;
};

}  // namespace gateway::menuboard
