// The companions' views on Qt's offscreen platform: the wiring between the
// widgets and the forms, not the forms' rules (their own tests have those).
#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QTableWidget>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "backoffice/companions/card_types_view.h"
#include "backoffice/companions/companion_test_site.h"
#include "backoffice/companions/input_card_view.h"
#include "backoffice/companions/screen_session.h"
#include "backoffice/companions/sq_view.h"
#include "backoffice/companions/table_list_view.h"
#include "platform/ui/dialog_look.h"

namespace backoffice::companions {
namespace {

// Every test gets a new TestSite, and with it a fresh database and folder.
class CompanionViewTest : public testing::Test {
 protected:
  // One QApplication serves the whole suite and is never deleted. The offscreen platform must be
  // set before it is created.
  static void SetUpTestSuite() {
    if (QCoreApplication::instance() != nullptr) return;
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // Static, because QApplication keeps references to argc and argv for its whole life.
    static int argc = 1;
    static char program[] = "companion_view_test";
    static char* argv[] = {program, nullptr};
    new QApplication(argc, argv);
  }

  // Only the connection string is filled in; the other three fields are left empty.
  CallerDatabase Database() const {
    return {"", "", "", site_.connection_string()};
  }

  // EXPECT rather than ASSERT: a missing widget is reported and null is returned, so the test goes
  // on.
  template <typename W>
  static W* Find(QWidget& view, const char* name) {
    W* widget = view.findChild<W*>(name);
    EXPECT_NE(widget, nullptr) << name;
    return widget;
  }

  // sendEvent delivers the key press to the widget at once, without the event loop.
  static void Press(QWidget* widget, int key) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &press);
  }

  TestSite site_;
};

TEST_F(CompanionViewTest, SqViewSendsTheTypedUserAndMasksThePassword) {
  SqForm form(Database(), "0001");
  form.FormCreate("1;2;1;24010100001;ZK;折扣;85;");
  SqView view(form);
  view.show();
  EXPECT_EQ(Find<QLabel>(view, "lblOperation")->text().toStdString(), "折扣");
  EXPECT_EQ(Find<QLabel>(view, "lblAmount")->text().toStdString(), "85%");
  auto* emp = Find<QLineEdit>(view, "edtEmpID");
  auto* password = Find<QLineEdit>(view, "edtPassword");
  EXPECT_EQ(password->echoMode(), QLineEdit::Password);

  // A wrong password first: the dialog stays open and the refusal shows in the status line.
  emp->setText("9999");
  password->setText("0000");
  Find<QPushButton>(view, "btnOk")->click();
  EXPECT_TRUE(view.isVisible());
  EXPECT_EQ(Find<QLabel>(view, "lblMessage")->text().toStdString(),
            "工号或者密码错误.");
  EXPECT_TRUE(password->text().isEmpty());  // a refused password goes

  password->setText("8888");
  // The second attempt is confirmed with Return instead of the button.
  Press(password, Qt::Key_Return);  // Enter in the password is OK
  EXPECT_FALSE(view.isVisible());
  EXPECT_EQ(view.result(), QDialog::Accepted);
  EXPECT_EQ(form.reply(), "0;9999;店长;");
}

TEST_F(CompanionViewTest, EscAndCancelEndTheDialogCancelled) {
  SqForm by_esc(Database(), "0001");
  by_esc.FormCreate("1;2;1;24010100001;ZK;折扣;85;");
  SqView esc_view(by_esc);
  esc_view.show();
  // Esc sent to the dialog reaches reject, which ends it through the form's Cancel.
  Press(&esc_view, Qt::Key_Escape);
  EXPECT_FALSE(esc_view.isVisible());
  EXPECT_EQ(esc_view.result(), QDialog::Rejected);
  EXPECT_EQ(by_esc.reply(), "1;cancelled;");

  InputCardForm by_button(Database());
  by_button.FormCreate("1;1;");
  InputCardView button_view(by_button);
  button_view.show();
  Find<QPushButton>(button_view, "btnCancel")->click();
  EXPECT_EQ(button_view.result(), QDialog::Rejected);
  EXPECT_EQ(by_button.reply(), "1;cancelled;");
}

