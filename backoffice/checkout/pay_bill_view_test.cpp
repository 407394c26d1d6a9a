// The checkout dialog's view offscreen over its model on the demo
// restaurant: what its edits let in, and a dialog that must stay open.
// Scan-to-pay goes to a loopback stand-in of the platform.
#include "backoffice/checkout/pay_bill_view.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <tuple>

#include "backoffice/checkout/checkout_companions_fake.h"
#include "backoffice/checkout/checkout_test_bills.h"
#include "backoffice/checkout/member_platform_fakes.h"
#include "backoffice/common/data/demo_database.h"
#include "platform/prompt/prompts_fake.h"
#include "platform/ui/offscreen_app_testing.h"

namespace backoffice::checkout {
namespace {

using platform::prompt::FakePrompts;
using platform::ui::FindChild;
using platform::ui::ShowDrawn;
using platform::ui::ShowsEveryColumn;

// Sends one synthetic key press straight to the widget, synchronously, with no matching release,
// so the widget's own key handling and any event filter on it see it at once.
void Press(QWidget* widget, int key, const QString& text = {}) {
  QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
  QApplication::sendEvent(widget, &press);
}

// Each character goes out as the Qt key of its upper-case form with the character itself as text.
// For example, 'a' becomes key 'A' with text "a", while digits, '.' and '-' keep their own codes.
void Type(QWidget* widget, const std::string& keys) {
  for (const char key : keys) {
    Press(widget, QChar(key).toUpper().unicode(), QString(QChar(key)));
  }
}

// Each test gets a fresh demo database, fakes and a form over bill B1. The form is declared last,
// so it is destroyed first, before the connection and fakes it holds references to.
class PayBillViewTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { platform::ui::EnsureOffscreenApplication(); }

  // Order matters: the database and settings must exist and the platform bill must be prepared
  // before Open builds the form. The ini that points Dc78's ApiUrl at the scripted peer is also
  // written first, so scan-pay requests reach dc78_.
  void SetUp() override {
    db_ = common::testing::DemoDatabase::Make(platform::db::Backend::kSqlite);
    conn_.emplace(db_->Open());
    settings_.AppDir = db_->dir();
    settings_.CashierID = "0001";
    settings_.CashierName = "张三";
    settings_.LocalComputer = "POS1";
    testing::PreparePlatformBill(*conn_);
    // The SystemSet directory must exist first, or the ofstream below would fail to open and write
    // nothing.
    std::filesystem::create_directories(db_->dir() / "SystemSet");
    std::ofstream(db_->dir() / "SystemSet" / "LocalSysInfo.ini")
        << "[Dc78]\r\nApiUrl=" << dc78_.base_url() << "\r\n";
    Open(2);
  }

  // The dialog over `bill_id` in `mode` (1: the touch layout, the whole
  // screen with the keypad).
  void Open(int mode, const char* bill_id = "B1") {
    // Each call replaces the previous form, destroying it. Query, print, card readers, member code
    // and pause are left null.
    form_ = std::make_unique<TFrm_PayBill>(
        CheckoutServices{.settings = settings_,
                         .conn = *conn_,
                         .prompts = prompts_,
                         .companions = companions_,
                         .clock = clock_,
                         .query = nullptr,
                         .print = nullptr,
                         .card_readers = nullptr,
                         .member_code = nullptr,
                         .pause = nullptr});
    // CreateForBill must have run before any PayBillView is built over the form.
    form_->CreateForBill(bill_id, mode);
  }

  // Picks a pay way the way the combo box would: its index in pay_mode_names, then the exit event.
  // An unknown name fails the test, but the ASSERT returns only from this helper.
  void Choose(const std::string& name) {
    const auto& names = form_->state().pay_mode_names;
    const auto at = std::find(names.begin(), names.end(), name);
    ASSERT_NE(at, names.end()) << name;
    form_->cmbxTypeChange(static_cast<int>(at - names.begin()));
    form_->cmbxTypeExit();
  }

