// Handsets working at once on PostgreSQL: each thread has its own services
// (as each back-end process would) over one database.
#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "backend/commands/back_end_fixture.h"
#include "backend/service/hand_set_list.h"
#include "backend/commands/login_commands.h"
#include "backend/commands/order_dishes.h"
#include "backend/service/request_log.h"
#include "backend/service/run_list.h"
#include "backend/service/server_data.h"
#include "backend/service/server_time.h"
#include "backoffice/common/data/demo_database.h"
#include "platform/print/raw_printer.h"
#include "platform/text/cp936.h"

namespace backend {
namespace {

using platform::db::Backend;

// One back-end's services with handsets 1-4 logged on as 0001.
class Station {
 public:
  // Builds one back-end's services over the shared database, then records handsets 1 to 4 as
  // logged on as 0001, so the handlers' logon checks pass without a login call.
  explicit Station(const std::string& connection_string) {
    settings_.ConnString = connection_string;
    data_.computer_name = "POS1";
    InitServerData("/tmp",
                   StartUp{settings_, run_list_, hand_sets_, server_time_, {}},
                   data_);
    for (int n = 1; n <= 4; ++n) {
      hand_sets_.RecordLogin(n, std::to_string(n), "0001");
    }
  }

  std::string Send(const gate::GateRequest& request,
                   void (*handler)(HandlerServices&, const GateCall&,
                                   GateLines&)) {
    GateLines lines = request.lines();
    const GateCall call{GateCode(lines), GateHeader(lines)};
    handler(services_, call, lines);
    return lines.size() < 2 ? "" : platform::text::FromGbk(lines[1]);
  }

 private:
  HandSetSettings settings_;
  ServerData data_;
  HandSetList hand_sets_;
  RunList run_list_{platform::core::SystemClock::Instance()};
  RequestLog request_log_;
  ServerTime server_time_;
  platform::print::RawPrinter printer_{platform::print::PrinterMap()};
  // Declared last, so every member it is given is already constructed when it is.
  HandlerServices services_{data_,        hand_sets_,   run_list_,
                            request_log_, server_time_, printer_};
};

// Six tables are each opened at once by three threads with separate stations; all must be told the
// open succeeded, yet each table must end with one bill and every bill number must differ.
TEST(HandlerConcurrencyTest, TwoHandsetsOpeningOneTableMakeOneBill) {
  const auto db =
      backoffice::common::testing::DemoDatabase::Make(Backend::kPostgresql);
  if (!db) GTEST_SKIP() << "QV_TEST_PG is not set";
  const char* tables[] = {"A001", "A002", "A003", "A012", "B001", "B002"};
  for (const char* table : tables) {
    // Each thread writes only its own slot, and the answers are read only after every join, so no
    // lock is needed.
    std::vector<std::string> answers(3);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < answers.size(); ++i) {
      // `i` is captured by value so each thread keeps its own index, which is also its handset
      // number, 1 to 3.
      threads.emplace_back([&, i] {
        Station station(db->connection_string());
        answers[i] = station.Send(
            testing::OpenTableRequest(std::to_string(i + 1), table, 2, "0001"),
            DoOpenTable);
      });
    }
    for (auto& thread : threads) thread.join();
    for (const std::string& answer : answers) EXPECT_EQ(answer, "开台成功!");
  }
  auto conn = db->Open();
  std::set<std::string> numbers;
  for (const char* table : tables) {
    SCOPED_TRACE(table);
    const auto bills = conn.Query(
        "SELECT Bill_ID FROM H_C_BillInfo WHERE Table_ID = ?", {table});
    // Three successful openings of one table must still leave exactly one bill.
    ASSERT_EQ(bills.size(), 1u);
    numbers.insert(bills[0].AsText("Bill_ID"));
  }
  // A set of six numbers means no two tables were given the same bill number by the simultaneous
  // openings.
  EXPECT_EQ(numbers.size(), std::size(tables));
}

TEST(HandlerConcurrencyTest, OrdersAtOnceOnOneBillAreAllBookedInOrder) {
  const auto db =
      backoffice::common::testing::DemoDatabase::Make(Backend::kPostgresql);
  if (!db) GTEST_SKIP() << "QV_TEST_PG is not set";
  Station opener(db->connection_string());
  ASSERT_EQ(opener.Send(testing::OpenTableRequest("1", "A001", 4, "0001"),
                        DoOpenTable),
            "开台成功!");
  constexpr int kOrders = 4;
  constexpr int kLinesEach = 3;
  std::vector<std::string> answers(kOrders);
  std::vector<std::thread> threads;
  for (int i = 0; i < kOrders; ++i) {
    threads.emplace_back([&, i] {
      Station station(db->connection_string());
      std::vector<testing::DishSpec> dishes;
      for (int j = 0; j < kLinesEach; ++j) {
        dishes.push_back(testing::Dish("02103"));  // one fish each line
      }
      // Each order gets its own handset and order time, 15:00:00 to 15:03:00.
      answers[i] = station.Send(
          testing::OrderRequest(std::to_string(i + 1), "A001",
                                "15:0" + std::to_string(i) + ":00", dishes),
          DoOrderDishes);
    });
  }
  for (auto& thread : threads) thread.join();
  // Five fish were left: one order of three is booked whole; each other
  // order takes the two left, finds none for its third line and books
  // nothing.
  int booked = 0;
  for (const std::string& answer : answers) {
    if (answer == "点菜成功!") {
      ++booked;
    } else {
      EXPECT_EQ(answer, "菜品 02103 水煮鱼 已估清.");
    }
  }
  EXPECT_EQ(booked, 1);
  auto conn = db->Open();
  const auto lines = conn.Query(
      "SELECT Dish_OrderID FROM H_C_BillDetail ORDER BY Dish_OrderID");
  // Three rows in all: the refused orders booked none of their lines, not even those the stock
  // could have covered.
  ASSERT_EQ(lines.size(), static_cast<std::size_t>(kLinesEach));
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // The booked lines are numbered 1, 2, 3 with no gap left by the refused orders.
    EXPECT_EQ(lines[i].AsInt("Dish_OrderID"), static_cast<int>(i) + 1);
  }
  // Five were left and three were booked: 5 − 3 = 2 remain.
  EXPECT_EQ(conn.QueryFirst("SELECT LackAmount FROM H_C_DishLack WHERE "
                            "Dish_ID = '02103'")
                ->AsMoney("LackAmount"),
            platform::money::Money::FromYuan(2));
  // Only the one booked order counts toward the bill: 3 fish at 68 each gives 204.
  EXPECT_EQ(conn.QueryFirst("SELECT TotalMealMoney, DishCount FROM "
                            "H_C_BillInfo WHERE Table_ID = 'A001'")
                ->AsMoney("TotalMealMoney"),
            platform::money::Money::FromYuan(3 * 68));
}

}  // namespace
}  // namespace backend
