// The settings dialog's view on Qt's offscreen platform: the wiring between
// the widgets and the form (the form's own test has its rules).
#include "gateway/settings/zq_settings_view.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTabWidget>
#include <QTableWidget>

#include "gateway/data/mobile_mgr.h"
#include "gateway/data/temp_app_dir_fake.h"
#include "gateway/settings/settings_peers_fake.h"
#include "platform/files/ini_file.h"
#include "platform/ui/offscreen_app_testing.h"

namespace gateway::settings {
namespace {

using platform::ui::FindChild;

// Each test gets a fresh form over fakes holding one handheld and one payment method, with
// FormShow already run as the view's constructor requires.
class ZqSettingsViewTest : public ::testing::Test {
 protected:
  // Widgets need a QApplication; the offscreen one is made once for the whole suite.
  static void SetUpTestSuite() { platform::ui::EnsureOffscreenApplication(); }

  ZqSettingsViewTest() {
    devices_.AddDevice("U1", "", "1");
    // The device's Name holds comma-separated fields; "secret" among them is the password the grid
    // must never show.
    devices_.Items(0).Name = "001,A01,1001,secret,全部";
    auto cash = std::make_unique<gateway::data::TSubject>();
    cash->Code = "02";
    cash->Name = "现金支付";
    subjects_.Add(std::move(cash));
    // The form's peers use the temporary program folder, so what OK saves lands in files the test
    // can reload.
    form_ = std::make_unique<TfrmZQset>(fake_.Peers(app_.path()));
    form_->FormShow();
  }

  gateway::data::TempAppDir app_;
  SettingsPeersFake fake_;
  gateway::data::TMobileMgr& devices_ = fake_.devices;
  gateway::data::TSubjectList& subjects_ = fake_.subjects;
  std::unique_ptr<TfrmZQset> form_;
};

TEST_F(ZqSettingsViewTest, GridCellsReachTheFormAndPasswordsStayHidden) {
  ZqSettingsView view(*form_);
  view.show();
  QTableWidget* grid = FindChild<QTableWidget>(view, "asgMobiles");
  ASSERT_NE(grid, nullptr);
  // The grid has a row for each entry of the form's device list, not only for the one device
  // added.
  EXPECT_EQ(grid->rowCount(), 1000);
  EXPECT_EQ(grid->item(0, kColUid)->text().toStdString(), "U1");
  // Neither the model's cell nor the drawn text is the password.
  EXPECT_NE(grid->item(0, kColPassword)->text().toStdString(), "secret");
  auto* delegate = qobject_cast<QStyledItemDelegate*>(
      grid->itemDelegateForColumn(kColPassword));
  ASSERT_NE(delegate, nullptr);
  EXPECT_FALSE(
      delegate->displayText(QString("typed"), QLocale()).contains("typed"));
  EXPECT_FALSE(grid->item(0, kColId)->flags() & Qt::ItemIsEditable);

  // setText emits itemChanged just as a user edit would, so the change passes through the view's
  // handler into the form.
  grid->item(0, kColDesk)->setText("B02");
  EXPECT_EQ(form_->state().mobiles[0][kColDesk], "B02");
  EXPECT_EQ(grid->item(0, kColMark)->text().toStdString(), "*");

  FindChild<QCheckBox>(view, "cbDelSend")->setChecked(true);
  EXPECT_TRUE(form_->state().checks.at("cbDelSend"));
  auto* md5 = FindChild<QLineEdit>(view, "edtiBoxMD5key");
  EXPECT_EQ(md5->echoMode(), QLineEdit::Password);

  FindChild<QPushButton>(view, "btOK")->click();
  EXPECT_EQ(view.result(), QDialog::Accepted);
  // Reloading from the saved file shows the desk edit stored and the masked password kept.
  gateway::data::TMobileMgr reloaded;
  reloaded.LoadFromFile();
  EXPECT_EQ(reloaded.GetDevDesk("U1"), "B02");
  EXPECT_EQ(reloaded.GetDevPassword("U1"), "secret");
  EXPECT_EQ(platform::files::IniFile(app_.path() / "zqkvr.ini")
                .ReadString("KESTRIM", "DelSend", ""),
            "YES");
}

TEST_F(ZqSettingsViewTest, PaymentChecksActAtOnceAndPagesJoinFromOutside) {
  ZqSettingsView view(*form_);
  auto* extra = new QLabel("menu board");
  view.AddPage(extra, QString::fromUtf8("菜品图片"));
  auto* pages = FindChild<QTabWidget>(view, "PageControl1");
  // The four built-in tabs plus the added page.
  ASSERT_EQ(pages->count(), 5);
  EXPECT_EQ(pages->tabText(4).toStdString(), "菜品图片");
  view.ShowPage(3);
  EXPECT_EQ(form_->state().page, SettingsPage::kCloudPos);

  QTableWidget* methods = FindChild<QTableWidget>(view, "asgZFFS");
  // The check takes effect on the subject list at once, with no OK pressed.
  methods->item(0, 3)->setCheckState(Qt::Unchecked);
  EXPECT_FALSE(subjects_.Items(0).Enabled);
  methods->item(0, 4)->setText("inputcard=true");
  EXPECT_EQ(subjects_.Items(0).Param, "inputcard=true");

  // The payment button closes the settings dialog as rejected and leaves the form cancelled.
  FindChild<QPushButton>(view, "btPayCfg")->click();
  EXPECT_EQ(fake_.pay_dialogs, 1);
  EXPECT_EQ(view.result(), QDialog::Rejected);
  EXPECT_EQ(form_->result(), TfrmZQset::Result::kCancel);
}

}  // namespace
}  // namespace gateway::settings
