// DishPicturesView: the page "菜品图片" on screen, a tab of the gateway's
// settings window. Owns its model (DishPicturesPage); widgets in, state out.
// GUI thread only.
#pragma once

#include <QWidget>
#include <memory>

#include "gateway/menuboard/dish_pictures_page.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTableWidget;

namespace gateway::menuboard {

class DishPicturesView final : public QWidget {
 public:
  // Shows the page at once (FormShow). `request_lock` and `prompts` must
  // outlive the view; `wait_factory` makes the batch import's wait window
  // (null: none shown); `dialogs` null means Qt's file dialogs, else it must
  // outlive the view.
  DishPicturesView(platform::core::Mutex& request_lock,
                   platform::prompt::Prompts& prompts,
                   gateway::pay::WaitFactory wait_factory = nullptr,
                   PadDialogs* dialogs = nullptr, QWidget* parent = nullptr);
  ~DishPicturesView() override;

  DishPicturesPage& page() { return *page_; }
  // Draws the model's state again (after events sent to page() directly).
  void Redraw();

 protected:
  // Double-clicks on the pictures and their group import a picture.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void RedrawGrid();
  // Runs `event` on the model, then redraws.
  template <typename Event>
  void On(Event event);

  std::unique_ptr<PadDialogs> own_dialogs_;
  std::unique_ptr<DishPicturesPage> page_;
  QComboBox* cbCate_ = nullptr;
  QPushButton* btGoodCaip_ = nullptr;
  QPushButton* btNewCaip_ = nullptr;
  QLineEdit* edtX_ = nullptr;
  QLineEdit* edtY_ = nullptr;
  QTableWidget* gd_ = nullptr;
  QLabel* Image1_ = nullptr;
  QLabel* Label5_ = nullptr;
  QLabel* Image2_ = nullptr;
  QLineEdit* edtECaipname_ = nullptr;
  QPlainTextEdit* mMemo_ = nullptr;
  QLineEdit* Edit2_ = nullptr;
  bool redrawing_ = false;
};

}  // namespace gateway::menuboard