TEST_F(CompanionViewTest, CardTypesViewListsTheMethodsAndRepliesTheChosenOne) {
  // Three methods are switched on, so the list has three entries.
  site_.WriteFile("SystemSet/LocalSysInfo.ini",
                  "[JieZhang]\nShouGongShuRu=1\nShePinKaJi=1\nIcKaJi=1\n");
  CardTypesForm form(site_.app_dir());
  form.FormCreate("1;2;");
  CardTypesView view(form);
  view.show();
  auto* methods = Find<QListWidget>(view, "lstMethods");
  ASSERT_EQ(methods->count(), 3);
  EXPECT_EQ(methods->item(1)->text().toStdString(), "射频卡");
  // The second entry, row 1, replies method 2.
  methods->setCurrentRow(1);
  Find<QPushButton>(view, "btnOk")->click();
  EXPECT_EQ(view.result(), QDialog::Accepted);
  EXPECT_EQ(form.reply(), "0;2;");
}

TEST_F(CompanionViewTest, InputCardViewTakesTheReadersEnterAsOk) {
  InputCardForm form(Database());
  form.FormCreate("1;1;");
  InputCardView view(form);
  view.show();
  auto* card = Find<QLineEdit>(view, "edtCard");
  card->setText("123456");
  Press(card, Qt::Key_Return);
  EXPECT_TRUE(view.isVisible());
  EXPECT_EQ(Find<QLabel>(view, "lblMessage")->text().toStdString(),
            "卡号 123456 不存在.");
  // Raw card-reader text; the reply shows the form takes 800001 out of it.
  card->setText(";800001=4912?");
  Press(card, Qt::Key_Return);
  EXPECT_EQ(view.result(), QDialog::Accepted);
  EXPECT_EQ(form.reply(), "0;800001;G0001;1;赵会员;");

  // With mode 2 the card field is filled from the third field of the request, before the view is
  // shown.
  InputCardForm code(Database());
  code.FormCreate("1;2;M01;");
  InputCardView code_view(code);
  EXPECT_EQ(Find<QLineEdit>(code_view, "edtCard")->text().toStdString(), "M01");
}

TEST_F(CompanionViewTest, TableListViewShowsTheRowsAndTakesADoubleClick) {
  TableListForm form(Database(), "POS1");
  form.FormCreate("1;2;;");
  TableListView view(form);
  view.show();
  auto* tables = Find<QTableWidget>(view, "grdTables");
  // The open bills on A001, A002 and B001 give three rows, in that order; A003's bill, with status
  // 1, is not listed.
  ASSERT_EQ(tables->rowCount(), 3);
  EXPECT_EQ(tables->item(2, 0)->text().toStdString(), "B001");
  EXPECT_EQ(tables->item(2, 1)->text().toStdString(), "福满厅");
  // Row 1 is A002, whose seeded bill is totalled with status 10.
  EXPECT_EQ(tables->item(1, 5)->text().toStdString(), "已汇总 结账中");
  // The signal is emitted directly, standing in for a real double-click.
  emit tables->cellDoubleClicked(2, 1);
  EXPECT_EQ(view.result(), QDialog::Accepted);
  EXPECT_EQ(form.reply(), "0;B001;");

  TableListForm chosen(Database(), "POS1");
  chosen.FormCreate("1;2;;");
  TableListView chosen_view(chosen);
  // The current cell is set without showing the view, and OK then replies that row's table.
  Find<QTableWidget>(chosen_view, "grdTables")->setCurrentCell(1, 0);
  Find<QPushButton>(chosen_view, "btnOk")->click();
  EXPECT_EQ(chosen.reply(), "0;A002;");
}

