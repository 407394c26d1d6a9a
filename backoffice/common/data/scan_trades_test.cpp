#include "backoffice/common/data/scan_trades.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <future>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "backoffice/common/data/database_start.h"
#include "backoffice/common/data/demo_database.h"
#include "backoffice/common/online/scan_release.h"
#include "platform/core/error.h"
#include "platform/db/statement_observer.h"
#include "platform/money/money_text.h"

namespace backoffice::common {
namespace {

using platform::db::Backend;
using platform::db::Connection;
using platform::db::DateTime;
using platform::db::MakeDateTime;
using platform::money::Money;
using testing::DemoDatabase;

// Holds the first statement that begins with `prefix`, on whichever
// connection runs it, until Let(): a transaction stopped between two of its
// statements, as another program meets it.
class HeldStatement {
 public:
  explicit HeldStatement(std::string prefix) : prefix_(std::move(prefix)) {
    platform::db::SetStatementObserver(
        [this](Backend, std::string_view sql, const platform::db::Params&) {
          if (!sql.starts_with(prefix_) || held_.exchange(true)) return;
          reached_.set_value();
          let_.get_future().wait();
        });
  }
  // Cleared once the held statement's connection and every other are done.
  ~HeldStatement() { platform::db::SetStatementObserver({}); }
  void WaitUntilReached() { reached_.get_future().wait(); }
  void Let() { let_.set_value(); }

 private:
  std::string prefix_;
  std::atomic<bool> held_ = false;
  std::promise<void> reached_;
  std::promise<void> let_;
};

// Returns once a connection of the database of `watcher` waits for a lock
// that another transaction holds, by the server's own word.
void UntilOneWaitsForALock(Connection& watcher) {
  while (watcher
             .QueryFirst("SELECT COUNT(*) FROM pg_stat_activity WHERE "
                         "wait_event_type = 'Lock' AND datname = "
                         "current_database()")
             ->AsInt(0) == 0) {
    std::this_thread::yield();
  }
}

class ScanTradesTest : public ::testing::TestWithParam<Backend> {
 protected:
  void SetUp() override {
    db_ = DemoDatabase::Make(GetParam(), /*seed=*/false);
    if (!db_) GTEST_SKIP() << "QV_TEST_PG is not set";
    conn_.emplace(db_->Open());
  }

  // A trade of `bill` opened and ended in `state`.
  void Ended(const char* bill, ScanTradeState state = ScanTradeState::kBooked) {
    ASSERT_TRUE(EndScanTrade(*conn_, Open(bill).Trade_No, state, ""));
  }

  ScanTrade Open(const char* bill, int counter = 1) {
    return OpenScanTrade(*conn_, bill, Money::FromYuan(30), sent_, counter);
  }
  // A scanned payment row of `bill` for the platform's trade `payid`.
  void InsertScanPayment(const char* bill, const char* payid) {
    conn_->Execute(
        "INSERT INTO H_C_BillPayment (Bill_ID, PayMode, PayAmount, "
        "PayModeParam, Remark, YF) VALUES (?, 4, 30, 30, ?, 1)",
        {bill, payid});
  }

