#include "backoffice/common/data/bill_state.h"

#include <gtest/gtest.h>

#include <thread>

#include "backoffice/common/data/demo_database.h"
#include "platform/db/transaction.h"

namespace backoffice::common {
namespace {

using platform::db::Backend;
using platform::db::Connection;
using platform::db::DateTime;
using platform::db::MakeDateTime;
using testing::DemoDatabase;

constexpr const char* kBill = "24010500001";
constexpr const char* kGuid = "{11111111-2222-3333-4444-555555555555}";

// Two counters working on the same bill, each through its own connection.
class BillStateTest : public ::testing::TestWithParam<Backend> {
 protected:
  void SetUp() override {
    db_ = DemoDatabase::Make(GetParam(), /*seed=*/false);
    if (!db_) GTEST_SKIP() << "QV_TEST_PG is not set";
    counter1_.emplace(db_->Open());
    counter2_.emplace(db_->Open());
    counter1_->Execute(
        "INSERT INTO H_C_BillInfo (Bill_ID, Table_ID, CurrentStatus, "
        "PayingCounterID, Bill_Guidcode) VALUES (?, 'A001', 0, 0, ?)",
        {kBill, kGuid});
  }

  BillHold Read() { return *ReadBillHold(*counter1_, kBill); }
  void SetState(int status, int counter) {
    counter1_->Execute(
        "UPDATE H_C_BillInfo SET CurrentStatus = ?, PayingCounterID = ? "
        "WHERE Bill_ID = ?",
        {status, counter, kBill});
  }

