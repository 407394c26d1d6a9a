// The summary dialog through the built libqvCollect.so, as a cashier program
// calls it: CallDllOperate on a host that runs Qt (offscreen), the modal
// dialog driven by its widgets, the bill totalled by the collection core, a
// table of type 3 handed on to the checkout library of the program folder.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "backoffice/common/data/demo_database.h"
#include "backoffice/summary/collect_test_bills.h"
#include "platform/lib/call_dll_operate.h"
#include "platform/money/money_text.h"
#include "platform/ui/modal_dialog_testing.h"
#include "platform/ui/offscreen_app_testing.h"
#include "tests/build_tree.h"

namespace backoffice::summary {
namespace {

// The bill number the test bill is inserted under.
constexpr const char* kBill = "24010100001";

class CollectDialogLibraryTest : public ::testing::Test {
 protected:
  // One offscreen Qt application serves the whole suite, because the library's dialog needs one to
  // exist.
  static void SetUpTestSuite() { platform::ui::EnsureOffscreenApplication(); }
  void SetUp() override {
    ::setenv("QV_COMPUTER_NAME", "POS1", 1);
    db_ = common::testing::DemoDatabase::Make(platform::db::Backend::kSqlite);
    ::setenv("QV_TEST_BILL_PAY_CALLS", Calls().c_str(), 1);
    conn_.emplace(db_->Open());
    testing::TestLine fish;
    fish.Price = "38.5";
    testing::InsertBill(*conn_, {});
    testing::InsertLines(*conn_, kBill, {fish, {}});
    // The library is opened afresh for each test and closed in TearDown.
    library_ = dlopen(QV_COLLECT_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library_, nullptr) << dlerror();
    entry_ =
        reinterpret_cast<CallDllOperateFn>(dlsym(library_, "CallDllOperate"));
    ASSERT_NE(entry_, nullptr);
  }
  void TearDown() override {
    if (library_ != nullptr) dlclose(library_);
  }

  // Where the stand-in checkout records its calls: this test's own folder.
  std::filesystem::path Calls() const { return db_->dir() / "qvBillPay.calls"; }

  // Calls the entry while `step` drives the dialog; every message box is
  // read and closed.
  std::string Run(const std::string& params,
                  const std::function<void(QWidget&)>& step) {
    char* result = nullptr;
    // The step is called with the dialog named TFrm_Collect while the entry call runs. The text of
    // every message box is collected into messages_.
    platform::ui::RunWithModalSteps("TFrm_Collect", step, messages_, [&] {
      entry_(&result, 0, "", "", "", db_->connection_string().c_str(), "9999",
             "店长", 0, params.c_str());
    });
    // The library's answer is copied and then released with free. A null answer reads as "(none)".
    std::string answer = result == nullptr ? "(none)" : result;
    std::free(result);
    return answer;
  }

  // Clicks 确定 once it can be clicked.
  static bool ClickOk(QWidget& dialog) {
    return platform::ui::ClickWhenEnabled(
        dialog.findChild<QPushButton*>("btnOk"));
  }

  std::unique_ptr<common::testing::DemoDatabase> db_;
  std::optional<platform::db::Connection> conn_;
  void* library_ = nullptr;
  CallDllOperateFn entry_ = nullptr;
  std::vector<std::string> messages_;
};

TEST_F(CollectDialogLibraryTest, CashierTypesTheTableAndTotalsIt) {
  int stage = 0;
  // With "2;" no bill is given, so the cashier has to type the table. Stage 0 types it and presses
  // Enter. Stage 1 waits until the loaded bill's total is shown and OK can be clicked. After that
  // the step does nothing more.
  const std::string answer = Run("2;", [&](QWidget& dialog) {
    if (stage == 0) {
      auto* table = dialog.findChild<QLineEdit*>("edtTable");
      table->setFocus();
      table->setText("A001");
      // setText does not emit textEdited, so the test emits it itself, as a person's typing would.
      emit table->textEdited("A001");
      platform::ui::PressEnter(table);
      stage = 1;
    } else if (stage == 1) {
      if (dialog.findChild<QLineEdit*>("edtActualPay")->text() == "76.50" &&
          ClickOk(dialog)) {
        stage = 2;
      }
    }
  });
  EXPECT_EQ(answer, "0;");
  EXPECT_EQ(messages_, std::vector<std::string>{"A001 汇总完成!"});
  const auto header = conn_->QueryFirst(
      "SELECT * FROM H_C_BillInfo WHERE Bill_ID = ?", {std::string(kBill)});
  EXPECT_EQ(header->AsInt("IfBillChecked"), 1);
  EXPECT_EQ(platform::money::FormatMoney2(header->AsMoney("ActualPay")),
            "76.50");
  const auto history = conn_->Query(
      "SELECT * FROM H_C_CollectTimes WHERE Bill_ID = ?", {std::string(kBill)});
  ASSERT_EQ(history.size(), 1u);
  EXPECT_EQ(history[0].AsInt("CollectTimes"), 1);
  EXPECT_EQ(platform::money::FormatMoney2(history[0].AsMoney("CollectMoney")),
            "76.50");
  EXPECT_EQ(history[0].AsInt("DisCount"), 100);
  EXPECT_EQ(history[0].AsInt("CounterComputer_ID"), 1);
  // This table is not type 3, so the checkout must not be called.
  EXPECT_FALSE(std::filesystem::exists(Calls()));
}

// With Table_Type 3 the form shows no success message. It closes and then calls the checkout with
// "mode;bill;".
TEST_F(CollectDialogLibraryTest, TypeThreeTableIsHandedToTheCheckout) {
  conn_->Execute("UPDATE H_C_BillInfo SET Table_ID = 'K001', Table_Type = 3");
  bool clicked = false;
  const std::string answer =
      Run(std::string("1;") + kBill + ";", [&](QWidget& dialog) {
        if (!clicked) clicked = ClickOk(dialog);
      });
  EXPECT_EQ(answer, "0;");
  EXPECT_TRUE(messages_.empty());
  std::ifstream calls(Calls());
  const std::string recorded(std::istreambuf_iterator<char>(calls), {});
  EXPECT_EQ(recorded, std::string("1;") + kBill + ";\n");
}

}  // namespace
}  // namespace backoffice::summary