// Mode 1 is the touch layout: full screen, large keys, the keypad where the
// dialog takes text; any other mode the windowed dialog.
TEST_F(CompanionViewTest,
       TouchModeOpensFullScreenWithTheKeypadWhereTextIsTyped) {
  SqForm sq(Database(), "0001");
  sq.FormCreate("1;2;1;24010100001;ZK;折扣;85;");
  // The fields are call_mode, skin_index and host_window, in that order; call_mode 1 is the touch
  // layout.
  sq.SetLook({1, 0, 0});
  SqView sq_view(sq);
  InputCardForm card(Database());
  card.FormCreate("1;1;");
  card.SetLook({1, 0, 0});
  InputCardView card_view(card);
  TableListForm tables(Database(), "POS1");
  tables.FormCreate("1;2;;");
  tables.SetLook({1, 0, 0});
  TableListView tables_view(tables);
  struct Case {
    const char* why;
    QDialog* view;
    bool keypad;
  };
  const Case cases[] = {{"qvSq", &sq_view, true},
                        {"qvInputCard", &card_view, true},
                        {"qvTableList", &tables_view, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    c.view->show();
    EXPECT_TRUE(c.view->isFullScreen());
    EXPECT_EQ(c.view->geometry(), QGuiApplication::primaryScreen()->geometry());
    // Only the views that take text have the keypad; the table list has none.
    EXPECT_EQ(c.view->findChild<QWidget*>("pnlKey") != nullptr, c.keypad);
    // In the touch layout the buttons are at least 64 pixels high.
    EXPECT_GE(Find<QPushButton>(*c.view, "btnOk")->minimumHeight(), 64);
    c.view->hide();
  }

  // The keypad types into the number; the dialog's 确定 is the only one.
  sq_view.show();
  auto* emp = Find<QLineEdit>(sq_view, "edtEmpID");
  // The number field takes focus in the active window first, so that the keypad's keys reach it.
  emp->setFocus();
  QApplication::setActiveWindow(&sq_view);
  for (const char* key : {"9", "9", "9", "9"}) {
    for (QPushButton* button :
         Find<QWidget>(sq_view, "pnlKey")->findChildren<QPushButton*>()) {
      // Each pass presses every button labelled "9".
      if (button->text() == key) button->click();
    }
  }
  EXPECT_EQ(emp->text().toStdString(), "9999");
  // Counts the 确定 buttons across the whole dialog: the keypad is built without an enter key, so
  // only the frame's one remains.
  int confirms = 0;
  for (QPushButton* button : sq_view.findChildren<QPushButton*>()) {
    if (button->text() == QString::fromUtf8("确定")) ++confirms;
  }
  EXPECT_EQ(confirms, 1);

  SqForm windowed(Database(), "0001");
  // Mode 2 both in the request and in the look gives the windowed dialog.
  windowed.FormCreate("2;2;1;24010100001;ZK;折扣;85;");
  windowed.SetLook({2, 0, 0});
  SqView windowed_view(windowed);
  windowed_view.show();
  EXPECT_FALSE(windowed_view.isFullScreen());
  EXPECT_EQ(windowed_view.findChild<QWidget*>("pnlKey"), nullptr);
}

TEST_F(CompanionViewTest, TheDialogBelongsToTheCallersWindowOfThisProcess) {
  QWidget host;
  host.setGeometry(50, 40, 700, 500);
  host.show();
  // Three handles: the host window's own, 0 for none, and a value taken to belong to no window of
  // this process.
  const std::int32_t handles[] = {platform::ui::HandleOf(&host), 0, 0x7ffffff0};
  for (const std::int32_t handle : handles) {
    SCOPED_TRACE(handle);
    TableListForm form(Database(), "POS1");
    form.FormCreate("2;2;;");
    // Windowed mode with skin 2, whose style sheet is checked for its colour below.
    form.SetLook({2, 2, handle});
    TableListView view(form);
    view.show();
    // Only the host's own handle parents the dialog and centres it on the host's frame; the other
    // handles centre it on the primary screen's available area.
    const bool ours = handle == platform::ui::HandleOf(&host);
    EXPECT_EQ(view.parentWidget(), ours ? &host : nullptr);
    const QRect around =
        ours ? host.frameGeometry()
             : QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_EQ(view.pos(), platform::ui::CentredOn(around, view.size()));
    // The skin colours the dialog.
    EXPECT_NE(view.styleSheet().indexOf(QString("#3c8c3a")), -1);
  }
}

TEST_F(CompanionViewTest, AnOffscreenApplicationIsNoScreenForADialog) {
  // Qt's offscreen platform does not count as a screen for a dialog.
  EXPECT_FALSE(ScreenAvailable());
  ScreenSession session;  // the host's (this test's) application
  EXPECT_FALSE(session.ready());
  // The road shows nothing and returns; the caller then cancels.
  InputCardForm form(Database());
  form.FormCreate("1;1;");
  // The road returns without showing anything and leaves the form open, so it is the caller that
  // cancels.
  ScreenRoadFor<InputCardView, InputCardForm>().show(form);
  EXPECT_FALSE(form.closed());
}

}  // namespace
}  // namespace backoffice::companions
