// A handheld's requests as the gateway's engine writes them, through the
// real back-end's handlers on the demo restaurant (SQLite; PostgreSQL when
// QV_TEST_PG is set): a request sent again is answered as booked and changes
// nothing wherever the table went meanwhile, and a new request is never
// taken for an earlier one. Each row is a first sending, what happens
// between, and a second sending; it is judged on the rows of the bill tables
// and the kitchen tickets stored.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "backend/commands/back_end_fixture.h"
#include "backend/gate/request_identity.h"
#include "backoffice/common/data/database_start.h"
#include "backoffice/common/data/demo_database.h"
#include "gate/gate_layout.h"
#include "gate/gate_lines.h"
#include "gate/request_key.h"
#include "gateway/data/fixed_clock_fake.h"
#include "gateway/data/menu_list.h"
#include "gateway/data/mobile_mgr.h"
#include "gateway/data/table_file_fake.h"
#include "gateway/protocol/pda_client.h"
#include "platform/core/mutex.h"
#include "platform/db/db_error.h"
#include "platform/files/app_dir.h"
#include "platform/text/cp936.h"
#include "tools/handheld_reply.h"
#include "tools/handheld_requests.h"

namespace backend {
namespace {

using platform::db::Backend;
using testing::BackEndFixture;
using testing::Dish;

// What the bill tables hold, all bills of the demo restaurant together.
struct Tally {
  int lines = 0;       // H_C_BillDetail rows
  int amount = 0;      // their whole Dish_Amount
  int cancels = 0;     // H_C_CancelDishDetail rows
  int free_lines = 0;  // lines given away
  int settled = 0;     // bills settled
  int payments = 0;    // H_C_BillPayment rows
  int tickets = 0;     // kitchen tickets stored (H_C_KitchenTicketJob)
  int hurries = 0;     // the lines' HurryDishTimes, all together
  int moved = 0;       // open bills at A003, where a table change moves one
  bool operator==(const Tally&) const = default;
  Tally operator+(const Tally& o) const {
    return {
        lines + o.lines,           amount + o.amount,   cancels + o.cancels,
        free_lines + o.free_lines, settled + o.settled, payments + o.payments,
        tickets + o.tickets,       hurries + o.hurries, moved + o.moved};
  }
  Tally operator-(const Tally& o) const {
    return {
        lines - o.lines,           amount - o.amount,   cancels - o.cancels,
        free_lines - o.free_lines, settled - o.settled, payments - o.payments,
        tickets - o.tickets,       hurries - o.hurries, moved - o.moved};
  }
};

std::ostream& operator<<(std::ostream& out, const Tally& t) {
  return out << "{lines " << t.lines << ", amount " << t.amount << ", cancels "
             << t.cancels << ", free " << t.free_lines << ", settled "
             << t.settled << ", payments " << t.payments << ", tickets "
             << t.tickets << ", hurries " << t.hurries << ", moved " << t.moved
             << "}";
}

enum class Command { kOrder, kCancel, kGift, kSettle, kHurry, kChangeTable };

// What happens between the two sendings.
enum class Between {
  kNothing,          // the answer went missing
  kNextGuests,       // the bill settled, the table opened again, the same
                     // dishes ordered (the same total)
  kOtherHandheld,    // as kNextGuests, by the other handheld
  kMidnight,         // the gateway's clock passed midnight
  kRegisteredAgain,  // ZQ --remove-handheld, --add-handheld, a login
  // The handheld removed and added again under its UID and number (the
  // gateway serving between), no login; the same after midnight of the
  // month's last day, with the month's first login.
  kSameHandheldAgain,
  kSameHandheldAgainNextMonth,
  kOtherDevice,  // the number given to a replacement device, a login
  // As kNextGuests, then the handheld sends 17 (40) other requests of the
  // same numbering (orders at another table for a request with a running
  // number, hurries there for one without) before the re-send, which comes
  // after midnight.
  kBusy17,
  kBusy40,
  // As kNextGuests, the re-send 2 (20) days later by the gateway's clock.
  kTwoDaysLater,
  kTwentyDaysLater,
};

// The second sending.
enum class Second {
  kSameBytes,     // the first sent again as it was
  kNew,           // a new request of the same content, the next number
  kNumber12341,   // a new request of the same content: 12341 after 2341
  kOtherContent,  // the first's running number on another request
};

struct UpgradeRow;

// The gateway in front of the back-end: its registry in the program folder
// and its engine, on a clock the test sets.
class ResendRoadTest : public ::testing::TestWithParam<Backend> {
 protected:
  // One row of an upgrade's table (below).
  void PlayUpgradeRow(const UpgradeRow& row);

  // A fresh restaurant with handhelds HH1 and HH2 (handsets 1 and 2)
  // logged on; false without the database.
  bool Start() {
    engine_.reset();
    devices_.reset();
    app_dir_.reset();
    seq_.clear();
    next_number_.clear();
    clock_.Set(2026, 12, 17, 23, 59, 27);
    f_ = BackEndFixture::Make(GetParam());
    if (!f_) return false;
    app_dir_.emplace(f_->dir());
    devices_.emplace(f_->dir().string(), clock_);
    devices_->AddDevice("HH1", "", "1");
    devices_->AddDevice("HH2", "", "2");
    devices_->SaveAll();
    engine_.emplace(request_lock_, *devices_,
                    gateway::protocol::PdaClientSettings{},
                    gateway::protocol::CommandTable(), clock_);
    LogIn("HH1");
    LogIn("HH2");
    return true;
  }

  // One request through the engine and, when it has gate lines, the
  // back-end (the lines as `rewrite` leaves them); the reply.
  std::string Exchange(
      const std::string& request_xml,
      const std::function<void(gate::GateLines&)>& rewrite = nullptr) {
    gateway::protocol::PdaRequest request("127.0.0.1");
    const platform::core::MutexLock lock(engine_->request_lock());
    if (engine_->ProcessRequest(request, request_xml)) {
      return request.GetReplyText();
    }
    if (rewrite) rewrite(request.FGateRequest);
    request.FGateReply = f_->Send(request.FGateRequest);
    engine_->ParseGateReply(request);
    return request.GetReplyText();
  }

  // The handheld's login: the back-end's handset and the running number the
  // gateway tells it to go on from.
  void LogIn(const std::string& uid) {
    const std::string reply = Exchange(
        tools::LoginRequest(Envelope(uid), "0001", "1234", "open-" + uid));
    ASSERT_FALSE(tools::JudgeReply(reply).refused) << reply;
    next_number_[uid] = std::stoll(tools::ReplyValue(reply, "dishcount"));
  }
  tools::RequestEnvelope Envelope(const std::string& uid) {
    return {uid, ++seq_[uid]};
  }
  // The handheld's next running number.
  std::string NextNumber(const std::string& uid) {
    return std::to_string(next_number_[uid]++);
  }

