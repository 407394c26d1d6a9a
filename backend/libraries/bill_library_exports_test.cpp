#include "backend/libraries/bill_library_exports.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "backend/commands/back_end_fixture.h"
#include "backend/commands/checkout_commands.h"
#include "platform/text/cp936.h"

namespace backend {
namespace {

using testing::BackEndFixture;
using Lines = std::vector<std::string>;

GateLines Handle(void (*handler)(CheckoutServices&, const GateCall&,
                                 GateLines&),
                 CheckoutServices& services, const gate::GateRequest& request) {
  GateLines lines = request.lines();
  const GateCall call{GateCode(lines), GateHeader(lines)};
  handler(services, call, lines);
  return lines;
}

// The one test of this program: the libraries read their hand-over files
// from the program's folder, which two tests at once would share.
TEST(LinkedBillLibrariesTest, TotalsAndSettlesThroughTheLinkedExports) {
  ::setenv("QV_COMPUTER_NAME", "POS1", 1);  // the demo's counter 1
  auto f = BackEndFixture::Make(platform::db::Backend::kSqlite);
  ASSERT_EQ(BackEndFixture::Text(f->Login("1", "0001", "1234"))[1],
            "1 登录成功");
  ASSERT_EQ(BackEndFixture::Text(f->OpenTable("1", "A001", 2, "0001"))[1],
            "开台成功!");
  ASSERT_EQ(BackEndFixture::Text(f->Send(testing::OrderRequest(
                "1", "A001", "12:00:00", {testing::Dish("02101")})))[1],
            "点菜成功!");

  LinkedBillLibraries libraries;
  CheckoutServices services{f->services(), libraries};
  const Lines total = BackEndFixture::Text(Handle(
      DoSummarizeBill, services, testing::DeskRequest("ZDYJ", "1", "A001")));
  ASSERT_GE(total.size(), 2u);
  EXPECT_EQ(total[1], "人数2 共1道菜,合计38.00,应收38.00");

  // The checkout library's print is not there yet; its text comes back.
  EXPECT_EQ(
      BackEndFixture::Text(Handle(DoPrintCheckoutBill, services,
                                  testing::DeskRequest("DJZD", "1", "A001"))),
      (Lines{"DJZD 1", "打结账单错误,结帐单打印暂不可用.！"}));

  EXPECT_EQ(
      BackEndFixture::Text(Handle(
          DoCheckoutPay, services,
          testing::CheckoutPayRequest("1", "A001", "38", {{"AliPay", "38"}}))),
      (Lines{"ZFJZ 1", "结账成功！"}));
  const auto bill = f->Open().QueryFirst(
      "SELECT CurrentStatus, Lsh FROM H_C_BillInfo WHERE Table_ID = 'A001'");
  EXPECT_EQ(bill->AsInt("CurrentStatus"), 1);
  EXPECT_EQ(bill->AsInt("Lsh"), 1);

  for (const char* name : {"Collect.ini", "PayBill.ini"}) {
    std::filesystem::remove(libraries.app_dir() / "OptFile" / name);
  }
}

}  // namespace
}  // namespace backend
