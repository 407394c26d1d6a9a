/*
 * Builds the modal menu-board manager window: a tab widget filling a vertical layout, the dish
 * pictures page first and the menus page second. Both pages share the request lock and prompts;
 * only the dish pictures page receives the wait factory and the dialogs.
 */
#include "gateway/menuboard/pad_tools_view.h"

#include <QTabWidget>
#include <QVBoxLayout>

#include "gateway/menuboard/dish_pictures_view.h"
#include "gateway/menuboard/menus_view.h"

namespace gateway::menuboard {

PadToolsView::PadToolsView(platform::core::Mutex& request_lock,
                           platform::prompt::Prompts& prompts,
                           gateway::pay::WaitFactory wait_factory,
                           PadDialogs* dialogs, QWidget* parent)
    : QDialog(parent) {
  setObjectName("frmPadTools");
  setWindowTitle(QString::fromUtf8("电子菜牌管理"));
  setModal(true);
  resize(1000, 600);
  pages_ = new QTabWidget(this);
  pages_->setObjectName("pcPages");
  // addTab makes the tab widget the page's parent, so the window's object tree deletes it.
  pages_->addTab(new DishPicturesView(request_lock, prompts,
                                      std::move(wait_factory), dialogs),
                 QString::fromUtf8("菜品图片"));
  pages_->addTab(new MenusView(request_lock, prompts),
                 QString::fromUtf8("多菜谱"));
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(pages_);
}

}  // namespace gateway::menuboard