  // Another program's change of the registry (as the command line's), which
  // the gateway reads at its next request.
  void ChangeRegistry(
      const std::function<void(gateway::data::TMobileMgr&)>& change) {
    gateway::data::TMobileMgr other(f_->dir().string(), clock_);
    const gateway::data::TMobileMgr::FileScope scope(other);
    other.LoadFromFile();
    change(other);
    other.SaveAll();
  }

  // The dishes a command works on, ordered as the counter would (no key).
  void OrderAtCounter(const std::string& terminal,
                      const std::vector<testing::DishSpec>& dishes) {
    ASSERT_EQ(BackEndFixture::Text(f_->Send(
                  testing::OrderRequest(terminal, "A001", "", dishes)))[1],
              "点菜成功!");
  }
  void OpenTable(const std::string& terminal) {
    ASSERT_EQ(
        BackEndFixture::Text(f_->OpenTable(terminal, "A001", 4, "0001"))[1],
        "开台成功!");
  }
  // The table opened with what `command` works on ordered at the counter.
  void OpenTableFor(Command command) {
    OpenTable("1");
    switch (command) {
      case Command::kOrder:
        break;
      case Command::kCancel:
        OrderAtCounter("1", {Dish("02101").Qty("3")});
        break;
      case Command::kGift:
        OrderAtCounter("1", {Dish("02101"), Dish("01101")});
        break;
      case Command::kSettle:
      case Command::kHurry:
      case Command::kChangeTable:
        OrderAtCounter("1", {Dish("02101")});
        break;
    }
  }
  void SettleAtCounter() {
    f_->Open().Execute(
        "UPDATE H_C_BillInfo SET CurrentStatus = 1 WHERE CurrentStatus = 0");
  }

  // The request of `command` from `uid` numbered `number` (a gift carries
  // none), `other` for the content of another request.
  std::string Request(Command command, const std::string& uid,
                      const std::string& number, bool other = false) {
    const tools::RequestEnvelope envelope = Envelope(uid);
    switch (command) {
      case Command::kOrder:
        return tools::AddDishRequest(
            envelope, "A001", "0001",
            {{number, other ? "01101" : "02101", "1", "份", ""}});
      case Command::kCancel:
        return tools::DelDishRequest(envelope, "A001", "0001", number,
                                     {{"1", other ? "2" : "1", ""}});
      case Command::kGift:
        return tools::RebateDishRequest(envelope, "A001", "0001",
                                        other ? "2" : "1", "2");
      case Command::kSettle:
        return tools::PayBillRequest(envelope, "A001", "0001",
                                     other ? "37" : "38", number,
                                     {{"Cash", other ? "37" : "38"}});
      case Command::kHurry:
        return tools::HastenRequest(envelope, "A001", "0001",
                                    other ? "2" : "1");
      case Command::kChangeTable:
        return tools::ChangeDeskRequest(envelope, "A001",
                                        other ? "A012" : "A003", "0001");
    }
    return {};
  }

  Tally Count() {
    const auto count = [this](const std::string& select) {
      return static_cast<int>(f_->Open().QueryFirst(select)->AsInt("n"));
    };
    Tally t;
    t.lines = count("SELECT COUNT(*) AS n FROM H_C_BillDetail");
    t.amount = count(
        "SELECT CAST(COALESCE(SUM(Dish_Amount), 0) AS INTEGER) AS n FROM "
        "H_C_BillDetail");
    t.cancels = count("SELECT COUNT(*) AS n FROM H_C_CancelDishDetail");
    t.free_lines = count(
        "SELECT COUNT(*) AS n FROM H_C_BillDetail WHERE Dish_Statue_Free = 1");
    t.settled =
        count("SELECT COUNT(*) AS n FROM H_C_BillInfo WHERE CurrentStatus = 1");
    t.payments = count("SELECT COUNT(*) AS n FROM H_C_BillPayment");
    t.tickets = count("SELECT COUNT(*) AS n FROM H_C_KitchenTicketJob");
    t.hurries = count(
        "SELECT CAST(COALESCE(SUM(HurryDishTimes), 0) AS INTEGER) AS n FROM "
        "H_C_BillDetail");
    t.moved = count(
        "SELECT COUNT(*) AS n FROM H_C_BillInfo WHERE Table_ID = 'A003' AND "
        "CurrentStatus = 0");
    return t;
  }

  // The menu the gateway takes the price of "-1" from: 02101 at `price`
  // (nullptr: no menu).
  void SetMenuPrice(const char* price) {
    std::filesystem::create_directories(f_->dir() / "txt");
    std::vector<std::string> lines;
    if (price != nullptr) {
      lines.push_back(gateway::data::GbkLine(
          {{1, "02101"},
           {6, "02"},
           {8, "鱼香肉丝"},
           {28, std::string(9 - std::string_view(price).size(), ' ') + price},
           {37, "份"},
           {41, "份"},
           {45, "0"}}));
    }
    gateway::data::WriteGbkTable("txt\\菜品表.TXT", lines);
    gateway::data::SetMenuList(std::make_unique<gateway::data::TMenuList>());
  }

  // Every bill as it stands: its state, its GUID and its money.
  std::vector<std::string> Bills() {
    std::vector<std::string> bills;
    for (const auto& row : f_->Open().Query(
             "SELECT Bill_ID, CurrentStatus, Bill_Guidcode, IfBillChecked, "
             "TotalMealMoney FROM H_C_BillInfo ORDER BY Bill_ID")) {
      bills.push_back(row.AsText("Bill_ID") + " " +
                      std::to_string(row.AsInt("CurrentStatus")) + " " +
                      row.AsText("Bill_Guidcode") + " " +
                      std::to_string(row.AsInt("IfBillChecked")) + " " +
                      row.AsText("TotalMealMoney"));
    }
    return bills;
  }

