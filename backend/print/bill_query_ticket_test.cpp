/*
 * Runs DKYD against each database backend through a fixture that logs handset 1 on and opens A001
 * for four guests. Printing is routed so that one printer writes into the fixture's print folder
 * and every other name is refused. The kitchen ticket that an order produces is cleared before
 * each check. The tests compare the answer lines and, decoded from GBK line by line, the whole
 * job.
 */
#include "backend/print/bill_query_ticket.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "backend/commands/back_end_fixture.h"
#include "backend/service/server_time.h"
#include "platform/print/printer_map.h"
#include "platform/text/cp936.h"

namespace backend {
namespace {

using platform::db::Backend;
using testing::BackEndFixture;
using testing::DeskRequest;
using testing::Dish;
using testing::OrderRequest;
using Lines = std::vector<std::string>;

std::string B(int count) { return std::string(count, ' '); }

// The lines of a print job, as UTF-8 (the job ends with CR LF).
Lines JobLines(const std::string& job) {
  Lines lines;
  // Splits at each CR LF; since every line of a job ends in one, nothing is left over at the end.
  std::size_t start = 0;
  while (start < job.size()) {
    const std::size_t end = job.find("\r\n", start);
    lines.push_back(platform::text::FromGbk(
        platform::text::GbkText(job.substr(start, end - start))));
    start = end + 2;
  }
  return lines;
}

class DoPrintBillQueryTest : public ::testing::TestWithParam<Backend> {
 protected:
  void SetUp() override {
    f_ = BackEndFixture::Make(GetParam());
    if (!f_) GTEST_SKIP() << "QV_TEST_PG is not set";
    ASSERT_EQ(BackEndFixture::Text(f_->Login("1", "0001", "1234"))[1],
              "1 登录成功");
    ASSERT_EQ(BackEndFixture::Text(f_->OpenTable("1", "A001", 4, "0001"))[1],
              "开台成功!");
  }

  // Only `printer` prints (into the fixture's print folder).
  void PrintOnlyOn(const std::string& printer) {
    platform::print::PrinterMap map;
    platform::print::PrintSink folder;
    folder.kind = platform::print::SinkKind::kFolder;
    // ClearPrints empties this same folder.
    folder.target = (f_->dir() / "prints").string();
    map.Set(printer, folder);
    // Every other printer name is refused, so a job sent there counts as not printed.
    map.SetRefused("*", "not this one");
    f_->SetPrinterMap(std::move(map));
  }
  void ClearPrints() {
    for (const auto& job :
         std::filesystem::directory_iterator(f_->dir() / "prints")) {
      std::filesystem::remove(job.path());
    }
  }
  Lines Print(const std::string& desk = "A001") {
    return BackEndFixture::Text(f_->Send(DeskRequest("DKYD", "1", desk)));
  }

