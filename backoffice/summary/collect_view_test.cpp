// The summary dialog's view offscreen over its model on the demo restaurant:
// what the cashier sees of a bill in the touch layout.
#include "backoffice/summary/collect_view.h"

#include <gtest/gtest.h>

#include <QStringList>
#include <QTableWidget>
#include <memory>
#include <utility>
#include <vector>

#include "backoffice/common/data/demo_database.h"
#include "backoffice/common/host/companions_fake.h"
#include "backoffice/summary/collect_form.h"
#include "backoffice/summary/collect_test_bills.h"
#include "platform/prompt/prompts_fake.h"
#include "platform/ui/offscreen_app_testing.h"

namespace backoffice::summary {
namespace {

using platform::ui::FindChild;
using platform::ui::ShowDrawn;
using platform::ui::ShowsEveryColumn;

// Fills the lines and the history grids in the touch layout at 800 px, then widens the window and
// checks the column titles.
TEST(CollectViewTest, TheTouchLayoutShowsEveryColumnOfTheLinesAndTheHistory) {
  platform::ui::EnsureOffscreenApplication();
  const auto db =
      common::testing::DemoDatabase::Make(platform::db::Backend::kSqlite);
  common::ModuleSettings settings;
  settings.AppDir = db->dir();
  settings.LocalComputer = "POS1";
  settings.CashierID = "9999";  // no discount limits
  platform::prompt::FakePrompts prompts;
  common::TDm dm(settings, db->Open(), prompts);
  common::testing::ScriptedCompanions companions;
  {
    platform::db::Connection conn = db->Open();
    const testing::TestBill bill;
    testing::InsertBill(conn, bill);
    // One line built from defaults and one with a long dish name, to test whether the name column
    // fits.
    testing::InsertLines(conn, bill.Bill_ID,
                         {{},
                          {.Dish_ID = "02201",
                           .Dish_Name = "清蒸鲈鱼配时令鲜蔬",
                           .Amount = "12",
                           .Price = "1268"}});
  }
  // Each call builds a fresh form on the same database, with no card reader and no printer, opened
  // in the given mode.
  const auto open = [&](int mode) {
    auto form =
        std::make_unique<TFrm_Collect>(CollectServices{.dm = dm,
                                                       .companions = companions,
                                                       .rf_reader = nullptr,
                                                       .print = nullptr});
    form->CreateForBill(testing::TestBill().Bill_ID, mode);
    return form;
  };
  {  // totalled once at 90 %, so that the history has a row
    const auto form = open(2);
    form->edtDiscountRateChange("90");
    form->edtServiceRateExit();
    // The form is gone after this scope, but the summary it wrote stays in the database for the
    // next open.
    form->btnOkClick();
  }
  const auto form = open(1);
  {
    CollectView view(*form);
    ShowDrawn(view, 800, 800);
    // The first list holds columns that must show in full. The second holds the name column,
    // checked apart.
    EXPECT_TRUE(ShowsEveryColumn(view, "bsSkinDBGrid2",
                                 {1, 3, 5, 6},  // 编码, 数量, 单价, 金额
                                 {2}));         // 名称
    EXPECT_TRUE(ShowsEveryColumn(view, "dbGrdCollect",
                                 {2, 4, 5}));  // 汇总金额, 折扣金额, 款台
    auto* lines = FindChild<QTableWidget>(view, "bsSkinDBGrid2");
    ASSERT_NE(lines, nullptr);
    // Given the room, every title stands on one line again.
    ASSERT_EQ(lines->horizontalHeaderItem(9)->text().toStdString(), "包\n桌");
    view.resize(1600, 800);
    QApplication::processEvents();
    QStringList titles;
    for (int column = 0; column < lines->columnCount(); ++column) {
      titles << lines->horizontalHeaderItem(column)->text();
    }
    EXPECT_EQ(titles.join(' ').toStdString(),
              "序号 编码 名称 数量 单位 单价 金额 打折 赠送 包桌 外带");
  }
  // Closed after the view is destroyed at the end of the scope above.
  form->FormClose();
}

}  // namespace
}  // namespace backoffice::summary