  const DateTime sent_ = *MakeDateTime(2024, 6, 1, 12, 30, 5);
  std::unique_ptr<DemoDatabase> db_;
  std::optional<Connection> conn_;
};

TEST_P(ScanTradesTest, EachScanOfABillGetsANumberNoOtherTradeHad) {
  struct Case {
    const char* why;
    std::function<void()> before;
    const char* want;
    int index;
  };
  const Case cases[] = {
      {"the bill's first scan goes out under the bill number", [] {}, "B1", 1},
      {"the second under a number of its own", [this] { Ended("B1"); }, "B1-2",
       2},
      {"closed and booked trades count alike",
       [this] {
         Ended("B1", ScanTradeState::kClosed);
         Ended("B1");
       },
       "B1-3", 3},
      {"a scan booked before trades were recorded went out as the bill",
       [this] { InsertScanPayment("B1", "P0"); }, "B1-2", 2},
      {"a bill numbered like a later scan has its first scan already",
       [this] {
         Open("B1-2");
         Ended("B1");
       },
       "B1-3", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    conn_->Execute("DELETE FROM H_C_ScanTrade");
    conn_->Execute("DELETE FROM H_C_BillPayment");
    c.before();
    const ScanTrade trade = Open("B1", 2);
    EXPECT_EQ(trade.Trade_No, c.want);
    EXPECT_EQ(trade.Trade_Index, c.index);
    // Recorded open, as it left, before any answer.
    const std::optional<ScanTrade> open = FindOpenScanTrade(*conn_, "B1");
    ASSERT_TRUE(open);
    EXPECT_EQ(conn_
                  ->QueryFirst("SELECT COUNT(*) FROM H_C_ScanTrade WHERE "
                               "Trade_No = ? AND TradeState = 0 AND "
                               "PayAmount = 30 AND CounterComputer_ID = 2 AND "
                               "SentTime = ?",
                               {c.want, sent_})
                  ->AsInt(0),
              1);
  }
}

// While a charge's outcome is unknown no second charge of the bill is
// recorded, whichever counter asks: it could take the guest's money twice.
// An older checkout's record of "B1" goes in under its own number, the one
// the platform was sent; only the very same trade counts as stored already.
TEST_P(ScanTradesTest, AnOldRecordIsAdoptedUnlessAnotherTradeHoldsItsNumber) {
  ScanTrade old;
  old.Trade_No = "B1";
  old.Bill_ID = "B1";
  old.Trade_Index = 1;
  old.PayAmount = Money::FromYuan(30);
  old.SentTime = *MakeDateTime(2024, 6, 1, 8, 5, 0);
  old.PayID = "P-OLD";
  struct Case {
    const char* why;
    std::function<void(ScanTrade&)> stored;  // the row already there
    const char* record_payid;
    ScanAdoption want;
  };
  const Case cases[] = {
      {"number free", nullptr, "P-OLD", ScanAdoption::kAdopted},
      {"same trade", [](ScanTrade&) {}, "P-OLD", ScanAdoption::kAlreadyStored},
      {"same trade, payid learnt since the record", [](ScanTrade&) {}, "",
       ScanAdoption::kAlreadyStored},
      {"another payid", [](ScanTrade& t) { t.PayID = "P-NEW"; }, "P-OLD",
       ScanAdoption::kNumberTaken},
      {"another sending time",
       [](ScanTrade& t) { t.SentTime = *MakeDateTime(2024, 6, 1, 12, 0, 0); },
       "P-OLD", ScanAdoption::kNumberTaken},
      {"another amount",
       [](ScanTrade& t) { t.PayAmount = Money::FromYuan(31); }, "P-OLD",
       ScanAdoption::kNumberTaken},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    conn_->Execute("DELETE FROM H_C_ScanTrade");
    std::string kept = c.record_payid;
    if (c.stored) {
      ScanTrade stored = old;
      c.stored(stored);
      ASSERT_EQ(AdoptScanTrade(*conn_, stored), ScanAdoption::kAdopted);
      kept = stored.PayID;
    }
    ScanTrade record = old;
    record.PayID = c.record_payid;
    EXPECT_EQ(AdoptScanTrade(*conn_, record), c.want);
    // The row is never rewritten: a taken number keeps its own trade.
    const std::optional<ScanTrade> after = FindScanTrade(*conn_, "B1");
    ASSERT_TRUE(after);
    EXPECT_EQ(after->PayID, kept);
  }
  // A new scan of the bill took its first number before the old record came.
  conn_->Execute("DELETE FROM H_C_ScanTrade");
  const ScanTrade fresh = Open("B1");
  ASSERT_EQ(fresh.Trade_No, "B1");
  EXPECT_EQ(AdoptScanTrade(*conn_, old), ScanAdoption::kNumberTaken);
  EXPECT_EQ(FindScanTrade(*conn_, "B1")->SentTime, sent_);
}

TEST_P(ScanTradesTest, NoSecondTradeOfABillWhileOneIsOpen) {
  const ScanTrade first = Open("B1", 1);
  try {
    Open("B1", 2);
    ADD_FAILURE() << "a second trade was opened";
  } catch (const platform::core::Refusal& refusal) {
    EXPECT_EQ(refusal.what(), ScanTradeHoldText(first));
  }
  EXPECT_EQ(conn_->QueryFirst("SELECT COUNT(*) FROM H_C_ScanTrade")->AsInt(0),
            1);
  ASSERT_TRUE(
      EndScanTrade(*conn_, first.Trade_No, ScanTradeState::kClosed, ""));
  EXPECT_EQ(Open("B1", 2).Trade_No, "B1-2");
}

TEST_P(ScanTradesTest, ATradeEndsOnceAndItsPayIdIsBookedOnce) {
  const ScanTrade first = Open("B1");
  NoteScanTradePayID(*conn_, first.Trade_No, "P1");
  EXPECT_EQ(FindOpenScanTrade(*conn_, "B1")->PayID, "P1");
  EXPECT_FALSE(ScanPayIDBooked(*conn_, "B1", "P1", "B1-2"));  // only named
  ASSERT_TRUE(
      EndScanTrade(*conn_, first.Trade_No, ScanTradeState::kBooked, "P1"));
  // Another counter that asked too finds it ended.
  EXPECT_FALSE(
      EndScanTrade(*conn_, first.Trade_No, ScanTradeState::kClosed, ""));
  EXPECT_FALSE(FindOpenScanTrade(*conn_, "B1"));
  EXPECT_EQ(FindScanTrade(*conn_, first.Trade_No)->TradeState,
            ScanTradeState::kBooked);
  EXPECT_FALSE(FindScanTrade(*conn_, "B9"));

  const ScanTrade second = Open("B1");
  struct Case {
    const char* payid;
    const char* bill;
    const char* trade_no;
    bool booked;
  };
  const Case cases[] = {
      {"P1", "B1", "B1-2", true},   // the first trade's, for the second
      {"P1", "B2", "B2", true},     // ... whichever bill asks
      {"P1", "B1", "B1", false},    // its own
      {"P0", "B1", "B1-2", true},   // a payment row stored without a trade
      {"P0", "B2", "B2", false},    // ... of another bill
      {"P3", "B1", "B1-2", false},  // nobody's yet
      {"", "B1", "B1-2", false},
  };
  InsertScanPayment("B1", "P0");
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.payid) + " " + c.bill + " " + c.trade_no);
    EXPECT_EQ(ScanPayIDBooked(*conn_, c.bill, c.payid, c.trade_no), c.booked);
  }
  EXPECT_EQ(FindOpenScanTrade(*conn_, "B1")->Trade_No, second.Trade_No);
}