  const DateTime time_ = *MakeDateTime(2024, 1, 5, 12, 30, 0);
  std::unique_ptr<DemoDatabase> db_;
  std::optional<Connection> counter1_;
  std::optional<Connection> counter2_;
};

TEST_P(BillStateTest, OnlyOneCounterTakesAnOpenBill) {
  const BillHold seen1 = *ReadBillHold(*counter1_, kBill);
  const BillHold seen2 = *ReadBillHold(*counter2_, kBill);
  EXPECT_TRUE(TakeBillHold(*counter1_, kBill, 1, time_, seen1));
  // The second counter saw the bill open too, but it is taken now.
  EXPECT_FALSE(TakeBillHold(*counter2_, kBill, 2, time_, seen2));
  const BillHold now = Read();
  EXPECT_EQ(now.CurrentStatus, 10);
  EXPECT_EQ(now.PayingCounterID, 1);
  EXPECT_TRUE(now.held_by_other(2));
  EXPECT_FALSE(now.held_by_other(1));
  EXPECT_EQ(platform::db::FormatDateTime(
                counter1_
                    ->QueryFirst("SELECT PayingTime FROM "
                                 "H_C_BillInfo WHERE Bill_ID=?",
                                 {kBill})
                    ->AsDateTime(0)),
            "2024-01-05 12:30:00");
  EXPECT_FALSE(ReadBillHold(*counter1_, "24010599999").has_value());
}

TEST_P(BillStateTest, TakeOverNeedsTheHolderThatWasAskedAbout) {
  SetState(10, 3);
  const BillHold seen = *ReadBillHold(*counter2_, kBill);
  EXPECT_TRUE(seen.held_by_other(5));
  // Before the cashier at counter 5 says Yes, counter 4 takes the bill over.
  ASSERT_TRUE(TakeBillHold(*counter1_, kBill, 4, time_,
                           *ReadBillHold(*counter1_, kBill)));
  EXPECT_FALSE(TakeBillHold(*counter2_, kBill, 5, time_, seen));
  EXPECT_EQ(Read().PayingCounterID, 4);
  // A fresh look and a Yes take it from counter 4.
  EXPECT_TRUE(TakeBillHold(*counter2_, kBill, 5, time_, Read()));
  EXPECT_EQ(Read().PayingCounterID, 5);
  // A counter that holds the bill takes it again without a question.
  EXPECT_TRUE(TakeBillHold(*counter2_, kBill, 5, time_, Read()));
  // A settled bill is never taken.
  SetState(1, 5);
  EXPECT_FALSE(TakeBillHold(*counter1_, kBill, 1, time_, Read()));
  EXPECT_EQ(Read().CurrentStatus, 1);
}

TEST_P(BillStateTest, HandheldRequestIsAHoldOfItsOwn) {
  SetState(10, kHandheldRequestCounter);
  const BillHold seen = Read();
  EXPECT_TRUE(seen.held_by_handheld());
  EXPECT_TRUE(seen.held_by_other(1));
  // Releasing is for the holder only: counter 1 cannot free the request.
  EXPECT_FALSE(ReleaseBillHold(*counter1_, kBill, 1));
  EXPECT_TRUE(TakeBillHold(*counter1_, kBill, 1, time_, seen));
  EXPECT_FALSE(Read().held_by_handheld());
}

TEST_P(BillStateTest, ReleaseLeavesBillsOfOtherHoldersAlone) {
  ASSERT_TRUE(TakeBillHold(*counter1_, kBill, 1, time_, Read()));
  // Counter 2 takes the bill over after its question; counter 1's dialog
  // then closes and must not open the bill under counter 2's hands.
  ASSERT_TRUE(TakeBillHold(*counter2_, kBill, 2, time_, Read()));
  EXPECT_FALSE(ReleaseBillHold(*counter1_, kBill, 1));
  EXPECT_EQ(Read().CurrentStatus, 10);
  EXPECT_EQ(Read().PayingCounterID, 2);
  EXPECT_TRUE(ReleaseBillHold(*counter2_, kBill, 2));
  EXPECT_EQ(Read().CurrentStatus, 0);
  // An open or settled bill has no hold to release.
  EXPECT_FALSE(ReleaseBillHold(*counter2_, kBill, 2));
  SetState(1, 2);
  EXPECT_FALSE(ReleaseBillHold(*counter2_, kBill, 2));
  EXPECT_EQ(Read().CurrentStatus, 1);
}

TEST_P(BillStateTest, GuidSwapFailsForTheSecondWriter) {
  const std::string read1 = Read().Bill_Guidcode;
  const std::string read2 = ReadBillHold(*counter2_, kBill)->Bill_Guidcode;
  const auto renewed = RenewBillGuid(*counter1_, kBill, read1);
  ASSERT_TRUE(renewed.has_value());
  EXPECT_NE(*renewed, kGuid);
  EXPECT_EQ(Read().Bill_Guidcode, *renewed);
  // The second counter read the bill before the change: refused.
  EXPECT_FALSE(RenewBillGuid(*counter2_, kBill, read2).has_value());
  EXPECT_FALSE(SwapBillGuid(*counter2_, kBill, read2, "{X}"));
  EXPECT_EQ(Read().Bill_Guidcode, *renewed);
}

TEST_P(BillStateTest, GuidSwapOfABillWithoutGuidComparesAsEmpty) {
  counter1_->Execute("UPDATE H_C_BillInfo SET Bill_Guidcode = NULL");
  EXPECT_FALSE(SwapBillGuid(*counter1_, kBill, kGuid, "{A}"));
  EXPECT_TRUE(SwapBillGuid(*counter1_, kBill, "", "{A}"));
  EXPECT_EQ(Read().Bill_Guidcode, "{A}");
}

TEST_P(BillStateTest, ConcurrentSettlementsOnlyOneWins) {
  // Counter 1 settles inside its transaction; counter 2, which read the same
  // GUID, tries at the same time and waits for the first to finish.
  platform::db::Transaction tx(*counter1_);
  ASSERT_TRUE(SwapBillGuid(*counter1_, kBill, kGuid, "{FIRST}"));
  bool second_won = true;
  std::thread second([&] {
    platform::db::Transaction tx2(*counter2_);
    second_won = SwapBillGuid(*counter2_, kBill, kGuid, "{SECOND}");
    tx2.Commit();
  });
  tx.Commit();
  second.join();
  EXPECT_FALSE(second_won);
  EXPECT_EQ(Read().Bill_Guidcode, "{FIRST}");
}

INSTANTIATE_TEST_SUITE_P(Backends, BillStateTest,
                         ::testing::Values(Backend::kSqlite,
                                           Backend::kPostgresql),
                         [](const auto& info) {
                           return testing::BackendName(info.param);
                         });

}  // namespace
}  // namespace backoffice::common
