/*
 * Exercises the collection form TFrm_Collect against a demo database by calling the same handlers
 * a cashier's actions would. Each test checks the form's visible state, the prompts it raises, the
 * companion requests it sends and the rows it writes to H_C_BillInfo. SetUp builds a fresh
 * database and TDm for counter POS1. Open builds a form whose print hook records bill IDs, and
 * OpenTable types a table so its bill loads. Tests that loop over cases call SetUp again so each
 * case starts clean. CollectFormTest runs on SQLite and PostgreSQL; CollectFormSqliteTest runs on
 * SQLite only.
 */
#include "backoffice/summary/collect_form.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "backoffice/common/data/demo_database.h"
#include "backoffice/common/host/companions_fake.h"
#include "backoffice/summary/collect_card_read.h"
#include "backoffice/summary/collect_dialog.h"
#include "backoffice/summary/collect_test_bills.h"
#include "platform/card/mifare_card_sim.h"
#include "platform/files/ini_file.h"
#include "platform/prompt/prompts_fake.h"
#include "platform/text/cp936.h"

namespace backoffice::summary {
namespace {

using platform::db::Backend;
using platform::prompt::Answer;
using platform::prompt::FakePrompts;
using testing::TestBill;
using testing::TestLine;

// Header() reads this bill. The tests expect it as the ID of a bill inserted with default TestBill
// values.
constexpr const char* kBill = "24010100001";

// Prompts that run `before_ask` once, before the first question is answered
// (another counter acting while the cashier reads it).
class RacingPrompts final : public platform::prompt::Prompts {
 public:
  FakePrompts fake;
  std::function<void()> before_ask;
  void ShowInfo(std::string_view text, std::string_view caption) override {
    fake.ShowInfo(text, caption);
  }
  Answer Ask(std::string_view text, std::string_view caption) override {
    // std::exchange clears the hook before calling it, so it runs on the first question only; a
    // second question goes straight to the fake.
    if (before_ask) std::exchange(before_ask, nullptr)();
    return fake.Ask(text, caption);
  }
  std::optional<std::string> Input(std::string_view caption,
                                   std::string_view prompt,
                                   std::string_view text) override {
    return fake.Input(caption, prompt, text);
  }
};

// The demo restaurant, counter POS1, and a form on it.
class CollectFormTest : public ::testing::TestWithParam<Backend> {
 protected:
  void SetUp() override {
    // The form holds a reference to *dm_, so it is destroyed before SetUp replaces dm_. This
    // matters when a looping test calls SetUp again.
    form_.reset();
    // Resetting both fakes drops answers queued and prompts recorded by an earlier loop iteration.
    prompts_.fake = FakePrompts();
    companions_ = common::testing::ScriptedCompanions();
    db_ = common::testing::DemoDatabase::Make(GetParam());
    // Make returns null when the backend cannot be set up; the skip message ties that to
    // QV_TEST_PG.
    if (!db_) GTEST_SKIP() << "QV_TEST_PG is not set";
    // The test's own connection, used to seed rows and inspect what the form wrote; dm_ gets a
    // separate one.
    conn_.emplace(db_->Open());
    common::ModuleSettings settings;
    settings.AppDir = db_->dir();
    settings.LocalComputer = "POS1";
    settings.CashierID = "9999";  // no discount limits
    // TDm gets the racing wrapper, so every question the form asks passes through before_ask.
    dm_ = std::make_unique<common::TDm>(settings, db_->Open(), prompts_);
  }

  FakePrompts& prompts() { return prompts_.fake; }
  platform::db::Connection& conn() { return *conn_; }

  // The default of one empty TestLine gives a bill with a single line.
  void Bill(TestBill bill = {}, std::vector<TestLine> lines = {{}}) {
    testing::InsertBill(conn(), bill);
    testing::InsertLines(conn(), bill.Bill_ID, lines);
  }

  // Writes "1" or "0" under [HuiZong] in the demo folder's SystemSet/LocalSysInfo.ini, which the
  // card tests use to turn input methods on.
  void HuiZong(const char* key, bool on) {
    platform::files::IniFile ini(db_->dir() / "SystemSet" / "LocalSysInfo.ini");
    ini.WriteString("HuiZong", key, on ? "1" : "0");
  }