TEST_P(ScanTradesTest, AnOpenTradeRefusesTheSettlementOfItsBill) {
  EXPECT_NO_THROW(RefuseWhileScanTradeOpen(*conn_, "B1"));
  const ScanTrade trade = Open("B1");
  try {
    RefuseWhileScanTradeOpen(*conn_, "B1");
    ADD_FAILURE() << "not refused";
  } catch (const platform::core::Refusal& refusal) {
    EXPECT_STREQ(refusal.what(),
                 "扫码收款 30.00 (交易号 B1) 结果未知,"
                 "请在款台扫码支付页按停止等待确认后再结账.");
  }
  EXPECT_NO_THROW(RefuseWhileScanTradeOpen(*conn_, "B2"));
  ASSERT_TRUE(
      EndScanTrade(*conn_, trade.Trade_No, ScanTradeState::kClosed, ""));
  EXPECT_NO_THROW(RefuseWhileScanTradeOpen(*conn_, "B1"));
}

TEST_P(ScanTradesTest,
       OnlyAnOperatorWithTheRightReleasesAnOpenTradeWithAReason) {
  conn_->Execute(
      "INSERT INTO H_S_Privilege (OperateID, ModuleID, OperateType, Pr_A) "
      "VALUES ('9999', 'SMSF', 1, 1), ('0002', 'SMSF', 1, 0), "
      "('0003', 'ZK', 1, 1)");
  Open("B1");
  Ended("B2", ScanTradeState::kClosed);
  const DateTime now = *MakeDateTime(2024, 6, 1, 23, 0, 0);
  struct Case {
    const char* why;
    const char* trade;
    const char* who;
    std::string reason;
    const char* refusal;
  };
  const Case cases[] = {
      {"no reason", "B1", "9999", "", "请输入释放原因."},
      {"blanks", "B1", "9999", "  ", "请输入释放原因."},
      {"a tab", "B1", "9999", "\t", "请输入释放原因."},
      {"the full-width blank", "B1", "9999", "\u3000", "请输入释放原因."},
      {"blanks of other widths", "B1", "9999", "\u00a0\u2003\u200b\ufeff",
       "请输入释放原因."},
      {"control bytes", "B1", "9999", std::string("\x01\x7f\r\n\0", 5),
       "请输入释放原因."},
      {"a reason too long", "B1", "9999", std::string(201 * 3, 'x'),
       "释放原因不能超过 200 个字."},
      {"a right of 0", "B1", "0002", "无应答",
       "工号 0002 没有释放扫码收款的权限 (权限 SMSF)."},
      {"another module's right", "B1", "0003", "无应答",
       "工号 0003 没有释放扫码收款的权限 (权限 SMSF)."},
      {"an unknown trade", "B9", "9999", "无应答",
       "没有交易号为 B9 的扫码收款."},
      {"a trade ended already", "B2", "9999", "无应答",
       "扫码收款 B2 结果已确定,不需释放."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    try {
      (void)ReleaseScanTrade(*conn_, c.trade, c.who, c.reason, "POS1", now);
      ADD_FAILURE() << "released";
    } catch (const platform::core::Refusal& refusal) {
      EXPECT_STREQ(refusal.what(), c.refusal);
    }
  }
  EXPECT_TRUE(FindOpenScanTrade(*conn_, "B1").has_value());
  EXPECT_TRUE(ListScanReleases(*conn_).empty());
  EXPECT_FALSE(RecordLateScanPaid(*conn_, "B1", "P1", "T1", now));

  // A counter's computer name may be as long as a host name can be.
  const std::string place = "POS-" + std::string(60, 'k');
  const ScanRelease release =
      ReleaseScanTrade(*conn_, "B1", " 9999 ", " 平台无应答 ", place, now);
  EXPECT_EQ(release.ReleasedBy, "9999");
  EXPECT_EQ(release.Reason, "平台无应答");
  // The bill is free; the release is recorded once.
  EXPECT_NO_THROW(RefuseWhileScanTradeOpen(*conn_, "B1"));
  EXPECT_EQ(FindScanTrade(*conn_, "B1")->TradeState, ScanTradeState::kReleased);
  EXPECT_THROW(
      (void)ReleaseScanTrade(*conn_, "B1", "9999", "again", "POS1", now),
      platform::core::Refusal);
  // The platform's first late word is kept.
  EXPECT_TRUE(RecordLateScanPaid(*conn_, "B1", "P1", "T1", now));
  EXPECT_TRUE(RecordLateScanPaid(*conn_, "B1", "P2", "T2", now));
  const std::vector<ScanRelease> listed = ListScanReleases(*conn_);
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_TRUE(listed[0].LatePaid);
  EXPECT_EQ(listed[0].LatePayID, "P1");
  EXPECT_EQ(listed[0].ReleasePlace, place);
  EXPECT_EQ(platform::money::FormatMoney2(listed[0].PayAmount), "30.00");
  EXPECT_EQ(LateScanPaidText(listed[0]),
            "扫码收款 30.00 (交易号 B1) 已于 2024-06-01 23:00:00 由 9999 "
            "释放,平台现报已付款 (付款号 P1),未入账,请对照平台账单退款或补记.");
}

// A bill that no settlement takes any more (settled, merged into another,
// gone) is never opened at a counter again: the start step ends its open
// trade with a record, one with a kept "paid" as the guest's second
// payment, to refund. A bill still open, held or accepted keeps its trade.
TEST_P(ScanTradesTest, TheStartStepEndsTheTradesOfBillsNoCounterCanSettle) {
  struct Case {
    const char* bill;
    int status;  // -1: no such bill
    bool ended;
  };
  const Case cases[] = {
      {"B0", 0, false},    // open
      {"B1", 1, true},     // settled
      {"B2", 2, true},     // merged into another bill
      {"B10", 10, false},  // held by a counter
      {"B11", 11, false},  // accepted, still to be settled
      {"B9", -1, true},    // gone
  };
  for (const Case& c : cases) {
    if (c.status >= 0) {
      conn_->Execute(
          "INSERT INTO H_C_BillInfo (Bill_ID, Table_ID, CurrentStatus) "
          "VALUES (?, 'A001', ?)",
          {c.bill, c.status});
    }
    Open(c.bill);
  }
  ASSERT_TRUE(NoteScanTradePaid(*conn_, "B1", "P1",
                                R"({"status":1,"payid":"P1","trid":"T1"})"));
  const std::vector<std::string> notes = EndScanTradesOfSettledBills(*conn_);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bill);
    EXPECT_EQ(FindScanTrade(*conn_, c.bill)->TradeState,
              c.ended ? ScanTradeState::kReleased : ScanTradeState::kOpen);
    EXPECT_EQ(FindScanRelease(*conn_, c.bill).has_value(), c.ended);
  }
  ASSERT_EQ(notes.size(), 3u);
  const DateTime now = FindScanRelease(*conn_, "B1")->ReleaseTime;
  EXPECT_EQ(notes[0].substr(0, notes[0].find(" 处理后:")),
            "扫码收款 30.00 (交易号 B1) 结果未知时账单 B1 已另行结账 (" +
                platform::db::FormatDateTime(
                    std::chrono::floor<std::chrono::seconds>(now)) +
                " 由 启动步骤 结束),平台现报已付款 (付款号 P1),"
                "客户已重复付款,请对照平台账单退款.");
  EXPECT_TRUE(FindScanRelease(*conn_, "B1")->LatePaid);
}

