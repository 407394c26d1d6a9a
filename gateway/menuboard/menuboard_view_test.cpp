// The menu-board pages on Qt's offscreen platform: the wiring between the
// widgets and the models, not the models' rules (their own tests have those).
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QTreeWidget>
#include <cstdlib>

#include "gateway/menuboard/dish_pictures_view.h"
#include "gateway/menuboard/menuboard_site_fake.h"
#include "gateway/menuboard/menus_view.h"
#include "gateway/menuboard/pad_dialogs_fake.h"
#include "platform/files/app_dir.h"
#include "platform/files/atomic_file.h"
#include "platform/image/jpeg_file.h"
#include "platform/prompt/prompts_fake.h"

namespace gateway::menuboard {
namespace {

class MenuBoardViewTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The offscreen platform is chosen through the environment before the first QApplication is
    // built, and an application made earlier in the process is reused as it is.
    if (QCoreApplication::instance() != nullptr) return;
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // Static, because QApplication keeps using argc and argv for as long as it lives.
    static int argc = 1;
    static char program[] = "menuboard_view_test";
    static char* argv[] = {program, nullptr};
    new QApplication(argc, argv);
  }

  // A missing widget fails the test with its object name, but the null pointer is still handed
  // back.
  template <typename W>
  static W* Find(QWidget& view, const char* name) {
    W* widget = view.findChild<W*>(name);
    EXPECT_NE(widget, nullptr) << name;
    return widget;
  }

  // Declared first, so the program folder and the loaded menu are in place before the other
  // members are built, and are torn down last.
  MenuBoardSite site_;
  platform::core::Mutex lock_;
  platform::prompt::FakePrompts prompts_;
  FakePadDialogs dialogs_;
};

TEST_F(MenuBoardViewTest, PicturesPageFillsTheGridAndImportsAPicture) {
  DishPicturesView view(lock_, prompts_, nullptr, &dialogs_);
  view.show();
  auto* cbCate = Find<QComboBox>(view, "cbCate");
  ASSERT_EQ(cbCate->count(), 3);
  EXPECT_EQ(cbCate->itemText(1).toStdString(), "凉菜");
  EXPECT_EQ(Find<QLineEdit>(view, "edtX")->text().toStdString(), "1024");
  EXPECT_EQ(Find<QPushButton>(view, "btGoodCaip")->text().toStdString(),
            "特色菜品");
  auto* gd = Find<QTableWidget>(view, "gd");
  EXPECT_EQ(cbCate->currentIndex(), 0);
  // "<全部>": every dish, the custom one too, and the empty row.
  ASSERT_EQ(gd->rowCount(), 5);
  EXPECT_EQ(gd->item(2, 2)->text().toStdString(), "宫保鸡丁");
  emit cbCate->activated(1);
  ASSERT_EQ(gd->rowCount(), 3);  // two dishes and the empty row
  EXPECT_EQ(gd->item(1, 2)->text().toStdString(), "凉拌木耳");

  // Ticking column 8 of row 1 (01002) must rewrite the list file at once, with that single code in
  // it.
  gd->item(1, 8)->setCheckState(Qt::Checked);
  EXPECT_EQ(platform::files::ReadFile(
                platform::files::AppPath("caippic\\CaipHids.lst")),
            "01002\r\n");

  // Row 0 is made current first, so the chosen picture is stored for 01001.
  gd->setCurrentCell(0, 1);
  const auto photo = platform::files::AppPath("photo.jpg");
  platform::image::SaveJpegFile(platform::image::Bitmap(400, 200, 0x00FF00),
                                photo, 85);
  // The chooser's answer is queued before the double click that asks for it.
  dialogs_.QueueChoice(photo.string());
  emit gd->cellDoubleClicked(0, 5);
  EXPECT_FALSE(Find<QLabel>(view, "Image1")->pixmap().isNull());
  EXPECT_EQ(gd->item(0, 5)->text().toStdString(),
            platform::files::AppPath("CaipPic\\01001.bmp").string());
  emit cbCate->activated(1);  // rebuilt: the delete button comes
  // The cell keeps the path and shows the file's name, whole, with the path
  // as its tip.
  QTableWidgetItem* picture = gd->item(0, 5);
  // The delegate trims the shown text to the file name, while the item's data keeps the full path.
  EXPECT_EQ(qobject_cast<QStyledItemDelegate*>(gd->itemDelegateForColumn(5))
                ->displayText(picture->data(Qt::DisplayRole), QLocale())
                .toStdString(),
            "01001.bmp");
  EXPECT_EQ(picture->toolTip(), picture->text());
  EXPECT_GT(gd->columnWidth(5),
            gd->fontMetrics().horizontalAdvance("01001.bmp"));
  auto* remove = qobject_cast<QPushButton*>(gd->cellWidget(0, 7));
  ASSERT_NE(remove, nullptr);
  // After the click, the button is gone from its cell.
  remove->click();
  EXPECT_EQ(gd->cellWidget(0, 7), nullptr);

  // The signal is emitted directly because setText does not fire textEdited.
  Find<QLineEdit>(view, "edtECaipname")->textEdited("Cucumber");
  EXPECT_EQ(view.page().state().english_name, "Cucumber");
}

TEST_F(MenuBoardViewTest, MenusPageAddsAMenuAndTicksDishes) {
  MenusView view(lock_, prompts_);
  view.show();
  Find<QLineEdit>(view, "edtCaipuid")->setText("12");
  Find<QLineEdit>(view, "edtCaipuMC")->setText("午市");
  // The page reads both edits when the button is clicked, not as they are typed.
  Find<QPushButton>(view, "btNewCaipu")->click();
  auto* sgCaipu = Find<QTableWidget>(view, "sgCaipu");
  ASSERT_EQ(sgCaipu->rowCount(), 1);
  EXPECT_EQ(sgCaipu->item(0, 2)->text().toStdString(), "午市");
  // Making a cell current fires currentCellChanged, which selects the menu and fills sgCaip and
  // tvCate.
  sgCaipu->setCurrentCell(0, 1);
  auto* sgCaip = Find<QTableWidget>(view, "sgCaip");
  ASSERT_EQ(sgCaip->rowCount(), 5);  // four dishes and the empty row
  // A change of check state fires itemChanged on column 4; row 2 is 02001.
  sgCaip->item(2, 4)->setCheckState(Qt::Checked);
  EXPECT_EQ(
      platform::files::ReadFile(platform::files::AppPath("txt\\菜谱12.TXT")),
      "02001\r\n");
  // The count column shows the new value only because every event is followed by a redraw.
  EXPECT_EQ(sgCaipu->item(0, 3)->text().toStdString(), "1");
  auto* tree = Find<QTreeWidget>(view, "tvCate");
  ASSERT_EQ(tree->topLevelItemCount(), 1);
  EXPECT_EQ(tree->topLevelItem(0)->childCount(), 3);
  // Child 2 is 酒水; after the move it sits at index 1.
  tree->setCurrentItem(tree->topLevelItem(0)->child(2));
  Find<QPushButton>(view, "Button17")->click();
  EXPECT_EQ(tree->topLevelItem(0)->child(1)->text(0).toStdString(), "酒水");
}

}  // namespace
}  // namespace gateway::menuboard
