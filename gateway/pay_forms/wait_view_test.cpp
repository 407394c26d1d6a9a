/*
 * Tests check WaitView as TfrmWait users get it from WaitViewFactory: the owner is disabled while
 * the window shows and gets its state back when the view is freed; an owner deleted first is left
 * alone; and PaySettingsDialog's test payment frees the window both on success and when a pause
 * throws. ShownWait works because WaitView has no parent and so is a top-level widget.
 * WatchingSleeper stands in for the payment's pauses, so the screen can be inspected in the middle
 * of a payment.
 */
#include "gateway/pay_forms/wait_view.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <memory>
#include <stdexcept>

#include "gateway/pay/pay_peers_fake.h"
#include "gateway/pay/pay_test_fixture.h"
#include "gateway/pay_forms/pay_settings_dialog.h"
#include "gateway/pay_forms/pay_settings_view.h"
#include "gateway/pay_forms/qt_test_application.h"
#include "platform/prompt/prompts_fake.h"

namespace gateway::pay_forms {
namespace {

// The wait window on screen, or nullptr.
WaitView* ShownWait() {
  // topLevelWidgets also lists hidden widgets, so a non-null result means a WaitView still exists,
  // and nullptr after a reset proves it was freed.
  for (QWidget* window : QApplication::topLevelWidgets()) {
    if (auto* wait = dynamic_cast<WaitView*>(window)) return wait;
  }
  return nullptr;
}

class WaitViewTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { testing::EnsureOffscreenApplication(); }
};

TEST_F(WaitViewTest, ShowsOverItsDisabledOwnerAndGivesItsStateBack) {
  // An owner that starts disabled must still be disabled afterwards.
  for (const bool enabled_before : {true, false}) {
    SCOPED_TRACE(enabled_before);
    QWidget owner;
    owner.resize(600, 400);
    owner.show();
    owner.setEnabled(enabled_before);
    {
      auto holder = std::make_shared<QPointer<QWidget>>(&owner);
      std::unique_ptr<gateway::pay::TfrmWait> wait = WaitViewFactory(holder)();
      wait->ShowWaiting("等待客人完成支付...");
      WaitView* view = ShownWait();
      ASSERT_NE(view, nullptr);
      EXPECT_TRUE(view->isVisible());
      // The window stays enabled although its owner is not, since it is not the owner's child.
      EXPECT_TRUE(view->isEnabled());
      EXPECT_FALSE(owner.isEnabled());
      EXPECT_EQ(view->windowTitle(), "提示");
      EXPECT_EQ(view->size(), QSize(395, 51));
      EXPECT_TRUE(view->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
      EXPECT_FALSE(view->windowFlags().testFlag(Qt::WindowCloseButtonHint));
      auto* label = view->findChild<QLabel*>("Label1");
      ASSERT_NE(label, nullptr);
      EXPECT_EQ(label->text(), "等待客人完成支付...");
      wait->SetWaitText("等待客人完成支付...1");
      EXPECT_EQ(label->text(), "等待客人完成支付...1");
      EXPECT_FALSE(owner.isEnabled());
    }
    // Leaving the block freed the view, restoring the owner's state.
    EXPECT_EQ(owner.isEnabled(), enabled_before);
    EXPECT_EQ(ShownWait(), nullptr);
  }
}

TEST_F(WaitViewTest, AnOwnerClosedFirstIsNotTouchedAgain) {
  auto owner = std::make_unique<QWidget>();
  auto holder = std::make_shared<QPointer<QWidget>>(owner.get());
  std::unique_ptr<gateway::pay::TfrmWait> wait = WaitViewFactory(holder)();
  wait->ShowWaiting("请等待.....");
  // Deleting the owner nulls both the holder and the view's own QPointer, so the destructor must
  // not touch it.
  owner.reset();
  EXPECT_TRUE(holder->isNull());
  EXPECT_NE(ShownWait(), nullptr);
  wait.reset();
  EXPECT_EQ(ShownWait(), nullptr);
  // Without an owner it shows on its own.
  auto alone = WaitViewFactory(holder)();
  alone->ShowWaiting("请等待.....");
  EXPECT_NE(ShownWait(), nullptr);
}

// Records at each pause whether the dialog is disabled under a shown wait
// window; throws at the pause `fail_at` (1-based, 0: never).
class WatchingSleeper final : public gateway::pay::Sleeper {
 public:
  explicit WatchingSleeper(QWidget*& owner) : owner_(owner) {}
  void Sleep(std::chrono::milliseconds) override {
    const WaitView* wait = ShownWait();
    // True only while the dialog is disabled and the wait window is visible.
    seen.push_back(!owner_->isEnabled() && wait != nullptr &&
                   wait->isVisible());
    // The record is pushed before the throw, so the failing pause still appears in seen.
    if (static_cast<int>(seen.size()) == fail_at) {
      throw std::runtime_error("停电了");
    }
  }
  std::vector<bool> seen;
  int fail_at = 0;

 private:
  QWidget*& owner_;
};

class WaitViewRelayTest : public WaitViewTest,
                          public gateway::pay::testing::PayFixture {};

// The peer answers an order, then waitpay, then success, which gives two pauses. With fail_at 2,
// the second pause throws and the error box shows the exception text.
TEST_F(WaitViewRelayTest, TheDialogsTestPaymentFreesItOnEveryPath) {
  struct Case {
    int fail_at;
    std::vector<bool> seen;
    const char* caption;  // of the box after the payment
    const char* text;
  };
  const Case cases[] = {
      {0, {true, true}, "提示", "测试成功：WG1"},
      // An exception while waiting: the window goes all the same.
      {2, {true, true}, "错误", "停电了"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fail_at);
    gateway::pay::testing::WxRelayPeer peer(
        gateway::pay::testing::PeerTransport::kPlain, "abcdefghi", "20260305");
    Set("WXRelayUrl", peer.base_url());
    peer.Answer(R"({"Result":"10003","GoodID":"G1"})");
    peer.Answer(R"({"res":"waitpay"})");
    peer.Answer(R"({"res":"success","wxbuyer":"b"})");
    platform::prompt::FakePrompts prompts;
    prompts.QueueInput("13123456789");
    QWidget* owner = nullptr;
    WatchingSleeper sleeper(owner);
    sleeper.fail_at = c.fail_at;
    gateway::pay::PayEnvironment environment = Environment();
    environment.sleeper = &sleeper;
    auto holder = std::make_shared<QPointer<QWidget>>();
    environment.wait = WaitViewFactory(holder);
    PaySettingsDialog form(prompts, environment);
    PaySettingsView view(form);
    *holder = &view;
    owner = &view;
    form.FormShow();
    view.show();
    // The test payment runs to its end inside this call, including both pauses and the closing
    // box.
    form.btTestPayClick();
    EXPECT_EQ(sleeper.seen, c.seen);
    ASSERT_EQ(prompts.shown().size(), 2u);
    EXPECT_EQ(prompts.shown()[1].caption, c.caption);
    EXPECT_EQ(prompts.shown()[1].text, c.text);
    // On both paths the dialog is enabled again and no WaitView remains.
    EXPECT_TRUE(view.isEnabled());
    EXPECT_EQ(ShownWait(), nullptr);
  }
}

}  // namespace
}  // namespace gateway::pay_forms