  std::unique_ptr<BackEndFixture> f_;
  std::optional<platform::files::ScopedAppDir> app_dir_;
  gateway::data::FixedClock clock_{2026, 12, 17};
  std::optional<gateway::data::TMobileMgr> devices_;
  platform::core::Mutex request_lock_;
  std::optional<gateway::protocol::TPDAClient> engine_;
  std::map<std::string, int> seq_;
  std::map<std::string, long long> next_number_;
};

TEST_P(ResendRoadTest, EveryRequestIsBookedOnceWhateverHappensBetween) {
  struct Row {
    const char* why;
    Command command;
    Between between;
    Second second;
    bool booked;  // the second sending's answer is a success
    Tally want;   // after the second sending
  };
  // Before the first sending the table holds, by command: nothing (order);
  // 02101 x 3 (cancel); 02101 and 01101 (gift); 02101, 38.00 (settle). The
  // first sending books: a line of 02101 and its ticket; a cancel of one;
  // line 1 given; the bill settled in cash.
  using C = Command;
  using B = Between;
  using S = Second;
  const Row rows[] = {
      // Orders.
      {"order: answer lost",
       C::kOrder,
       B::kNothing,
       S::kSameBytes,
       true,
       {.lines = 1, .amount = 1, .tickets = 1}},
      {"order: the next guests' bill of the same total",
       C::kOrder,
       B::kNextGuests,
       S::kSameBytes,
       true,
       {.lines = 2, .amount = 2, .settled = 1, .tickets = 2}},
      {"order: the other handheld's bill",
       C::kOrder,
       B::kOtherHandheld,
       S::kSameBytes,
       true,
       {.lines = 2, .amount = 2, .settled = 1, .tickets = 2}},
      {"order: sent again after midnight",
       C::kOrder,
       B::kMidnight,
       S::kSameBytes,
       true,
       {.lines = 1, .amount = 1, .tickets = 1}},
      // One dish ordered again on the bill: a line and a ticket more.
      {"order: registered again, the next order",
       C::kOrder,
       B::kRegisteredAgain,
       S::kNew,
       true,
       {.lines = 2, .amount = 2, .tickets = 2}},
      {"order: the same handheld registered again, answer lost",
       C::kOrder,
       B::kSameHandheldAgain,
       S::kSameBytes,
       true,
       {.lines = 1, .amount = 1, .tickets = 1}},
      {"order: registered again, sent again after the month's first login",
       C::kOrder,
       B::kSameHandheldAgainNextMonth,
       S::kSameBytes,
       true,
       {.lines = 1, .amount = 1, .tickets = 1}},
      {"order: a replacement device, the next order",
       C::kOrder,
       B::kOtherDevice,
       S::kNew,
       true,
       {.lines = 2, .amount = 2, .tickets = 2}},
      {"order: 12341 after 2341",
       C::kOrder,
       B::kNothing,
       S::kNumber12341,
       true,
       {.lines = 2, .amount = 2, .tickets = 2}},
      {"order: its number on other dishes",
       C::kOrder,
       B::kNothing,
       S::kOtherContent,
       false,
       {.lines = 1, .amount = 1, .tickets = 1}},
      // Cancels of 02101 x 3 ordered at the counter (its ticket stored).
      {"cancel: answer lost",
       C::kCancel,
       B::kNothing,
       S::kSameBytes,
       true,
       {.lines = 1, .amount = 2, .cancels = 1, .tickets = 1}},
      {"cancel: the next guests' bill of the same total",
       C::kCancel,
       B::kNextGuests,
       S::kSameBytes,
       true,
       {.lines = 2, .amount = 5, .cancels = 1, .settled = 1, .tickets = 2}},
      {"cancel: the other handheld's bill",
       C::kCancel,
       B::kOtherHandheld,
       S::kSameBytes,
       true,
       {.lines = 2, .amount = 5, .cancels = 1, .settled = 1, .tickets = 2}},
      {"cancel: sent again after midnight",
       C::kCancel,
       B::kMidnight,
       S::kSameBytes,
       true,
       {.lines = 1, .amount = 2, .cancels = 1, .tickets = 1}},
      {"cancel: registered again, the next cancel of one",
       C::kCancel,
       B::kRegisteredAgain,
       S::kNew,
       true,
       {.lines = 1, .amount = 1, .cancels = 2, .tickets = 1}},
      {"cancel: the same handheld registered again, answer lost",
       C::kCancel,
       B::kSameHandheldAgain,
       S::kSameBytes,
       true,
       {.lines = 1, .amount = 2, .cancels = 1, .tickets = 1}},
      {"cancel: registered again, sent again after the month's first login",
       C::kCancel,
       B::kSameHandheldAgainNextMonth,
       S::kSameBytes,
       true,
       {.lines = 1, .amount = 2, .cancels = 1, .tickets = 1}},
      {"cancel: a replacement device, the next cancel",
       C::kCancel,
       B::kOtherDevice,
       S::kNew,
       true,
       {.lines = 1, .amount = 1, .cancels = 2, .tickets = 1}},
      {"cancel: 12341 after 2341",
       C::kCancel,
       B::kNothing,
       S::kNumber12341,
       true,
       {.lines = 1, .amount = 1, .cancels = 2, .tickets = 1}},
      {"cancel: its number on a cancel of two",
       C::kCancel,
       B::kNothing,
       S::kOtherContent,
       false,
       {.lines = 1, .amount = 2, .cancels = 1, .tickets = 1}},
      // Gifts of line 1 of 02101 and 01101; the gateway numbers them.
      {"gift: answer lost",
       C::kGift,
       B::kNothing,
       S::kSameBytes,
       true,
       {.lines = 2, .amount = 2, .free_lines = 1, .tickets = 1}},
      {"gift: the next guests' bill of the same total",
       C::kGift,
       B::kNextGuests,
       S::kSameBytes,
       true,
       {.lines = 4, .amount = 4, .free_lines = 1, .settled = 1, .tickets = 2}},
      {"gift: the other handheld's bill",
       C::kGift,
       B::kOtherHandheld,
       S::kSameBytes,
       true,
       {.lines = 4, .amount = 4, .free_lines = 1, .settled = 1, .tickets = 2}},
      {"gift: sent again after midnight",
       C::kGift,
       B::kMidnight,
       S::kSameBytes,
       true,
       {.lines = 2, .amount = 2, .free_lines = 1, .tickets = 1}},
      {"gift: registered again, the next gift",
       C::kGift,
       B::kRegisteredAgain,
       S::kOtherContent,
       true,
       {.lines = 2, .amount = 2, .free_lines = 2, .tickets = 1}},
      {"gift: a replacement device, the next gift",
       C::kGift,
       B::kOtherDevice,
       S::kOtherContent,
       true,
       {.lines = 2, .amount = 2, .free_lines = 2, .tickets = 1}},
      // Settlements of 38.00 in cash.
      {"settle: answer lost",
       C::kSettle,
       B::kNothing,
       S::kSameBytes,
       true,
       {.lines = 1, .amount = 1, .settled = 1, .payments = 1, .tickets = 1}},
      {"settle: the next guests' bill of the same total",
       C::kSettle,
       B::kNextGuests,
       S::kSameBytes,
       true,
       {.lines = 2, .amount = 2, .settled = 1, .payments = 1, .tickets = 2}},
      {"settle: the other handheld's bill",
       C::kSettle,
       B::kOtherHandheld,
       S::kSameBytes,
       true,
       {.lines = 2, .amount = 2, .settled = 1, .payments = 1, .tickets = 2}},
      {"settle: sent again after midnight",
       C::kSettle,
       B::kMidnight,
       S::kSameBytes,
       true,
       {.lines = 1, .amount = 1, .settled = 1, .payments = 1, .tickets = 1}},
      {"settle: registered again, the next guests paid",
       C::kSettle,
       B::kRegisteredAgain,
       S::kNew,
       true,
       {.lines = 2, .amount = 2, .settled = 2, .payments = 2, .tickets = 2}},
      {"settle: a replacement device, the next guests paid",
       C::kSettle,
       B::kOtherDevice,
       S::kNew,
       true,
       {.lines = 2, .amount = 2, .settled = 2, .payments = 2, .tickets = 2}},
      {"settle: its number on another amount",
       C::kSettle,
       B::kNextGuests,
       S::kOtherContent,
       false,
       {.lines = 2, .amount = 2, .settled = 1, .payments = 1, .tickets = 2}},
      // A hurry of line 1 of 02101 (the gateway numbers it).
      {"hurry: answer lost",
       C::kHurry,
       B::kNothing,
       S::kSameBytes,
       true,
       {.lines = 1, .amount = 1, .tickets = 1, .hurries = 1}},
      {"hurry: the same handheld registered again, answer lost",
       C::kHurry,
       B::kSameHandheldAgain,
       S::kSameBytes,
       true,
       {.lines = 1, .amount = 1, .tickets = 1, .hurries = 1}},
      {"hurry: registered again, sent again after the month's first login",
       C::kHurry,
       B::kSameHandheldAgainNextMonth,
       S::kSameBytes,
       true,
       {.lines = 1, .amount = 1, .tickets = 1, .hurries = 1}},
      {"hurry: the next guests' bill of the same total",
       C::kHurry,
       B::kNextGuests,
       S::kSameBytes,
       true,
       {.lines = 2, .amount = 2, .settled = 1, .tickets = 2, .hurries = 1}},
      // The bill with 02101 moved from A001 to A003 (numbered by the
      // gateway).
      {"change table: answer lost",
       C::kChangeTable,
       B::kNothing,
       S::kSameBytes,
       true,
       {.lines = 1, .amount = 1, .tickets = 1, .moved = 1}},
      {"change table: the next guests' bill, A003 free again",
       C::kChangeTable,
       B::kNextGuests,
       S::kSameBytes,
       true,
       {.lines = 2, .amount = 2, .settled = 1, .tickets = 2}},
  };
  // Late re-sends onto the next guests' bill, after a busy stretch (what the
  // stretch booked added) or days later: each as the next guests' row.
  std::vector<Row> late;
  std::deque<std::string> whys;  // the late rows' texts, kept in place
  for (const Row& row : rows) {
    if (row.between != B::kNextGuests || row.second != S::kSameBytes) continue;
    for (const auto& [between, when] :
         {std::pair{B::kBusy17, "after 17 other requests"},
          std::pair{B::kBusy40, "after 40 other requests"},
          std::pair{B::kTwoDaysLater, "2 days later"},
          std::pair{B::kTwentyDaysLater, "20 days later"}}) {
      Row again = row;
      again.between = between;
      whys.push_back(std::string(row.why) + ", " + when);
      again.why = whys.back().c_str();
      late.push_back(again);
    }
  }
  std::vector<Row> all(std::begin(rows), std::end(rows));
  all.insert(all.end(), late.begin(), late.end());
  for (const Row& row : all) {
    SCOPED_TRACE(row.why);
    if (!Start()) GTEST_SKIP() << "QV_TEST_PG is not set";
    OpenTableFor(row.command);
    std::string device = "HH1";
    const std::string number =
        row.second == S::kNumber12341 ? "2341" : NextNumber(device);
    const std::string first = Request(row.command, device, number);
    const std::string first_reply = Exchange(first);
    ASSERT_FALSE(tools::JudgeReply(first_reply).refused) << first_reply;

    Tally stretch;  // what the requests between booked
    switch (row.between) {
      case B::kNothing:
        break;
      case B::kNextGuests:
      case B::kOtherHandheld:
      case B::kBusy17:
      case B::kBusy40:
      case B::kTwoDaysLater:
      case B::kTwentyDaysLater: {
        const std::string terminal = row.between == B::kNextGuests ? "1" : "2";
        if (row.command != C::kSettle) SettleAtCounter();
        OpenTable(terminal);
        if (row.command == C::kGift) {
          OrderAtCounter(terminal, {Dish("02101"), Dish("01101")});
        } else {
          OrderAtCounter(
              terminal,
              {Dish("02101").Qty(row.command == C::kCancel ? "3" : "1")});
        }
        if (row.between == B::kBusy17 || row.between == B::kBusy40) {
          const Tally before = Count();
          ASSERT_EQ(BackEndFixture::Text(
                        f_->OpenTable(terminal, "A002", 2, "0001"))[1],
                    "开台成功!");
          const int others = row.between == B::kBusy17 ? 17 : 40;
          for (int i = 0; i < others; ++i) {
            const std::string other =
                row.command == C::kGift || row.command == C::kHurry ||
                        row.command == C::kChangeTable
                    ? tools::HastenRequest(Envelope(device), "A002", "0001",
                                           "1")
                    : tools::AddDishRequest(
                          Envelope(device), "A002", "0001",
                          {{NextNumber(device), "02101", "1", "份", ""}});
            Exchange(other);
          }
          stretch = Count() - before;
          // A busy evening: the re-send comes after midnight.
          clock_.Set(2026, 12, 18, 0, 5);
        } else if (row.between == B::kTwoDaysLater) {
          clock_.Set(2026, 12, 19, 20);
        } else if (row.between == B::kTwentyDaysLater) {
          clock_.Set(2027, 1, 6, 20);
        }
        break;
      }
      case B::kMidnight:
        clock_.Set(2026, 12, 18, 0, 0, 2);
        break;
      case B::kRegisteredAgain:
      case B::kOtherDevice:
        device = row.between == B::kRegisteredAgain ? "HH1" : "HH9";
        ChangeRegistry([&device](gateway::data::TMobileMgr& registry) {
          registry.Delete(registry.IndexOfUid("HH1"));
          registry.SaveAll();
          registry.AddDevice(device, "", "1");
        });
        seq_[device] = 0;  // a new device counts its requests from 1 again
        LogIn(device);
        if (row.command == C::kSettle) OpenTableFor(row.command);
        break;
      case B::kSameHandheldAgain:
      case B::kSameHandheldAgainNextMonth: {
        ChangeRegistry([](gateway::data::TMobileMgr& registry) {
          registry.Delete(registry.IndexOfUid("HH1"));
        });
        // The gateway reads the registry without HH1 at a request between.
        const std::string other = Exchange(
            tools::HastenRequest(Envelope("HH2"), "A009", "0001", "1"));
        ASSERT_NE(other.find("ack="), std::string::npos) << other;
        ChangeRegistry([](gateway::data::TMobileMgr& registry) {
          registry.AddDevice("HH1", "", "1");
        });
        if (row.between == B::kSameHandheldAgainNextMonth) {
          clock_.Set(2027, 1, 1, 0, 5);
          LogIn("HH1");
        }
        break;
      }
    }

    std::string second;
    switch (row.second) {
      case S::kSameBytes:
        second = first;
        break;
      case S::kNew:
        second = Request(row.command, device, NextNumber(device));
        break;
      case S::kNumber12341:
        second = Request(row.command, device, "12341");
        break;
      case S::kOtherContent:
        second = Request(row.command, device, number, /*other=*/true);
        break;
    }
    const std::string reply = Exchange(second);
    const tools::ReplyVerdict verdict = tools::JudgeReply(reply);
    EXPECT_EQ(verdict.refused, !row.booked) << reply;
    if (!row.booked) {
      // The refusal names the request the number was used for.
      EXPECT_NE(verdict.describe.find("单号 " + number + " 已用于"),
                std::string::npos)
          << verdict.describe;
    }
    EXPECT_EQ(Count(), row.want + stretch);
  }
}

TEST_P(ResendRoadTest, AnOrderSentAgainAfterItsPriceChangedIsAnsweredAsBooked) {
  if (!Start()) GTEST_SKIP() << "QV_TEST_PG is not set";
  SetMenuPrice("38.00");
  OpenTable("1");
  const std::string order = Request(Command::kOrder, "HH1", NextNumber("HH1"));
  const std::string first = Exchange(order);
  ASSERT_FALSE(tools::JudgeReply(first).refused) << first;
  EXPECT_EQ(f_->Open()
                .QueryFirst("SELECT Dish_Price FROM H_C_BillDetail")
                ->AsMoney("Dish_Price"),
            platform::money::Money::FromUnits(380000));
  // The counter changes the price; the gateway fills in the new one.
  SetMenuPrice("42.00");
  const std::string again = Exchange(order);
  SetMenuPrice(nullptr);
  const tools::ReplyVerdict verdict = tools::JudgeReply(again);
  EXPECT_FALSE(verdict.refused) << verdict.describe;
  EXPECT_EQ(Count(), (Tally{.lines = 1, .amount = 1, .tickets = 1}));
}

// The key a gateway of the build before the records wrote for the key
// `text` of this build: "dd:NN:NN" of the number's last four digits.
std::string ColonKeyOf(std::string_view text) {
  const std::optional<gate::RequestKey> key = gate::ParseRequestKey(text);
  if (!key || key->by_gateway) return std::string(text);
  std::string number = std::to_string(key->number % 10000);
  number.insert(0, 4 - number.size(), '0');
  char day[4];
  std::snprintf(day, sizeof day, "%02d", key->day);
  return std::string(day) + ":" + number.substr(0, 2) + ":" + number.substr(2);
}

// Lines 2 on of a DC, TC or ZFJZ request with their keys in that form, or
// `key_text` when given.
void WriteOldKeys(gate::GateLines& lines, const char* key_text) {
  const std::string code = lines.front().bytes().substr(0, 4);
  for (std::size_t i = 1; i < lines.size(); ++i) {
    // A settlement's payments (lines 3 on) carry no key.
    if (code.starts_with("ZFJZ") && i > 1) continue;
    const gate::LineKind kind =
        (code.starts_with("TC") || (code.starts_with("DC") && i > 1))
            ? gate::LineKind::kDish
            : gate::LineKind::kHead;
    const std::string trimmed = code.substr(0, code.find(' '));
    const gate::LineLayout* layout = gate::FindLineLayout(trimmed, kind);
    const gate::GateField* field =
        layout ? gate::FindField(*layout, "order_key") : nullptr;
    if (field == nullptr) continue;
    std::string bytes = lines[i].bytes();
    const std::size_t first = static_cast<std::size_t>(field->first) - 1;
    const std::size_t width = static_cast<std::size_t>(field->width);
    if (bytes.size() < first + width) bytes.resize(first + width, ' ');
    std::string key = bytes.substr(first, width);
    key.erase(key.find_last_not_of(' ') + 1);
    std::string colon = key_text != nullptr ? key_text : ColonKeyOf(key);
    colon.resize(width, ' ');
    bytes.replace(first, width, colon);
    lines[i] = platform::text::GbkText(bytes);
  }
}

// The rows a booking of the build before the records leaves: no record of
// the request, its colon key in the bill lines and cancels, its settlement
// mark "<handset> dd:NN:NN" in the payments.
void AsThePreviousBuildWroteThem(platform::db::Connection conn) {
  conn.Execute("DELETE FROM H_C_HandSetRequest");
  for (const char* table : {"H_C_BillDetail", "H_C_CancelDishDetail"}) {
    for (const auto& row :
         conn.Query(std::string("SELECT DISTINCT HandSetOrderTime FROM ") +
                    table + " WHERE HandSetOrderTime IS NOT NULL")) {
      const std::string key = row.AsText("HandSetOrderTime");
      conn.Execute(std::string("UPDATE ") + table +
                       " SET HandSetOrderTime = ? WHERE HandSetOrderTime = ?",
                   {ColonKeyOf(key), key});
    }
  }
  for (const auto& row :
       conn.Query("SELECT DISTINCT Ticket_amount1 FROM H_C_BillPayment WHERE "
                  "Ticket_amount1 IS NOT NULL")) {
    // "1 20261217 8" -> "1 17:00:08"
    const std::string mark = row.AsText("Ticket_amount1");
    const std::size_t blank = mark.find(' ');
    const std::size_t last = mark.rfind(' ');
    if (blank == std::string::npos || last == blank) continue;
    const std::string day = mark.substr(blank + 7, 2);
    const std::string old =
        mark.substr(0, blank) + " " + ColonKeyOf(day + mark.substr(last + 1));
    conn.Execute(
        "UPDATE H_C_BillPayment SET Ticket_amount1 = ? WHERE Ticket_amount1 "
        "= ?",
        {old, mark});
  }
}

// A row of the upgrade's tables: the first sending, booked as the previous
// build booked it, and the same bytes again after the upgrade.
struct UpgradeRow {
  const char* why;
  Command command;
  bool next_guests;  // the bill settled, the table opened again between
  bool old_gateway;  // the first sending by a gateway of that build
                     // beside this back-end (no upgrade of the rows)
  Tally want;
  // That gateway's key of a settlement without a running number, in both
  // sendings.
  const char* p_key = nullptr;
  // The registry as that build left it: the handheld's count, none of
  // what it sent.
  bool earlier_registry = false;
};

void ResendRoadTest::PlayUpgradeRow(const UpgradeRow& row) {
  OpenTableFor(row.command);
  const std::string first = Request(row.command, "HH1", NextNumber("HH1"));
  const auto old_keys = [&row](gate::GateLines& lines) {
    WriteOldKeys(lines, row.p_key);
  };
  const std::string first_reply =
      row.old_gateway ? Exchange(first, old_keys) : Exchange(first);
  ASSERT_FALSE(tools::JudgeReply(first_reply).refused) << first_reply;
  if (!row.old_gateway) AsThePreviousBuildWroteThem(f_->Open());
  if (row.earlier_registry) {
    ChangeRegistry([](gateway::data::TMobileMgr& registry) {
      for (int i = 0; i < registry.Count(); ++i) {
        registry.Items(i).Sent = {};
        registry.Items(i).GateSent = {};
      }
    });
  }
  if (row.next_guests) {
    if (row.command != Command::kSettle) SettleAtCounter();
    OpenTable("1");
    OrderAtCounter(
        "1", {Dish("02101").Qty(row.command == Command::kCancel ? "3" : "1")});
  }
  const std::vector<std::string> bills = Bills();
  const std::string reply =
      row.p_key != nullptr ? Exchange(first, old_keys) : Exchange(first);
  const tools::ReplyVerdict verdict = tools::JudgeReply(reply);
  EXPECT_FALSE(verdict.refused) << verdict.describe;
  EXPECT_EQ(Count(), row.want);
  EXPECT_EQ(Bills(), bills);
}

// What the previous build booked, sent again after the upgrade.
std::vector<UpgradeRow> UpgradeRows() {
  using C = Command;
  return {
      {"order, the next guests between",
       C::kOrder,
       true,
       false,
       {.lines = 2, .amount = 2, .settled = 1, .tickets = 2}},
      {"cancel, the next guests between",
       C::kCancel,
       true,
       false,
       {.lines = 2, .amount = 5, .cancels = 1, .settled = 1, .tickets = 2}},
      {"gift, its bill still open",
       C::kGift,
       false,
       false,
       {.lines = 2, .amount = 2, .free_lines = 1, .tickets = 1}},
      {"settlement, the next guests between",
       C::kSettle,
       true,
       false,
       {.lines = 2, .amount = 2, .settled = 1, .payments = 1, .tickets = 2}},
      {"order first sent with an old gateway's key",
       C::kOrder,
       false,
       true,
       {.lines = 1, .amount = 1, .tickets = 1}},
      {"cancel first sent with an old gateway's key",
       C::kCancel,
       false,
       true,
       {.lines = 1, .amount = 2, .cancels = 1, .tickets = 1}},
      {"settlement first sent with an old gateway's key",
       C::kSettle,
       true,
       true,
       {.lines = 2, .amount = 2, .settled = 1, .payments = 1, .tickets = 2}},

      {"settlement without a running number by an old gateway, twice",
       C::kSettle,
       true,
       true,
       {.lines = 2, .amount = 2, .settled = 1, .payments = 1, .tickets = 2},
       "P7QK2M9A"},
  };
}

TEST_P(ResendRoadTest, WhatThePreviousBuildBookedIsBookedOnceAfterTheUpgrade) {
  for (const UpgradeRow& row : UpgradeRows()) {
    SCOPED_TRACE(row.why);
    if (!Start()) GTEST_SKIP() << "QV_TEST_PG is not set";
    PlayUpgradeRow(row);
  }
}

// An upgrade from a build whose registry kept none of what the handhelds
// sent: the upgraded gateway knows the number was used, not when it was
// first sent, and asks with the key of no day; what the previous build
// booked is answered as booked.
TEST_P(ResendRoadTest, WhatTheUpgradedGatewayDoesNotKnowIsBookedOnce) {
  for (UpgradeRow row : UpgradeRows()) {
    // The requests with a running number of the handheld's, the next
    // guests between.
    if (row.old_gateway || !row.next_guests) continue;
    row.earlier_registry = true;
    SCOPED_TRACE(row.why);
    if (!Start()) GTEST_SKIP() << "QV_TEST_PG is not set";
    PlayUpgradeRow(row);
  }
}

// The previous build's colon key of 2341 holds the last four digits of
// 12341 too: a new request 12341 is not taken as booked by it, but refused
// as another request's number.
TEST_P(ResendRoadTest,
       ANumberAboveThePreviousBuildsKeysIsNotTakenAsItsBooking) {
  for (const Command command : {Command::kOrder, Command::kCancel}) {
    SCOPED_TRACE(command == Command::kOrder ? "order" : "cancel");
    if (!Start()) GTEST_SKIP() << "QV_TEST_PG is not set";
    OpenTableFor(command);
    const std::string first_reply = Exchange(Request(command, "HH1", "2341"));
    ASSERT_FALSE(tools::JudgeReply(first_reply).refused) << first_reply;
    AsThePreviousBuildWroteThem(f_->Open());
    const Tally before = Count();
    const std::string reply = Exchange(Request(command, "HH1", "12341"));
    const tools::ReplyVerdict verdict = tools::JudgeReply(reply);
    EXPECT_TRUE(verdict.refused) << reply;
    EXPECT_NE(verdict.describe.find("单号 12341 已用于"), std::string::npos)
        << verdict.describe;
    EXPECT_EQ(Count(), before);
  }
}

TEST_P(ResendRoadTest, IdentitiesPastTheirWindowArePruned) {
  if (!Start()) GTEST_SKIP() << "QV_TEST_PG is not set";
  platform::db::Connection conn = f_->Open();
  const platform::db::DateTime now = conn.ServerClock();
  const auto day = std::chrono::days(1);
  const struct {
    const char* number;
    platform::db::DateTime booked;
    bool kept;
  } cases[] = {
      {"1", now - (kIdentityWindowDays + 2) * day, false},
      {"2", now - (kIdentityWindowDays - 1) * day, true},
      {"3", now, true},
  };
  for (const auto& c : cases) {
    RecordBookedRequest(conn, {1, "20260101", c.number},
                        {"DC", "x", "B", {"点菜成功!"}}, c.booked);
  }
  PruneBookedRequests(conn, now);
  for (const auto& c : cases) {
    EXPECT_EQ(FindBookedRequest(conn, {1, "20260101", c.number}).has_value(),
              c.kept)
        << c.number;
  }
}

// A request from elsewhere naming a logged-in handheld with a running number
// far above its count books nothing and leaves the count: the handheld's
// next login and orders go on from where they were.
TEST_P(ResendRoadTest, AStrangersHighNumberMovesNoCount) {
  if (!Start()) GTEST_SKIP() << "QV_TEST_PG is not set";
  OpenTable("1");
  const long long count = next_number_["HH1"];
  const std::string reply = Exchange(tools::AddDishRequest(
      Envelope("HH1"), "A001", "0001", {{"9999999", "02101", "1", "份", ""}}));
  const tools::ReplyVerdict verdict = tools::JudgeReply(reply);
  EXPECT_TRUE(verdict.refused) << reply;
  EXPECT_NE(verdict.describe.find("单号 9999999 远大于本机的下一单号"),
            std::string::npos)
      << verdict.describe;
  EXPECT_EQ(Count(), Tally{});
  LogIn("HH1");
  EXPECT_EQ(next_number_["HH1"], count);
  const std::string own =
      Exchange(Request(Command::kOrder, "HH1", NextNumber("HH1")));
  EXPECT_FALSE(tools::JudgeReply(own).refused) << own;
  EXPECT_EQ(Count(), (Tally{.lines = 1, .amount = 1, .tickets = 1}));
}

// A request whose running number the gateway knows was sent but no longer
// knows the day of (its sendings lost with a re-registration, a restore, a
// journal) goes with the key of day 0: it is answered by what was booked
// under the number within the window, by a record or by the previous
// build's rows, and never booked as new; with nothing found it is refused
// without saying it was not done (it may have been, before the records).
TEST_P(ResendRoadTest, ASendingOfADayNoLongerKnownIsAnsweredByWhatWasBooked) {
  enum class Before {
    kRecord,         // booked under a record
    kRecordLongAgo,  // ... 40 days before
    kPreviousBuild,  // booked by the build before the records
    kNothing,        // never booked
  };
  struct Row {
    const char* why;
    Command command;
    Before before;
    bool other;   // the re-send asks another request's content
    bool booked;  // answered as booked
    Tally want;   // after the re-send
  };
  using C = Command;
  using Bf = Before;
  const Tally order{.lines = 1, .amount = 1, .tickets = 1};
  const Tally cancel{.lines = 1, .amount = 2, .cancels = 1, .tickets = 1};
  const Tally settle{
      .lines = 1, .amount = 1, .settled = 1, .payments = 1, .tickets = 1};
  const Row rows[] = {
      {"order under a record", C::kOrder, Bf::kRecord, false, true, order},
      {"order under a record 40 days old", C::kOrder, Bf::kRecordLongAgo, false,
       true, order},
      {"order under a record, other dishes", C::kOrder, Bf::kRecord, true,
       false, order},
      {"order of the previous build", C::kOrder, Bf::kPreviousBuild, false,
       true, order},
      {"order never booked", C::kOrder, Bf::kNothing, false, false, {}},
      {"cancel under a record", C::kCancel, Bf::kRecord, false, true, cancel},
      {"cancel of the previous build", C::kCancel, Bf::kPreviousBuild, false,
       true, cancel},
      {"cancel never booked",
       C::kCancel,
       Bf::kNothing,
       false,
       false,
       {.lines = 1, .amount = 3, .tickets = 1}},
      {"settlement under a record", C::kSettle, Bf::kRecord, false, true,
       settle},
      {"settlement of the previous build", C::kSettle, Bf::kPreviousBuild,
       false, true, settle},
      {"settlement never booked",
       C::kSettle,
       Bf::kNothing,
       false,
       false,
       {.lines = 1, .amount = 1, .tickets = 1}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.why);
    if (!Start()) GTEST_SKIP() << "QV_TEST_PG is not set";
    OpenTableFor(row.command);
    const std::string number = NextNumber("HH1");
    const std::string first = Request(row.command, "HH1", number);
    if (row.before != Bf::kNothing) {
      const std::string first_reply = Exchange(first);
      ASSERT_FALSE(tools::JudgeReply(first_reply).refused) << first_reply;
    }
    platform::db::Connection conn = f_->Open();
    if (row.before == Bf::kPreviousBuild)
      AsThePreviousBuildWroteThem(f_->Open());
    if (row.before == Bf::kRecordLongAgo) {
      const platform::db::DateTime then =
          conn.ServerClock() - std::chrono::days(40);
      conn.Execute("UPDATE H_C_HandSetRequest SET OrderDay = ?, BookTime = ?",
                   {DayText(DayOf(then)), then});
    }
    const Tally before = Count();
    const std::string again =
        row.other ? Request(row.command, "HH1", number, /*other=*/true) : first;
    const std::string day_zero = "00" + number;
    const std::string reply =
        Exchange(again, [&day_zero](gate::GateLines& lines) {
          WriteOldKeys(lines, day_zero.c_str());
        });
    const tools::ReplyVerdict verdict = tools::JudgeReply(reply);
    EXPECT_EQ(verdict.refused, !row.booked) << reply;
    if (row.other) {
      EXPECT_NE(verdict.describe.find("单号 " + number + " 已用于"),
                std::string::npos)
          << verdict.describe;
    } else if (!row.booked) {
      EXPECT_NE(verdict.describe.find("单号 " + number + " 已发送过"),
                std::string::npos)
          << verdict.describe;
      EXPECT_EQ(verdict.describe.find("未执行"), std::string::npos)
          << verdict.describe;
    }
    EXPECT_EQ(Count(), before);
    EXPECT_EQ(Count(), row.want);
  }
}

// A database the last build used: the start step adds what this build
// keeps (the settlement's state, the first start, the indexes), and what that
// build booked still answers: its settlement left "settling" (its record
// with no answer, the library's commit through) is answered as booked once,
// its order as booked.
TEST_P(ResendRoadTest, TheLastBuildsDatabaseIsUpgradedWithWhatItBooked) {
  if (!Start()) GTEST_SKIP() << "QV_TEST_PG is not set";
  OpenTableFor(Command::kOrder);
  const std::string order = Request(Command::kOrder, "HH1", NextNumber("HH1"));
  const std::string ordered = Exchange(order);
  ASSERT_FALSE(tools::JudgeReply(ordered).refused) << ordered;
  SettleAtCounter();
  OpenTableFor(Command::kSettle);
  const std::string settlement =
      Request(Command::kSettle, "HH1", NextNumber("HH1"));
  const std::string settled = Exchange(settlement);
  ASSERT_FALSE(tools::JudgeReply(settled).refused) << settled;
  platform::db::Connection conn = f_->Open();
  // As the last build left them: no column of the state (a settlement being
  // made had no answer yet), no first start, none of the new indexes.
  conn.Execute(
      "UPDATE H_C_HandSetRequest SET Answer = '' WHERE Command = 'ZFJZ'");
  conn.Execute("ALTER TABLE H_C_HandSetRequest DROP COLUMN Settling");
  conn.Execute("DROP TABLE H_S_FirstStart");
  for (const char* index : {"IX_H_C_HandSetRequest_1", "IX_H_C_BillDetail_2",
                            "IX_H_C_CancelDishDetail_2"}) {
    conn.Execute(std::string("DROP INDEX ") + index);
  }
  const Tally booked = Count();

  const std::vector<std::string> notes =
      backoffice::common::StartDatabase(conn, f_->dir(), "PC1", "");
  for (const char* made : {"H_S_FirstStart", "H_C_HandSetRequest.Settling"}) {
    EXPECT_NE(
        std::find(notes.begin(), notes.end(), std::string("已建立表 ") + made),
        notes.end())
        << made;
  }
  for (const char* index : {"IX_H_C_HandSetRequest_1", "IX_H_C_BillDetail_2",
                            "IX_H_C_CancelDishDetail_2"}) {
    EXPECT_TRUE(conn.IndexExists(index)) << index;
  }
  const auto first_start = backoffice::common::FirstStartOf(
      conn, backoffice::common::kRequestRecordsStep);
  ASSERT_TRUE(first_start);
  (void)backoffice::common::StartDatabase(conn, f_->dir(), "PC1", "");
  EXPECT_EQ(backoffice::common::FirstStartOf(
                conn, backoffice::common::kRequestRecordsStep),
            first_start);  // the first one stays

  for (const std::string& request : {order, settlement}) {
    const std::string reply = Exchange(request);
    EXPECT_FALSE(tools::JudgeReply(reply).refused) << reply;
  }
  EXPECT_EQ(Count(), booked);
  const auto record = conn.QueryFirst(
      "SELECT Answer, Settling FROM H_C_HandSetRequest WHERE Command = "
      "'ZFJZ'");
  ASSERT_TRUE(record);
  EXPECT_EQ(record->AsText("Answer"), "结账成功！");
  EXPECT_FALSE(record->AsBool("Settling"));
}

// A step of a settlement's record that fails once the library has settled
// is a line in the run list; the answer stands, and a sending again is
// answered as booked from the intent and the bill's payments.
TEST_P(ResendRoadTest, ASettlementWhoseRecordCannotTakeItsAnswerIsLogged) {
  if (GetParam() != Backend::kSqlite) GTEST_SKIP() << "a SQLite trigger";
  if (!Start()) GTEST_SKIP();
  OpenTableFor(Command::kSettle);
  platform::db::Connection conn = f_->Open();
  conn.Execute(
      "CREATE TRIGGER no_answer BEFORE UPDATE ON H_C_HandSetRequest BEGIN "
      "SELECT RAISE(ABORT, 'the disk is full'); END");
  const std::string settlement =
      Request(Command::kSettle, "HH1", NextNumber("HH1"));
  const std::string reply = Exchange(settlement);
  EXPECT_FALSE(tools::JudgeReply(reply).refused) << reply;
  bool logged = false;
  for (const RunRow& row : f_->run_list().rows()) {
    logged = logged || (row.text.find("已结账,其记录未能写入结账结果") !=
                            std::string::npos &&
                        row.text.find("the disk is full") != std::string::npos);
  }
  EXPECT_TRUE(logged);
  conn.Execute("DROP TRIGGER no_answer");
  const Tally settled = Count();
  EXPECT_EQ(settled.settled, 1);
  const std::string again = Exchange(settlement);
  EXPECT_FALSE(tools::JudgeReply(again).refused) << again;
  EXPECT_EQ(Count(), settled);
}

// The records past the window go a batch at a time, the oldest first, and
// the pruner is due from its start and again each day.
TEST_P(ResendRoadTest, RecordsPastTheirWindowGoInBatches) {
  if (!Start()) GTEST_SKIP() << "QV_TEST_PG is not set";
  platform::db::Connection conn = f_->Open();
  const platform::db::DateTime now = conn.ServerClock();
  const auto day = std::chrono::days(1);
  for (int i = 0; i < 5; ++i) {
    RecordBookedRequest(conn, {1, "20260101", std::to_string(i + 1)},
                        {"DC", "x", "B", {"点菜成功!"}},
                        now - (kIdentityWindowDays + 10 - i) * day);
  }
  RecordBookedRequest(conn, {1, "20260101", "9"},
                      {"DC", "x", "B", {"点菜成功!"}}, now);
  const auto count = [&conn] {
    return conn.QueryFirst("SELECT COUNT(*) AS n FROM H_C_HandSetRequest")
        ->AsInt("n");
  };
  RecordPruner pruner(2);
  EXPECT_TRUE(pruner.Due(now));
  EXPECT_TRUE(pruner.PruneBatch(conn, now));  // more left
  EXPECT_EQ(count(), 4);
  EXPECT_FALSE(FindBookedRequest(conn, {1, "20260101", "1"}));  // the oldest
  EXPECT_TRUE(pruner.PruneBatch(conn, now));
  EXPECT_FALSE(pruner.PruneBatch(conn, now));  // the last one: done
  EXPECT_EQ(count(), 1);
  EXPECT_FALSE(pruner.Due(now));
  EXPECT_FALSE(pruner.PruneBatch(conn, now));
  EXPECT_TRUE(pruner.Due(now + day));
}

// A database that does not answer when the records are due to go is one line
// of the run list for the whole outage, and is tried again after a pause
// that grows, not at every turn of the idle service; once it answers the
// batch goes, and a later failure is said again.
TEST_P(ResendRoadTest, APruningThatFailsIsSaidOnceAndTriedAfterAPause) {
  if (!Start()) GTEST_SKIP() << "QV_TEST_PG is not set";
  platform::db::Connection conn = f_->Open();
  const platform::db::DateTime now = conn.ServerClock();
  RecordBookedRequest(conn, {1, "20260101", "1"},
                      {"DC", "x", "B", {"点菜成功!"}},
                      now - (kIdentityWindowDays + 10) * std::chrono::days(1));
  bool down = true;
  int opened = 0;
  std::vector<std::string> said;
  const auto open = [&] {
    ++opened;
    if (down) throw platform::db::DbUnreachableError("the server is down");
    return f_->Open();
  };
  const auto say = [&said](const std::string& text) { said.push_back(text); };
  RecordPruner pruner;
  const RecordPruner::SteadyTime start{};
  // An idle service turns at least once a second.
  for (int second = 0; second < 600; ++second) {
    EXPECT_FALSE(
        pruner.Turn(open, now, start + std::chrono::seconds(second), say));
  }
  EXPECT_EQ(said, std::vector<std::string>{"the server is down"});
  // 10 s, then 20, 40 ... up to RecordPruner::kLongestPause.
  EXPECT_EQ(opened, 6);  // at 0, 10, 30, 70, 150 and 310 s
  down = false;
  EXPECT_FALSE(pruner.Turn(open, now, start + std::chrono::seconds(630), say));
  EXPECT_EQ(opened, 7);
  EXPECT_FALSE(FindBookedRequest(conn, {1, "20260101", "1"}));
  EXPECT_FALSE(pruner.Due(now));
  down = true;
  const platform::db::DateTime tomorrow = now + std::chrono::days(1);
  EXPECT_FALSE(
      pruner.Turn(open, tomorrow, start + std::chrono::seconds(640), say));
  EXPECT_EQ(said.size(), 2u);
}

INSTANTIATE_TEST_SUITE_P(
    Backends, ResendRoadTest,
    ::testing::Values(Backend::kSqlite, Backend::kPostgresql),
    [](const auto& info) {
      return std::string(backoffice::common::testing::BackendName(info.param));
    });

}  // namespace
}  // namespace backend