  std::unique_ptr<BackEndFixture> f_;
};

TEST_P(DoPrintBillQueryTest, PrintsTheBillOnTheLocalCounter) {
  ASSERT_EQ(BackEndFixture::Text(
                f_->Send(OrderRequest("1", "A001", "12:00:00",
                                      {Dish("02101").Qty("2"), Dish("01101"),
                                       Dish("04101").Unit("瓶")})))[1],
            "点菜成功!");
  // The beer becomes free, so its line shows 赠送 and its price stays out of the total.
  f_->Open().Execute(
      "UPDATE H_C_BillDetail SET Dish_Statue_Free = 1 WHERE Dish_ID = "
      "'04101'");
  const std::string bill_id =
      f_->Open().QueryFirst("SELECT Bill_ID FROM H_C_BillInfo")->AsText(0);
  // A fixed server time makes the ticket's time line predictable.
  f_->server_time().Set(std::chrono::sys_days(std::chrono::year_month_day(
                            std::chrono::year(2024), std::chrono::month(6),
                            std::chrono::day(1))) +
                        std::chrono::hours(19) + std::chrono::minutes(5));
  // Only PXQT prints, so the success answer shows the job went there.
  PrintOnlyOn("PXQT");
  ClearPrints();  // the kitchen's ticket of the order
  EXPECT_EQ(Print(), (Lines{"DKYD 1", "打印账单成功！"}));
  const auto jobs = f_->PrintJobs();
  ASSERT_EQ(jobs.size(), 1u);
  const std::string rule(42, '-');  // the 80 mm printer: 42 and 21 wide
  // The widths follow TicketText at n 42 and w 21: the title gets (21-8-6)/2 = 3 blanks, the table
  // (21-4)/2 = 8, each 8-byte name 42-8-24 = 10, and the total 21-5-8 = 8.
  EXPECT_EQ(
      JobLines(jobs[0]),
      (Lines{
          "\x1b@\x1b!\x30" + B(3) + "千味小馆查菜单",
          B(8) + "A001",
          "\x1b@ ",
          "\x1b@单号:" + bill_id + B(10) + "时间:06-01 19:05",
          rule,
          "人数:4 服务员:张三 操作员:张三",
          rule,
          "菜式名称" + B(10) + B(4) + "单价" + B(3) + "数量" + B(5) + "小计",
          "宫保鸡丁" + B(10) + B(6) + "38" + B(6) + "2" + B(4) + "76.00",
          "拍黄瓜" + B(12) + B(4) + "12.5" + B(6) + "1" + B(4) + "12.50",
          // A free line names its gift and adds nothing.
          "青岛啤酒" + B(10) + B(7) + "8" + B(6) + "1" + B(5) + "赠送",
          rule,
          "\x1b!\x20" + B(8) + "消费金额:88.50",
          "\x1b@" + rule,
          "订餐电话:0571-88886666",
          "",
          " ",
          " ",
          " ",
          " ",
          "\x1dV\x42\x10",
      }));
}

TEST_P(DoPrintBillQueryTest, ATablesHandsetPortPrintsWhateverTheCounters) {
  ASSERT_EQ(BackEndFixture::Text(f_->Send(
                OrderRequest("1", "A001", "12:00:00", {Dish("02101")})))[1],
            "点菜成功!");
  // The table names its own printer and counter 2.
  f_->Open().Execute(
      "UPDATE H_B_Table SET HandsetPort = 'KITCHEN2', HsPrintKtBillCmpt = 2 "
      "WHERE Table_ID = 'A001'");
  // Only KITCHEN2 prints, so the success proves the table's port won over the counters.
  PrintOnlyOn("KITCHEN2");
  ClearPrints();  // the kitchen's ticket of the order
  EXPECT_EQ(Print(), (Lines{"DKYD 1", "打印账单成功！"}));
  EXPECT_EQ(f_->PrintJobs().size(), 1u);

  // Without it, the table's counter 2 prints, on its share.
  f_->Open().Execute("UPDATE H_B_Table SET HandsetPort = ''");
  // Counter 2 resolves to a share the map refuses, so both the answer and the request log report
  // it as not connected.
  EXPECT_EQ(Print(), (Lines{"DKYD 1", "\\\\127.0.0.2\\PXQT 打印机未连接."}));
  EXPECT_NE(f_->request_log().text().find("\\\\127.0.0.2\\PXQT 打印机未连接."),
            std::string::npos);
}

TEST_P(DoPrintBillQueryTest, RefusesWithoutPrinting) {
  // A001 is open but has no order yet; A002 was never opened.
  EXPECT_EQ(Print(), (Lines{"DKYD 1", "A001 未点单."}));
  EXPECT_EQ(Print("A002"), (Lines{"DKYD 1", "A002 未开台,请开台后操作."}));
  ASSERT_EQ(BackEndFixture::Text(f_->Send(
                OrderRequest("1", "A001", "12:00:00", {Dish("02101")})))[1],
            "点菜成功!");
  // The handset's counter is no counter, and the table names none.
  f_->hand_sets().Reset({{"1", "1", "0001", "0"}});
  ClearPrints();  // the kitchen's ticket of the order
  // The refusal comes before any job, so the folder stays empty.
  EXPECT_EQ(Print(), (Lines{"DKYD 1", "0 手持隶属款台错误."}));
  EXPECT_TRUE(f_->PrintJobs().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Backends, DoPrintBillQueryTest,
    ::testing::Values(Backend::kSqlite, Backend::kPostgresql),
    [](const auto& info) {
      // Each instance is named after its backend.
      return std::string(backoffice::common::testing::BackendName(info.param));
    });

}  // namespace
}  // namespace backend