// A release and a platform's late "paid" at the same moment, each on the
// other's row: the release records the "paid" whichever commits first.
// (SQLite's writers take the whole database in turn.)
TEST_P(ScanTradesTest, ALatePaidMeetingAReleaseIsRecordedWithIt) {
  if (GetParam() != Backend::kPostgresql) GTEST_SKIP() << "rows, not files";
  conn_->Execute(
      "INSERT INTO H_S_Privilege (OperateID, ModuleID, OperateType, Pr_A) "
      "VALUES ('9999', 'SMSF', 1, 1)");
  conn_->Execute(
      "INSERT INTO H_C_BillInfo (Bill_ID, Table_ID, CurrentStatus) VALUES "
      "('B1', 'A001', 0)");
  const DateTime now = *MakeDateTime(2024, 6, 1, 23, 0, 0);
  const nlohmann::json paid =
      nlohmann::json::parse(R"({"status":1,"payid":"P7","trid":"T7"})");
  Connection releasing = db_->Open();
  Connection watcher = db_->Open();
  struct Case {
    const char* why;
    const char* held;  // where the release stops
    bool paid_waits;   // the "paid" waits on the release's row lock
  };
  const Case cases[] = {
      {"the paid comes while the release commits",
       "INSERT INTO H_C_ScanRelease", true},
      {"the paid is kept between the release's read and its end",
       "UPDATE H_C_ScanTrade SET TradeState", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    conn_->Execute("DELETE FROM H_C_ScanTrade");
    conn_->Execute("DELETE FROM H_C_ScanRelease");
    Open("B1");
    {
      HeldStatement held(c.held);
      std::thread release([&] {
        (void)ReleaseScanTrade(releasing, "B1", "9999", "平台无应答", "POS2",
                               now);
      });
      held.WaitUntilReached();
      std::thread late([&] {
        StoreLateScanWord(*conn_, "B1", "", "cash_code_pay", paid, "POS1", now);
      });
      if (c.paid_waits) {
        UntilOneWaitsForALock(watcher);
      } else {
        late.join();
      }
      held.Let();
      release.join();
      if (late.joinable()) late.join();
    }
    const std::optional<ScanRelease> release = FindScanRelease(*conn_, "B1");
    ASSERT_TRUE(release);
    EXPECT_TRUE(release->LatePaid);
    EXPECT_EQ(release->LatePayID, "P7");
    EXPECT_EQ(release->LateTrid, "T7");
    EXPECT_EQ(release->ReleasedBy, "9999");
  }
}

// Two people mark one release at the same moment: the first mark stands and
// the second is refused, never written over it.
TEST_P(ScanTradesTest, TwoMarksAtOnceKeepTheFirst) {
  if (GetParam() != Backend::kPostgresql) GTEST_SKIP() << "rows, not files";
  conn_->Execute(
      "INSERT INTO H_S_Privilege (OperateID, ModuleID, OperateType, Pr_A) "
      "VALUES ('9999', 'SMSF', 1, 1), ('0002', 'SMSF', 1, 1)");
  const DateTime now = *MakeDateTime(2024, 6, 1, 23, 0, 0);
  Open("B1");
  (void)ReleaseScanTrade(*conn_, "B1", "9999", "平台无应答", "POS1", now);
  ASSERT_TRUE(RecordLateScanPaid(*conn_, "B1", "P1", "T1", now));
  Connection other = db_->Open();
  std::optional<std::string> refused;
  {
    HeldStatement held("UPDATE H_C_ScanRelease SET MarkedAs");
    std::thread second([&] {
      try {
        (void)MarkScanRelease(other, "B1", "booked", "0002", "已补记", now);
      } catch (const platform::core::Refusal& refusal) {
        refused = refusal.what();
      }
    });
    // The second has read the release unmarked; the first marks it now.
    held.WaitUntilReached();
    (void)MarkScanRelease(*conn_, "B1", "refunded", "9999", "已退款", now);
    held.Let();
    second.join();
  }
  const std::optional<ScanRelease> release = FindScanRelease(*conn_, "B1");
  ASSERT_TRUE(release);
  EXPECT_EQ(release->MarkedAs, "refunded");
  EXPECT_EQ(release->MarkedBy, "9999");
  EXPECT_EQ(refused, "扫码收款 B1 已于 2024-06-01 23:00:00 由 9999 处理过.");
}

INSTANTIATE_TEST_SUITE_P(Backends, ScanTradesTest,
                         ::testing::Values(Backend::kSqlite,
                                           Backend::kPostgresql),
                         [](const auto& info) {
                           return testing::BackendName(info.param);
                         });

}  // namespace
}  // namespace backoffice::common