  std::unique_ptr<common::testing::DemoDatabase> db_;
  std::optional<platform::db::Connection> conn_;
  common::ModuleSettings settings_;
  FakePrompts prompts_;
  testing::ScriptedCompanions companions_;
  testing::FakeClock clock_;
  testing::ScriptedPeer dc78_;
  std::unique_ptr<TFrm_PayBill> form_;
};

TEST_F(PayBillViewTest, EditsLetInOnlyWhatTheirFieldTakes) {
  struct Case {
    const char* edit;
    const char* typed;
    const char* shown;  // after typing
    const char* pasted;
    const char* kept;  // after the paste into the emptied field
  };
  // Trace of the first row: the letters and '-' are dropped, the second '.' is refused, and '5'
  // would be a third decimal, so "1a2.-3x4.5" shows "12.34". Edits for card IDs and codes keep
  // only digits, so "80.0-1a" becomes "8001".
  const Case cases[] = {
      {"edtPayMoney", "1a2.-3x4.5", "12.34", "12a3", "123"},
      {"edtInvoiceMoney", "-5", "5", "1..2", "1.2"},
      {"edtMoneys", "7.125", "7.12", "-5", "5"},
      {"edtSaveCardMoneys", "a1.5", "1.5", "12a3", "123"},
      {"edtCardPayFor", "3.3.3", "3.33", "x", ""},
      {"edtSaveCardID", "80.0-1a", "8001", "12a3", "123"},
      {"edtWshCode", "1a2.3", "123", " 138-0000 ", "1380000"},
      {"edtOnLineCardID", "6-0.0a1", "6001", "12a3", "123"},
  };
  PayBillView view(*form_);
  view.show();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.edit);
    auto* edit = FindChild<QLineEdit>(view, c.edit);
    ASSERT_NE(edit, nullptr);
    // Enabled by force, because some edits are disabled on the current page and only the filtering
    // is under test here.
    edit->setEnabled(true);
    edit->clear();
    Type(edit, c.typed);
    EXPECT_EQ(edit->text().toStdString(), c.shown);
    edit->clear();
    QApplication::clipboard()->setText(QString::fromUtf8(c.pasted));
    edit->paste();
    EXPECT_EQ(edit->text().toStdString(), c.kept);
  }
  // The card page's buttons reach the model (重读 without a reader read
  // does nothing).
  emit FindChild<QPushButton>(view, "btnRetry")->clicked();
  // The model is told what the field kept.
  auto* amount = FindChild<QLineEdit>(view, "edtPayMoney");
  // "8a8" keeps "88", and the model's state shows that text. The return money stays "0.00".
  amount->clear();
  Type(amount, "8a8");
  EXPECT_EQ(form_->state().edtPayMoney, "88");
  EXPECT_EQ(form_->state().edtReturnMoney, "0.00");
  form_->FormClose();
}

TEST_F(PayBillViewTest, APaidScanNotYetStoredIsBookedWhenTheBillOpensAgain) {
  // The peer answers the first cash_code_pay with a paid result carrying payment number P9.
  dc78_.Script("/Api/cash_code_pay",
               {{200, R"({"status":1,"payid":"P9","type":"wx"})"}});
  Choose("扫码支付");
  form_->edtPayMoneyChange("30.00");
  form_->edtScanChange("134");
  // The payment rows can be read, none can be stored (a view stands in for
  // the table).
  conn_->Execute("ALTER TABLE H_C_BillPayment RENAME TO H_C_BillPaymentAway");
  conn_->Execute(
      "CREATE VIEW H_C_BillPayment AS SELECT * FROM H_C_BillPaymentAway "
      "UNION ALL SELECT * FROM H_C_BillPaymentAway WHERE 1 = 0");
  form_->btnScanOkClick();
  ASSERT_EQ(form_->state().scan.lbOptInfo, "收款成功但保存失败, 付款号 P9");

  {
    // The cashier may leave: the trade stays open and holds the bill.
    PayBillView view(*form_);
    view.show();
    auto* scan_ok = FindChild<QPushButton>(view, "btnScanOk");
    ASSERT_NE(scan_ok, nullptr);
    // Esc is sent to a button inside the dialog, not to the dialog itself. It must still close the
    // view and the form while the unknown trade stays open.
    Press(scan_ok, Qt::Key_Escape);
    EXPECT_FALSE(view.isVisible()) << "Esc";
    EXPECT_TRUE(form_->state().closed);
    EXPECT_FALSE(form_->FBillLocked());
    ASSERT_FALSE(prompts_.infos().empty());
    // rfind with position 0 is a starts-with test on the last info prompt.
    EXPECT_EQ(
        prompts_.infos().back().rfind("此单扫码收款结果未知,账单保留未结: "
                                      "付款号 P9.",
                                      0),
        0u)
        << prompts_.infos().back();
  }
  // The scan trade for B1 is still in state 0, so it remains open after the dialog closed.
  EXPECT_EQ(conn_
                ->QueryFirst("SELECT COUNT(*) FROM H_C_ScanTrade WHERE "
                             "Bill_ID = 'B1' AND TradeState = 0")
                ->AsInt(0),
            1);

  // Opened again, the bill is on the scan page; 停止等待 asks the platform,
  // which says paid, and the payment is stored once, nothing charged again.
  conn_->Execute("DROP VIEW H_C_BillPayment");
  conn_->Execute("ALTER TABLE H_C_BillPaymentAway RENAME TO H_C_BillPayment");
  dc78_.Script("/Api/cash_pay_query",
               {{200, R"({"status":1,"payid":"P9","type":"wx"})"}});
  // A new form over B1. It opens on the scan page because the open trade is found.
  Open(2);
  ASSERT_EQ(form_->state().page, PayPage::kScanPay);
  form_->btnScanStopClick();
  ASSERT_EQ(form_->state().dstPay.size(), 1u);
  // One cash_code_pay in the whole test: the reopened bill only queried and did not charge again.
  EXPECT_EQ(dc78_.Sent("/Api/cash_code_pay").size(), 1u);
  form_->FormClose();
  EXPECT_TRUE(form_->state().closed);
}

