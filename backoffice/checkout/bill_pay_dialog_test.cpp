// The checkout dialog through the built libqvBillPay.so, as a cashier
// program calls it: CallDllOperate on a host that runs Qt (offscreen), the
// modal dialog driven by its widgets, the bill settled by the core.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>
#include <cstdlib>
#include <string>
#include <vector>

#include "backoffice/checkout/checkout_test_bills.h"
#include "backoffice/common/data/demo_database.h"
#include "platform/lib/call_dll_operate.h"
#include "platform/ui/modal_dialog_testing.h"
#include "platform/ui/offscreen_app_testing.h"
#include "tests/build_tree.h"

namespace backoffice::checkout {
namespace {

class BillPayDialogTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { platform::ui::EnsureOffscreenApplication(); }
};

TEST_F(BillPayDialogTest, TheCashierPaysCashAndTheAnswerIsSettled) {
  const auto db =
      common::testing::DemoDatabase::Make(platform::db::Backend::kSqlite);
  {
    platform::db::Connection conn = db->Open();
    testing::InsertBill(conn, testing::PlainBill("24060100001", 2));
  }
  ::setenv("QV_COMPUTER_NAME", "POS1", 1);
  void* library = dlopen(QV_BILLPAY_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << dlerror();
  const auto call_dll_operate =
      reinterpret_cast<CallDllOperateFn>(dlsym(library, "CallDllOperate"));
  ASSERT_NE(call_dll_operate, nullptr);

  // The cashier: Enter in the amount (the receivable is proposed), then
  // 确定; every message box is read and closed.
  std::vector<std::string> messages;
  int step = 0;
  char* result = nullptr;
  platform::ui::RunWithModalSteps(
      "TFrm_PayBill",
      [&](QWidget& dialog) {
        if (step == 0) {
          auto* amount = dialog.findChild<QLineEdit*>("edtPayMoney");
          amount->setFocus();
          platform::ui::PressEnter(amount);
          step = 1;
        } else if (step == 1 && platform::ui::ClickWhenEnabled(
                                    dialog.findChild<QPushButton*>("btnOk"))) {
          step = 2;
        }
      },
      messages,
      [&] {
        call_dll_operate(&result, 0, "", "", "",
                         db->connection_string().c_str(), "0001", "张三", 0,
                         "2;24060100001;");
      });
  ASSERT_NE(result, nullptr);
  EXPECT_STREQ(result, "0;");
  std::free(result);
  EXPECT_EQ(messages, std::vector<std::string>{"A001 结账完成! "});
  dlclose(library);

  platform::db::Connection conn = db->Open();
  const auto bill = conn.QueryFirst(
      "SELECT CurrentStatus, Lsh FROM H_C_BillInfo WHERE Bill_ID = "
      "'24060100001'");
  EXPECT_EQ(bill->AsInt("CurrentStatus"), 1);
  EXPECT_EQ(bill->AsInt("Lsh"), 1);
  EXPECT_EQ(
      testing::CountRows(conn, "H_C_BillPayment", "Bill_ID", "24060100001"), 1);
}

}  // namespace
}  // namespace backoffice::checkout
