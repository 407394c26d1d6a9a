/*
 * Tests drive PaySettingsView over a real PaySettingsDialog and the PayFixture's settings file on
 * Qt's offscreen platform. Each test seeds settings with Set, builds the model, calls FormShow,
 * and only then wraps the model in the view. It then clicks, types and sends focus events, and
 * reads the saved file back through ReadPaySettings. Widgets are found by object name, so renaming
 * one in the view breaks these tests. FakePrompts stands in for message boxes, and the last test
 * acts inside ShowPaySettingsDialog's own modal loop through a zero-interval timer.
 */
#include "gateway/pay_forms/pay_settings_view.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>

#include "gateway/pay/pay_settings.h"
#include "gateway/pay/pay_test_fixture.h"
#include "gateway/pay_forms/qt_test_application.h"
#include "platform/files/atomic_file.h"
#include "platform/prompt/prompts_fake.h"
#include "platform/secret/secret_box.h"

namespace gateway::pay_forms {
namespace {

class PaySettingsViewTest : public ::testing::Test,
                            public gateway::pay::testing::PayFixture {
 protected:
  // Every widget needs a QApplication first; EnsureOffscreenApplication returns early when one
  // exists, so all suites in the process share one.
  static void SetUpTestSuite() { testing::EnsureOffscreenApplication(); }

  template <typename W>
  static W* Child(QWidget& view, const char* name) {
    // findChild searches all descendants by object name; a missing name is a non-fatal failure
    // carrying the name, and the helper then hands back nullptr.
    W* widget = view.findChild<W*>(name);
    EXPECT_NE(widget, nullptr) << name;
    return widget;
  }
  static void Type(QLineEdit* edit, const QString& text) {
    for (const QChar c : text) {
      // Key 0 with the character as text makes QLineEdit insert it as if typed. Only presses are
      // sent, and each goes through any event filter the view installed.
      QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
      QApplication::sendEvent(edit, &press);
    }
  }
  static void Focus(QLineEdit* edit, QEvent::Type type) {
    // The event is delivered straight to the edit without moving real focus, which is enough for
    // the masking behaviour checked below.
    QFocusEvent event(type, Qt::TabFocusReason);
    QApplication::sendEvent(edit, &event);
  }

  platform::prompt::FakePrompts prompts_;
};

TEST_F(PaySettingsViewTest, ControlsFollowTheModelAndSaveWhatTheyShow) {
  Set("WXShopKey", platform::secret::SecretBox().Protect("wx-secret"));
  // Mode 3 is what the label below shows as 苏州农行.
  Set("AliPay_Mod", "3");
  PaySettingsDialog form(prompts_, Environment());
  form.FormShow();
  PaySettingsView view(form);
  view.show();
  QApplication::processEvents();

  EXPECT_EQ(view.windowTitle(), "收单设置");
  EXPECT_EQ(Child<QLabel>(view, "lbPayMod")->text(),
            "支付宝通道: 苏州农行      微信通道: 直通");
  // The bank's tab and its WeChat box stay hidden.
  auto* tabs = view.findChild<QTabWidget*>();
  ASSERT_NE(tabs, nullptr);
  // The bank's tab is the last one.
  EXPECT_FALSE(tabs->isTabVisible(tabs->count() - 1));
  EXPECT_FALSE(Child<QCheckBox>(view, "cbAbcSzWeiXIn")->isVisibleTo(&view));

  // One box per wallet: a click moves it, the checked one stays.
  Child<QCheckBox>(view, "cbAliPay")->click();
  // Clicking the already checked box again leaves it checked, because one box per wallet must stay
  // on.
  Child<QCheckBox>(view, "cbAliPay")->click();
  // Checking the other WeChat box unchecks cbWeiXin, as the next lines confirm.
  Child<QCheckBox>(view, "cbLcWeiXin")->click();
  EXPECT_TRUE(Child<QCheckBox>(view, "cbAliPay")->isChecked());
  EXPECT_FALSE(Child<QCheckBox>(view, "cbAbcSzAli")->isChecked());
  EXPECT_FALSE(Child<QCheckBox>(view, "cbWeiXin")->isChecked());
  EXPECT_TRUE(Child<QCheckBox>(view, "cbLcWeiXin")->isChecked());
  EXPECT_EQ(Child<QLabel>(view, "lbPayMod")->text(),
            "支付宝通道: 直通      微信通道: 扫呗");

  // The default key's public key and its copy; the private key hidden.
  auto* public_key = Child<QPlainTextEdit>(view, "Label15");
  EXPECT_EQ(public_key->toPlainText().size(), 216);
  EXPECT_FALSE(Child<QLineEdit>(view, "mPrivatekey")->isVisibleTo(&view));
  // The offscreen platform provides a clipboard, so the copy can be read back.
  Child<QPushButton>(view, "Button7")->click();
  EXPECT_EQ(QGuiApplication::clipboard()->text(), public_key->toPlainText());
  // Unchecking the default-key box swaps which widgets show: the private key field appears and the
  // default public key hides, and usedefaultrsa is saved false.
  Child<QCheckBox>(view, "cbUseDefautRSA")->click();
  EXPECT_TRUE(Child<QLineEdit>(view, "mPrivatekey")->isVisibleTo(&view));
  EXPECT_FALSE(public_key->isVisibleTo(&view));

  // A stored secret shows masked; entered it empties, left it masks again.
  auto* shop_key = Child<QLineEdit>(view, "edtWxShopKey");
  EXPECT_EQ(shop_key->echoMode(), QLineEdit::Password);
  // A stored secret is shown as the fixed mask, never as its value.
  EXPECT_EQ(shop_key->text(), "********");
  Focus(shop_key, QEvent::FocusIn);
  // Entering the field clears the mask so the operator types a fresh value.
  EXPECT_EQ(shop_key->text(), "");
  Focus(shop_key, QEvent::FocusOut);
  // Leaving with nothing typed restores the mask, and the stored secret is kept on save.
  EXPECT_EQ(shop_key->text(), "********");
  auto* api_key = Child<QLineEdit>(view, "edtiwxApiKey");
  Focus(api_key, QEvent::FocusIn);
  Type(api_key, "k78");
  Focus(api_key, QEvent::FocusOut);
  // A typed value stays visible after focus leaves and is saved as IWAPPKEY.
  EXPECT_EQ(api_key->text(), "k78");
  Type(Child<QLineEdit>(view, "edtOrderTitle"), "小馆");

  // One picture of the dialog, drawn and not blank.
  const QImage picture = view.grab().toImage();
  ASSERT_FALSE(picture.isNull());
  EXPECT_GE(picture.width(), 544);
  int colours_seen = 0;
  // Samples every third pixel, row by row, until some row holds a pixel differing from the
  // top-left one; the outer condition stops right after that row.
  for (int y = 0; y < picture.height() && colours_seen == 0; y += 3) {
    for (int x = 0; x < picture.width(); x += 3) {
      if (picture.pixel(x, y) != picture.pixel(0, 0)) ++colours_seen;
    }
  }
  EXPECT_GT(colours_seen, 0);

  // Saving accepts and hides the dialog in one click.
  Child<QPushButton>(view, "btSave")->click();
  EXPECT_EQ(view.result(), QDialog::Accepted);
  EXPECT_FALSE(view.isVisible());
  const gateway::pay::PaySettings saved =
      gateway::pay::ReadPaySettings(ini_path());
  EXPECT_EQ(saved.OrderTitle, "小馆");
  EXPECT_EQ(saved.IWAPPKEY, "k78");
  EXPECT_EQ(saved.WXShopKey, "wx-secret");
  EXPECT_EQ(saved.AliPay_Mod, 0);
  EXPECT_EQ(saved.WeiXPay_Mod, 2);
  EXPECT_FALSE(saved.usedefaultrsa);
  // The mask text must never be written to the file.
  EXPECT_EQ(platform::files::ReadFile(ini_path()).find("********"),
            std::string::npos);
}

TEST_F(PaySettingsViewTest, CancelAndEscapeCloseWithoutSaving) {
  for (const bool escape : {false, true}) {
    PaySettingsDialog form(prompts_, Environment());
    form.FormShow();
    PaySettingsView view(form);
    view.show();
    Type(Child<QLineEdit>(view, "edtStoreid"), "S9");
    if (escape) {
      // Calling reject directly stands for Esc and the close box, which the view routes there.
      view.reject();
    } else {
      Child<QPushButton>(view, "Button4")->click();
    }
    EXPECT_EQ(view.result(), QDialog::Rejected);
    EXPECT_FALSE(view.isVisible());
    // The typed store id S9 was not written.
    EXPECT_EQ(gateway::pay::ReadPaySettings(ini_path()).LocalShopid, "");
  }
}

TEST_F(PaySettingsViewTest,
       TheEntryShowsTheDialogModallyAndSaysWhetherItSaved) {
  // Button4 is the cancel button and btSave the save button; the file must change only for the
  // second.
  for (const char* button : {"Button4", "btSave"}) {
    SCOPED_TRACE(button);
    // Clicks `button` once the dialog runs modally (its own loop runs the
    // timer; nothing sleeps).
    QTimer timer;
    timer.setInterval(0);
    QObject::connect(&timer, &QTimer::timeout, [&] {
      QWidget* modal = QApplication::activeModalWidget();
      // Early ticks run before the dialog is shown modally, so they do nothing.
      if (modal == nullptr || !modal->isVisible()) return;
      auto* title = modal->findChild<QLineEdit*>("edtOrderTitle");
      // Focus is set first, as an operator entering the field would do.
      title->setFocus();
      Type(title, "茶");
      // Stopped before the click, so no further tick fires once the click ends the modal loop.
      timer.stop();
      modal->findChild<QPushButton*>(button)->click();
    });
    timer.start();
    const bool saved = ShowPaySettingsDialog(nullptr, Environment());
    // True only when saved, and only then does the file hold the typed title.
    EXPECT_EQ(saved, std::string(button) == "btSave");
    EXPECT_EQ(gateway::pay::ReadPaySettings(ini_path()).OrderTitle,
              saved ? "茶" : "");
  }
}

}  // namespace
}  // namespace gateway::pay_forms