// Where a widget stands in the dialog.
QRect PlaceIn(QWidget& view, const char* name) {
  auto* widget = FindChild<QWidget>(view, name);
  if (widget == nullptr) return {};
  return {widget->mapTo(&view, QPoint(0, 0)), widget->size()};
}

TEST_F(PayBillViewTest, TheAmountsAndTheLinesKeepTheirPlaceOnEveryPage) {
  PayBillView view(*form_);
  // A fixed window state and size keep the layout the same from run to run.
  view.setWindowState(Qt::WindowNoState);
  view.resize(1180, 720);
  view.show();
  const char* const kept[] = {"edtActualPay", "edtPayMoney", "btnOk",
                              "dbGrdDetail"};
  std::vector<QRect> at_rest;
  for (const char* name : kept) at_rest.push_back(PlaceIn(view, name));
  std::set<PayPage> pages;
  // Copied before the loop, so the list being walked is not the one in the state that Choose
  // changes.
  const std::vector<std::string> names = form_->state().pay_mode_names;
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    Choose(name);
    view.Redraw();
    // Lets the layouts settle after Redraw before any position is measured.
    QApplication::processEvents();
    pages.insert(form_->state().page);
    for (std::size_t i = 0; i < std::size(kept); ++i) {
      EXPECT_EQ(PlaceIn(view, kept[i]), at_rest[i]) << kept[i];
    }
    // Leaves any side page through its cancel button, so the next pay way starts from the payment
    // rows.
    if (form_->state().page != PayPage::kPayRows) form_->btnCancel1Click();
  }
  // At least one pay way must have reached the bank card page, or the loop never exercised a card
  // layout.
  EXPECT_TRUE(pages.count(PayPage::kBankCard)) << "no card way tried";
  form_->FormClose();
}

TEST_F(PayBillViewTest, TheTouchLayoutShowsEveryDishAndPaymentColumn) {
  // B2: long names beside wide prices.
  testing::TestBill wide;
  wide.Bill_ID = "B2";
  wide.Table_ID = "A002";
  wide.Bill_Guidcode = "{00000000-0000-0000-0000-000000000002}";
  // Long names and large prices, for example 12 × 998 yuan, to stress the column widths.
  for (const auto& [name, amount, price] :
       {std::tuple{"清蒸鲈鱼配时令鲜蔬", 1, 1288},
        std::tuple{"清蒸鳜鱼配秘制酱汁", 2, 1388},
        std::tuple{"佛跳墙位上", 12, 998}}) {
    testing::TestLine line;
    line.Dish_Name = name;
    line.Dish_Amount = platform::money::Quantity::FromInteger(amount);
    line.Dish_Price = platform::money::Money::FromYuan(price);
    wide.lines.push_back(line);
  }
  testing::InsertBill(*conn_, wide);
  // Closes the form SetUp opened before Open replaces it.
  form_->FormClose();
  for (const char* bill_id : {"B1", "B2"}) {
    SCOPED_TRACE(bill_id);
    Open(1, bill_id);
    Choose("现金");
    form_->edtPayMoneyChange("200");
    // Key 13 is Enter, committing the 200 typed as cash.
    form_->edtPayMoneyKeyDown(13);
    PayBillView view(*form_);
    // Drawn at 800×800, so each listed column must fit at that size.
    ShowDrawn(view, 800, 800);
    EXPECT_TRUE(ShowsEveryColumn(view, "dbGrdDetail",
                                 {1, 3, 5, 6},  // 编号, 数量, 单价, 金额
                                 {2}));         // 名称
    EXPECT_TRUE(ShowsEveryColumn(view, "dbGrdPay", {1}));  // 金额
    form_->FormClose();
  }
}

}  // namespace
}  // namespace backoffice::checkout