  TFrm_Collect& Open(const std::string& bill = "", int mode = 2) {
    // The old form goes first, so a reference returned by an earlier Open or OpenTable is invalid
    // after this call.
    form_.reset();
    form_ = std::make_unique<TFrm_Collect>(CollectServices{
        .dm = *dm_,
        .companions = companions_,
        .rf_reader = rf_reader_,
        .print = [this](const std::string& bill_id, std::string& msg) {
          printed_.push_back(bill_id);
          // An empty print_failure_ adds nothing to the message;
          // PrintTotalsThenPrintsAndShowsOnlyAFailure sets it to see the failure shown.
          msg += print_failure_;
        }});
    form_->CreateForBill(bill, mode);
    return *form_;
  }

  TFrm_Collect& OpenTable(const std::string& table) {
    TFrm_Collect& form = Open();
    form.edtTableChange(table);
    // The tests expect the table's bill to be loaded only after this change-then-exit sequence.
    form.edtTableExit();
    return form;
  }

  std::optional<platform::db::Row> Header() {
    return conn().QueryFirst("SELECT * FROM H_C_BillInfo WHERE Bill_ID = ?",
                             {std::string(kBill)});
  }

  std::unique_ptr<common::testing::DemoDatabase> db_;
  std::optional<platform::db::Connection> conn_;
  RacingPrompts prompts_;
  std::unique_ptr<common::TDm> dm_;
  common::testing::ScriptedCompanions companions_;
  // Stays empty unless a test installs a reader factory, as the RF card test does.
  std::function<std::unique_ptr<RfCardRead>(int)> rf_reader_;
  std::vector<std::string> printed_;
  std::string print_failure_;
  std::unique_ptr<TFrm_Collect> form_;
};

// A subclass exists only so that its tests can be instantiated with SQLite alone.
class CollectFormSqliteTest : public CollectFormTest {};

// The dialog parameters decide the entry mode. Empty or non-numeric input gives mode 1 full
// screen; "2;" gives mode 2 in a window. "1;<bill>;" loads the bill with table A001 and locks the
// table edit. Every case returns "1;no returns.".
TEST_P(CollectFormSqliteTest, EntryParametersChooseModeAndBill) {
  Bill();
  struct Case {
    std::string params;
    int mode;
    bool full_screen;
    std::string bill;
    bool table_enabled;
  };
  const Case cases[] = {
      {"", 1, true, "", true},
      {"abc", 1, true, "", true},
      {"2;", 2, false, "", true},
      {std::string("1;") + kBill + ";", 1, true, kBill, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.params);
    std::optional<CollectState> seen;
    std::string seen_bill;
    CollectDialogRoad road;
    road.prompts = &prompts_;
    road.companions = &companions_;
    // The show callback captures the form's state at the moment it would appear.
    road.show = [&](TFrm_Collect& form) {
      seen = form.state();
      seen_bill = form.FBillID();
    };
    common::ModuleSettings settings = dm_->settings();
    // The dialog opens its own connection, so it is pointed at the demo database.
    settings.ConnectionString = db_->connection_string();
    EXPECT_EQ(RunCollectDialog(settings, c.params, road), "1;no returns.");
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->FEntryMode, c.mode);
    EXPECT_EQ(seen->full_screen, c.full_screen);
    EXPECT_EQ(seen_bill, c.bill);
    EXPECT_EQ(seen->edtTable_enabled, c.table_enabled);
    if (!c.bill.empty()) {
      EXPECT_EQ(seen->edtTable, "A001");
    }
  }
}

// With the counter row for POS1 removed, the form closes as soon as it is created and names the
// counter in its message.
TEST_P(CollectFormSqliteTest, UnknownCounterEndsTheDialogAsCancelled) {
  conn().Execute("DELETE FROM H_S_CounterComputer WHERE Computer_Name = ?",
                 {std::string("POS1")});
  TFrm_Collect& form = Open();
  EXPECT_TRUE(form.state().closed);
  EXPECT_EQ(prompts().infos(),
            std::vector<std::string>{
                "款台设置不正确,请联系管理员设置后登陆.(本机: POS1)"});
}

TEST_P(CollectFormSqliteTest, LoadBillRefusesMissingTotalledAndUnweighedBills) {
  struct Case {
    const char* why;
    std::function<void()> setup;
    std::string message;
  };
  const Case cases[] = {
      {"no open bill", [] {}, "未开单或者单据已被其他款台更改."},
      {"totalled once with SC11",
       [this] {
         Bill();
         // Having no WHERE clause is enough here, because the case inserted a single bill.
         conn().Execute("UPDATE H_C_BillInfo SET IfBillChecked = 1");
         testing::SetSwitch(conn(), "SC11", true);
       },
       "A001 已汇总,不能多次汇总."},
      {"an estimated line never weighed with SC22",
       [this] {
         TestLine weighed;
         weighed.Dish_Name = "鲈鱼";
         weighed.Amount = "1.5";
         weighed.IfEstimate = true;
         TestLine unweighed;
         unweighed.Dish_Name = "龙虾";
         unweighed.Amount = "2";
         unweighed.IfEstimate = true;
         // Both lines are estimated. The expected message names only the amount-2 line, and after
         // the loop the amount-1.5 line is expected to be marked changed.
         Bill({}, {weighed, unweighed});
         testing::SetSwitch(conn(), "SC22", true);
       },
       "商品未更改过数量,不能汇总结账:\r-------------------------------\r"
       "龙虾 -> 2\r"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    // A fresh database per case, so each refusal is seen on its own data.
    SetUp();
    c.setup();
    TFrm_Collect& form = OpenTable("A001");
    EXPECT_EQ(prompts().infos(), std::vector<std::string>{c.message});
    EXPECT_EQ(form.FBillID(), "");
    EXPECT_TRUE(form.state().lines.empty());
    EXPECT_TRUE(form.state().edtTable_enabled);
    EXPECT_EQ(form.state().focus, "edtTable");
  }
  // The weighed line was marked changed; the whole one was not.
  const auto marks = conn().Query(
      "SELECT COALESCE(Dish_IfEstimateChanged, 0) AS changed FROM "
      "H_C_BillDetail ORDER BY ID");
  // The query runs after the loop, so it reads the database of the last case, the SC22 one.
  ASSERT_EQ(marks.size(), 2u);
  EXPECT_EQ(marks[0].AsInt("changed"), 1);
  EXPECT_EQ(marks[1].AsInt("changed"), 0);
}

// A bill with CurrentStatus 10 raises exactly one question. Yes takes it over and resets
// CurrentStatus and PayingCounterID to 0; No leaves the header untouched and loads no bill.
TEST_P(CollectFormSqliteTest, HeldBillIsTakenOverOnlyWhenTheCashierSaysYes) {
  for (const bool yes : {true, false}) {
    SCOPED_TRACE(yes);
    SetUp();
    TestBill bill;
    bill.CurrentStatus = 10;
    bill.PayingCounterID = 99;
    Bill(bill);
    prompts().QueueAnswer(yes ? Answer::kYes : Answer::kNo);
    TFrm_Collect& form = OpenTable("A001");
    ASSERT_EQ(prompts().shown().size(), 1u);
    EXPECT_EQ(prompts().shown()[0].text, "A001 由手机结账中,是否继续操作?");
    EXPECT_EQ(form.FBillID(), yes ? kBill : "");
    EXPECT_EQ(Header()->AsInt("CurrentStatus"), yes ? 0 : 10);
    EXPECT_EQ(Header()->AsInt("PayingCounterID"), yes ? 0 : 99);
  }
}

// Runs on both backends. The first question triggers the hook, which moves the bill from counter 2
// to counter 3. The form is then expected to ask again naming counter 3, and the second queued Yes
// takes it over.
TEST_P(CollectFormTest, TakeOverThatLosesTheRaceReloadsAndAsksAgain) {
  TestBill bill;
  bill.CurrentStatus = 10;
  bill.PayingCounterID = 2;
  Bill(bill);
  // While the question is open, counter 3 takes the bill from counter 2.
  prompts_.before_ask = [this] {
    // A separate connection makes the change come from outside the form's connection. The expected
    // count of 1 confirms the guarded update really moved the bill.
    platform::db::Connection other = db_->Open();
    ASSERT_EQ(other.Execute("UPDATE H_C_BillInfo SET PayingCounterID = 3 "
                            "WHERE Bill_ID = ? AND PayingCounterID = 2",
                            {std::string(kBill)}),
              1);
  };
  prompts().QueueAnswer(Answer::kYes);
  prompts().QueueAnswer(Answer::kYes);
  TFrm_Collect& form = OpenTable("A001");
  ASSERT_EQ(prompts().shown().size(), 2u);
  EXPECT_EQ(prompts().shown()[0].text, "A001 正被 2号款台结帐,是否继续操作?");
  EXPECT_EQ(prompts().shown()[1].text, "A001 正被 3号款台结帐,是否继续操作?");
  EXPECT_EQ(form.FBillID(), kBill);
  EXPECT_EQ(Header()->AsInt("CurrentStatus"), 0);
  EXPECT_EQ(Header()->AsInt("PayingCounterID"), 0);
}

// Needs no database. Service rate: empty, negative or non-numeric input gives "0", with no upper
// bound (150 stays). Discount rate: anything outside 0..100 or not a number gives "100".
TEST(CollectRatesTest, RatesAreNormalisedOnLeavingTheEdits) {
  const std::pair<const char*, const char*> service[] = {
      {"", "0"}, {"-5", "0"}, {"abc", "0"}, {"15", "15"}, {"150", "150"}};
  for (const auto& [typed, shown] : service) {
    EXPECT_EQ(NormalServiceRate(typed), shown) << typed;
  }
  const std::pair<const char*, const char*> discount[] = {
      {"", "100"}, {"150", "100"}, {"-5", "100"}, {"x", "100"},
      {"0", "0"},  {"85", "85"},   {"100", "100"}};
  for (const auto& [typed, shown] : discount) {
    EXPECT_EQ(NormalDiscountRate(typed), shown) << typed;
  }
}

// The result says whether the key is let through. A digit is refused only when it would be a third
// decimal, and a second point or a letter is refused. Backspace (8), Delete (127) and Enter (13)
// always pass.
TEST_P(CollectFormSqliteTest, MoneyKeysOfTheTableSetMoney) {
  TFrm_Collect& form = Open();
  struct Case {
    const char* text;
    std::size_t caret;
    char key;
    bool taken;
  };
  const Case cases[] = {
      {"12.34", 5, '5', false},  // a third decimal at the end
      {"12.3", 4, '4', true},    // the second decimal
      {"12.34", 1, '5', true},   // a digit in the yuan
      {"12.34", 2, '.', false},  // a second point
      {"12", 2, '.', true},     {"12", 2, 'a', false},
      {"12.34", 5, 8, true},    // Backspace
      {"12.34", 5, 127, true},  // Delete
      {"12.34", 5, 13, true},   // Enter
  };
  for (const Case& c : cases) {
    EXPECT_EQ(form.edtTableSetMoneyKeyPress(c.text, c.caret, c.key), c.taken)
        << c.text << " " << c.caret << " " << int(c.key);
  }
}

TEST_P(CollectFormSqliteTest, TablePickerAsksForTheKindOfTheSwitch) {
  Bill();
  for (const bool sc11 : {false, true}) {
    SCOPED_TRACE(sc11);
    testing::SetSwitch(conn(), "SC11", sc11);
    // Cleared per iteration, so each check sees only that iteration's picker request.
    companions_.requests.clear();
    // The reply "0;A001;" picks table A001, which loads its bill.
    companions_.QueueReply("0;A001;");
    TFrm_Collect& form = Open();
    form.edtTableRightButtonClick();
    // The picker's kind is 3 with SC11 on and 2 with it off.
    EXPECT_EQ(companions_.requests,
              std::vector<std::string>{std::string("qvTableList.dll 2;") +
                                       (sc11 ? "3" : "2") + ";;"});
    EXPECT_EQ(form.FBillID(), kBill);
    EXPECT_EQ(form.state().edtTable, "A001");
  }
  // A cancelled picker changes nothing.
  TFrm_Collect& form = Open();
  form.edtTableRightButtonClick();
  EXPECT_EQ(form.FBillID(), "");
  // A table without a bill drops the bill shown before.
  TFrm_Collect& shown = OpenTable("A001");
  ASSERT_EQ(shown.FBillID(), kBill);
  shown.edtTableChange("A002");
  shown.edtTableExit();
  EXPECT_EQ(shown.FBillID(), "");
  EXPECT_TRUE(shown.state().lines.empty());
}

// Worked total: 38.5 for the fish line plus 6 × 3 for the cola line gives 56.50.
TEST_P(CollectFormSqliteTest, PreviewShowsWhatTheTotalWrites) {
  TestLine fish;
  fish.Price = "38.5";
  TestLine cola;
  cola.Dish_ID = "04102";
  cola.Dish_Name = "可乐";
  cola.Price = "6";
  cola.Amount = "3";
  Bill({}, {fish, cola});
  TFrm_Collect& form = OpenTable("A001");
  form.edtDiscountRateChange("150");
  form.edtServiceRateChange("-5");
  // A single exit of the service edit is expected to normalise both fields: discount 150 becomes
  // 100 and service -5 becomes 0.
  form.edtServiceRateExit();
  EXPECT_EQ(form.state().edtDiscountRate, "100");
  EXPECT_EQ(form.state().edtServiceRate, "0");
  form.edtDiscountRateChange("90");
  form.edtServiceRateExit();
  // The previewed actual pay is captured here and later compared with ActualPay as written by the
  // total.
  const std::string preview = form.state().edtActualPay;
  EXPECT_EQ(form.state().lblTotal, "点单金额:56.50");
  EXPECT_EQ(form.state().lines.size(), 2u);
  form.btnOkClick();
  EXPECT_TRUE(form.state().collected);
  EXPECT_EQ(prompts().infos(), std::vector<std::string>{"A001 汇总完成!"});
  EXPECT_EQ(platform::money::FormatMoney2(Header()->AsMoney("ActualPay")),
            preview);
  EXPECT_EQ(Header()->AsInt("DisCountRate"), 90);
}

// With SC15 off, OK closes the form. With it on, the form stays open and is cleared for the next
// table, with focus back on the table edit.
TEST_P(CollectFormSqliteTest, OkClosesOrStaysOpenBySC15) {
  for (const bool sc15 : {false, true}) {
    SCOPED_TRACE(sc15);
    SetUp();
    Bill();
    testing::SetSwitch(conn(), "SC15", sc15);
    TFrm_Collect& form = OpenTable("A001");
    form.btnOkClick();
    EXPECT_TRUE(form.state().collected);
    EXPECT_EQ(form.state().closed, !sc15);
    if (sc15) {
      EXPECT_EQ(form.state().edtTable, "");
      EXPECT_TRUE(form.state().edtTable_enabled);
      EXPECT_EQ(form.FBillID(), "");
      EXPECT_EQ(form.state().focus, "edtTable");
    }
  }
}

// SC05 makes the print button visible. Pressing it totals the bill, passes kBill to the print hook
// and shows the hook's failure text as the only message.
TEST_P(CollectFormSqliteTest, PrintTotalsThenPrintsAndShowsOnlyAFailure) {
  Bill();
  testing::SetSwitch(conn(), "SC05", true);
  print_failure_ = "打印机未连接.";
  TFrm_Collect& form = OpenTable("A001");
  EXPECT_TRUE(form.state().print_visible);
  form.btnPrintClick();
  EXPECT_EQ(printed_, std::vector<std::string>{kBill});
  EXPECT_EQ(prompts().infos(), std::vector<std::string>{"打印机未连接."});
  EXPECT_TRUE(form.state().closed);
}

TEST_P(CollectFormSqliteTest, TypeThreeTableGoesOnToCheckoutAfterClosing) {
  Bill();
  conn().Execute("UPDATE H_C_BillInfo SET Table_Type = 3");
  TFrm_Collect& form = OpenTable("A001");
  form.btnOkClick();
  EXPECT_TRUE(form.state().closed);
  EXPECT_TRUE(prompts().infos().empty());
  EXPECT_TRUE(companions_.requests.empty());  // not before it has closed
  form.AfterClose();
  EXPECT_EQ(
      companions_.requests,
      std::vector<std::string>{std::string("qvBillPay.dll 2;") + kBill + ";"});
}

// A line with TableSet 1 forces type 1, locks the type and enables the set-money edit. Leaving
// that edit keeps 12.345 to the fen as 12.35, which the total writes to TableMealMoney.
TEST_P(CollectFormSqliteTest, TableSetBillIsAGroupBill) {
  TestLine set;
  set.TableSet = 1;
  Bill({}, {set, {}});
  TFrm_Collect& form = OpenTable("A001");
  EXPECT_EQ(form.state().cmbxType, 1);
  EXPECT_FALSE(form.state().cmbxType_enabled);
  EXPECT_TRUE(form.state().edtTableSetMoney_enabled);
  // Money beyond the fen is kept to the fen.
  form.edtTableSetMoneyChange("12.345");
  form.edtTableSetMoneyExit();
  EXPECT_EQ(form.state().edtTableSetMoney, "12.35");
  form.btnOkClick();
  EXPECT_EQ(platform::money::FormatMoney2(Header()->AsMoney("TableMealMoney")),
            "12.35");
}

// The three HuiZong keys turn on three input methods, so each case first asks qvCardTypes.dll to
// choose one. Methods 0 and 1 then ask for the card; method 3 stores only the card type.
// Cancelling either dialog returns to item 0 with card type -1.
TEST_P(CollectFormSqliteTest, MemberByCompanionCardOrBackToOrdinary) {
  Bill();
  HuiZong("ShouGongShuRu", true);
  HuiZong("CiTiaoKaJi", true);
  HuiZong("IcKaJi", true);
  struct Case {
    const char* why;
    std::vector<std::string> replies;
    int item;
    int card_type;
    std::string card;
    bool vip;
  };
  const Case cases[] = {
      {"typed card", {"0;0;", "0;8001;G01;1;王五;"}, 2, 0, "8001", true},
      {"swiped card without VIP",
       {"0;1;", "0;8002;G02;0;赵六;"},
       2,
       1,
       "8002",
       false},
      {"IC card, identified at checkout", {"0;3;"}, 2, 3, "", false},
      {"method dialog cancelled", {"1;"}, 0, -1, "", false},
      {"card dialog cancelled", {"0;0;", "1;no called;"}, 0, -1, "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    companions_.requests.clear();
    // Replies are consumed in request order: the method choice first, then the card dialog.
    for (const std::string& reply : c.replies) companions_.QueueReply(reply);
    TFrm_Collect& form = OpenTable("A001");
    form.cmbxTypeChange(2);
    EXPECT_EQ(form.state().cmbxType, c.item);
    EXPECT_EQ(form.member().FCardType, c.card_type);
    EXPECT_EQ(form.member().FCardID, c.card);
    EXPECT_EQ(form.member().FIsVip, c.vip);
    // Whatever happens later, the method chooser is always the first request.
    EXPECT_EQ(companions_.requests.front(), "qvCardTypes.dll 2;1;");
  }
  // A typed member is written by the total.
  companions_.QueueReply("0;0;");
  companions_.QueueReply("0;8001;G01;1;王五;");
  TFrm_Collect& form = OpenTable("A001");
  form.cmbxTypeChange(2);
  form.btnOkClick();
  EXPECT_EQ(Header()->AsText("DstCard_ID"), "8001");
  EXPECT_EQ(Header()->AsText("Guest_Name"), "王五");
  EXPECT_EQ(Header()->AsInt("CardType"), 0);
}

// With only method "0" listed, no chooser is shown and the form goes straight to qvInputCard.dll;
// the queued cancel ends it.
TEST_P(CollectFormSqliteTest, SingleMethodNeedsNoChoiceAndNoneIsManual) {
  Bill();
  companions_.QueueReply("1;");  // the card dialog is cancelled
  TFrm_Collect& form = OpenTable("A001");
  EXPECT_EQ(form.FCardInputModes(), std::vector<std::string>{"0"});
  form.cmbxTypeChange(2);
  EXPECT_EQ(companions_.requests,
            std::vector<std::string>{"qvInputCard.dll 2;1;"});
}

// A card of the demo shop on the simulated reader, port 2.
platform::card::MifareCard ShopCard(const char* shop = "QW0001") {
  platform::card::MifareCard card;
  card.serial = 0x0A0B0C0D;
  for (std::string& key : card.sector_keys) key = "FFFFFFFFFFFF";
  // The reader below is started with shop "QW0001"; ShopCard("XX9999") gives the other-shop case.
  card.SetBlock(1, shop);
  // The name is stored as GBK bytes, and the test expects the form to show it decoded as "王小明".
  card.SetBlock(4, "600123" + platform::text::ToGbk("王小明").bytes());
  card.SetBlock(10, "G0000042123456");
  card.SetBlock(13, "            1");
  return card;
}

TEST_P(CollectFormSqliteTest, RfCardReadWaitsAndEndsByCardOrCancel) {
  Bill();
  HuiZong("ShePinKaJi", true);
  platform::card::SimulatedRfReader reader(2);
  // The form calls this factory when a card read starts; it reads from the simulated reader on the
  // port it is given, with no timing delays.
  rf_reader_ = [&](int port) {
    return StartRfCardRead(reader, db_->dir(), port, "QW0001",
                           platform::card::CardTiming::None());
  };
  const auto wait_for_end = [](TFrm_Collect& form) {
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::minutes(1);
    // The one-minute deadline keeps a read that never ends from hanging the test.
    while (form.state().card_waiting &&
           std::chrono::steady_clock::now() < deadline) {
      form.CardReadTick();
    }
  };

  // No card yet: the form waits on the member page; the cashier gives up.
  TFrm_Collect& waiting = OpenTable("A001");
  waiting.cmbxTypeChange(2);
  EXPECT_TRUE(waiting.state().card_waiting);
  EXPECT_EQ(waiting.state().page, CollectPage::kMember);
  // With no card placed, a tick leaves the form waiting.
  waiting.CardReadTick();
  EXPECT_TRUE(waiting.state().card_waiting);
  // Cancelling the wait returns the type to item 0 and the page to kHistory.
  waiting.btnCancelReadClick();
  EXPECT_FALSE(waiting.state().card_waiting);
  EXPECT_EQ(waiting.state().cmbxType, 0);
  EXPECT_EQ(waiting.state().page, CollectPage::kHistory);

  // The shop's card.
  reader.PlaceCard(ShopCard());
  TFrm_Collect& form = OpenTable("A001");
  form.cmbxTypeChange(2);
  wait_for_end(form);
  EXPECT_EQ(form.state().cmbxType, 2);
  EXPECT_EQ(form.member().FCardID, "600123");
  EXPECT_EQ(form.member().FGuestID, "G0000042");
  EXPECT_EQ(form.member().FGuestName, "王小明");
  EXPECT_TRUE(form.member().FIsVip);
  EXPECT_EQ(form.member().FCardType, 2);
  EXPECT_EQ(form.state().lbVipPrice, "会员价:  是");
  EXPECT_TRUE(form.state().pnlInfos_visible);

  // A card of another shop.
  reader.PlaceCard(ShopCard("XX9999"));
  TFrm_Collect& other = OpenTable("A001");
  other.cmbxTypeChange(2);
  wait_for_end(other);
  EXPECT_EQ(other.state().cmbxType, 0);
  EXPECT_EQ(other.member().FCardID, "");
  EXPECT_EQ(prompts().infos().back(), "非本店用卡.");
}

// CollectFormTest cases run on both backends; the PostgreSQL run is skipped in SetUp when that
// database is unavailable.
INSTANTIATE_TEST_SUITE_P(Backends, CollectFormTest,
                         ::testing::Values(Backend::kSqlite,
                                           Backend::kPostgresql),
                         [](const auto& info) {
                           return common::testing::BackendName(info.param);
                         });
INSTANTIATE_TEST_SUITE_P(Sqlite, CollectFormSqliteTest,
                         ::testing::Values(Backend::kSqlite),
                         [](const auto& info) {
                           return common::testing::BackendName(info.param);
                         });

}  // namespace
}  // namespace backoffice::summary
