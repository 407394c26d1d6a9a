/*
 * Tests the stored-value card page end to end through the checkout dialog TFrm_PayBill. Each case
 * runs on a demo SQLite database holding one open bill B1 of 88.00, with simulated RF and IC
 * readers. The fixture writes LocalSysInfo.ini to switch the card-input methods on, builds the
 * form, chooses the stored-value mode and then drives the page by its buttons. Tick joins the
 * reader thread before each timer call, so results show in a fixed order. The cases check what the
 * view shows, what is written to the card, the journal rows in H_S_CardOptRecords and the payments
 * booked in H_C_BillPayment.
 */
#include "backoffice/checkout/card_reader_page.h"

#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "backoffice/checkout/checkout_companions_fake.h"
#include "backoffice/checkout/checkout_test_bills.h"
#include "backoffice/checkout/pay_bill_form.h"
#include "backoffice/common/crypto/des.h"
#include "backoffice/common/data/demo_database.h"
#include "platform/card/memory_card_sim.h"
#include "platform/card/mifare_card_sim.h"
#include "platform/money/money_text.h"
#include "platform/prompt/prompts_fake.h"
#include "platform/text/cp936.h"

namespace backoffice::checkout {
namespace {

using platform::card::kIcBalance;
using platform::card::MemoryCard;
using platform::card::MifareCard;
using platform::card::SimulatedIcReader;
using platform::card::SimulatedRfReader;
using platform::money::Money;
using platform::prompt::FakePrompts;

constexpr int kStoredValue = 2;  // 储值卡 in the demo's list
// The balance-block key and the IC reader key used in TestKeys; the simulated IC reader is built
// with the same reader key, so reads only work while the two agree.
constexpr char kBalanceKey[] = "K1234";
constexpr char kReaderKey[] = "4321";
constexpr char kShop[] = "QW0001";  // the demo shop's HeadName

// Dereferences the parse result unchecked, so it is only fed literals that parse as money.
Money Yuan(const char* text) { return *platform::money::ParseMoney(text); }

// Card text fields are written as GBK bytes; the page must decode them back, as the shown member
// name 赵会员 proves.
std::string Gbk(const char* utf8) {
  return platform::text::ToGbk(utf8).bytes();
}

// Each sector gets a distinct key that differs only in one character. RfCard places these plain
// keys on the card, and TestKeys stores them enciphered.
std::string SectorKey(int sector) {
  return "A0A1A2A3A4" + std::string(1, static_cast<char>('A' + sector)) + "0";
}

// Each of the sixteen sector keys is enciphered with its own password, pw100 to pw115. The page
// can only open a sector if deciphering gives back exactly SectorKey(i).
CardKeys TestKeys() {
  CardKeys keys;
  for (int i = 0; i < 16; ++i) {
    keys.RfSectorPasswords[i] = "pw" + std::to_string(100 + i);
    keys.RfSectorKeys[i] =
        common::DesEncryptHex(SectorKey(i), keys.RfSectorPasswords[i]);
  }
  keys.CardBalanceKey = kBalanceKey;
  keys.IcReaderKey = kReaderKey;
  return keys;
}

// The hex form of an enciphered amount, as the RF balance blocks hold it; RfBalance reverses it
// with the same key.
std::string BalanceBlock(const char* yuan) {
  return common::EncryptMoneyHex(Yuan(yuan), kBalanceKey);
}

// An RF card that passes every read check by default. Block 1 carries the demo shop's HeadName,
// and the "other shop" case changes exactly that block. Block 2 feeds the B:01 in the payment
// remark. Block 4 holds the card number followed by the GBK name. Block 5 starts with the G0001
// that is booked as PayModeparamName, followed by the 123456 that the SP19 cases accept as
// password. Blocks 16 and 17 hold zero, and block 18 holds the balance that RfBalance reads back.
MifareCard RfCard(const char* card_no = "800001", const char* balance = "500",
                  std::uint32_t serial = 0x1001) {
  MifareCard card;
  card.serial = serial;
  for (int i = 0; i < 16; ++i) card.sector_keys[i] = SectorKey(i);
  card.SetBlock(1, kShop);
  card.SetBlock(2, "      01");
  card.SetBlock(4, std::string(card_no) + Gbk("赵会员"));
  card.SetBlock(5, "G0001   123456");
  card.SetBlock(6, "13800000001");
  card.SetBlockHex(16, BalanceBlock("0"));
  card.SetBlockHex(17, BalanceBlock("0"));
  card.SetBlockHex(18, BalanceBlock(balance));
  return card;
}

// The IC counterpart of RfCard. The balance is plain text at kIcBalance, and psc is the code the
// simulated card expects. The SP19 test overwrites both the text at 132 and psc together so that
// they stay in step.
MemoryCard IcCard(const char* card_no = "800001", const char* balance = "500") {
  MemoryCard card;
  card.SetText(120, 12, kShop);
  card.SetText(114, 6, "01");
  card.SetText(138, 6, card_no);
  card.SetText(90, 8, "VIP");
  card.SetText(70, 20, Gbk("赵会员"));
  card.SetText(32, 20, "13800000001");
  card.SetText(132, 6, "0A0B0C");
  card.SetText(kIcBalance.offset, kIcBalance.length, balance);
  card.psc = {0x0A, 0x0B, 0x0C};
  return card;
}

// The balance on a card, deciphered.
Money RfBalance(const SimulatedRfReader& reader) {
  return *platform::money::ParseMoney(
      common::DesDecryptHex(reader.card().BlockHex(18), kBalanceKey));
}

// The cases' steps reach into the fixture, so its members are public.
class CardReaderPageTest : public ::testing::Test {
 public:
  // One unpaid bill with one line at 88 gives an open rest of 88.00. The 500 balance on both cards
  // is above that, which is why the page prefills 88.00 rather than the balance.
  void SetUp() override {
    db_ = common::testing::DemoDatabase::Make(platform::db::Backend::kSqlite);
    conn_.emplace(db_->Open());
    settings_.AppDir = db_->dir();
    settings_.CashierID = "9999";
    settings_.CashierName = "店长";
    settings_.LocalComputer = "POS1";
    readers_.rf = &rf_;
    readers_.ic = &ic_;
    // The readers and keys are handed over directly, so the page never loads the makers' library
    // or reads the keys from the ini file.
    readers_.timing = platform::card::CardTiming::None();
    readers_.keys = TestKeys();
    rf_.PlaceCard(RfCard());
    ic_.InsertCard(IcCard());
    testing::TestBill bill;
    bill.Bill_ID = "B1";
    bill.Table_ID = "A001";
    bill.IfBillChecked = false;
    testing::TestLine line;
    line.Dish_Price = Yuan("88");
    bill.lines = {line};
    testing::InsertBill(conn(), bill);
  }

  platform::db::Connection& conn() { return *conn_; }

  // LocalSysInfo.ini with the card-input methods `methods` switched on and
  // the RF reader on COM `rf_port`; the IC reader's COM1 is /dev/icreader.
  void WriteLocalIni(const std::vector<const char*>& methods, int rf_port = 2) {
    // Every call rewrites the whole file, so only the methods named here are on. The [Port] values
    // must match the simulated readers: rf_ answers only on COM 2, and ic_ only on /dev/icreader.
    std::filesystem::create_directories(db_->dir() / "SystemSet");
    std::ofstream ini(db_->dir() / "SystemSet" / "LocalSysInfo.ini");
    ini << "[JieZhang]\r\n";
    for (const char* method : methods) ini << method << "=1\r\n";
    ini << "[Port]\r\nShePin=" << rf_port
        << "\r\nIC=1\r\nCOM1=/dev/icreader\r\n";
  }

  // The dialog on bill B1 with the simulated readers.
  void MakeForm() {
    // The member_code hook stands in for the member code dialog. It records each dialog, then
    // types the next queued password or cancels. An empty queue also cancels, so cases with SP19
    // off that pass nullopt never type anything.
    form_ = std::make_unique<TFrm_PayBill>(CheckoutServices{
        .settings = settings_,
        .conn = conn(),
        .prompts = prompts_,
        .companions = companions_,
        .query = nullptr,
        .print = nullptr,
        .card_readers = &readers_,
        .member_code =
            [this](TFrm_wshPsd& dialog) {
              // The dialog is copied here before it is answered, so its caption and masking can be
              // checked afterwards.
              dialogs_.push_back(dialog);
              const std::optional<std::string> typed =
                  passwords_.empty() ? std::nullopt : passwords_.front();
              if (!passwords_.empty()) passwords_.pop_front();
              if (!typed) return dialog.btnCancelsClick();
              dialog.edtInputChange(*typed);
              dialog.edtInputKeyPress('\r');
            },
        .pause = nullptr});
    form_->CreateForBill("B1", 2);
  }

  // Opens the bill with the RF (or IC) reader and starts the card read.
  TFrm_PayBill& OpenCardPage(bool ic = false, int rf_port = 2) {
    // With a single method switched on, picking stored value and leaving the combo goes straight
    // to the card page and starts a read. No companion query is made.
    WriteLocalIni({ic ? "IcKaJi" : "ShePinKaJi"}, rf_port);
    MakeForm();
    form_->cmbxTypeChange(kStoredValue);
    form_->cmbxTypeExit();
    return *form_;
  }

  // Lets the reader thread end, then the timer show its result.
  void Tick() {
    // Joining the reader thread first makes the following timer tick see the ended run every time.
    // Without it, the result would depend on thread timing.
    form_->card_reader().WaitForReader();
    form_->Timer1Timer();
  }

  TFrm_PayBill& ReadCard(bool ic = false) {
    TFrm_PayBill& form = OpenCardPage(ic);
    Tick();
    return form;
  }

  // Types the amount, presses 确定 and lets the card write end and be shown. A refused amount never
  // starts a thread, so WaitForReader returns at once.
  void Debit(const char* amount) {
    form_->edtCardPayForChange(amount);
    form_->btnCardOkClick();
    Tick();
  }

  const CardReaderState& page() const { return form_->card_reader().state(); }

  std::int64_t Payments() {
    return testing::CountRows(conn(), "H_C_BillPayment", "Bill_ID", "B1");
  }

  std::int64_t Journal() {
    return testing::CountRows(conn(), "H_S_CardOptRecords", "Bill_ID", "B1");
  }

  // The balance the database keeps for card 800001. The cases expect it to move together with the
  // card's balance block.
  Money StoredBalance() {
    return conn()
        .QueryFirst("SELECT SaveCardMoney FROM H_B_Card WHERE Card_ID = ?",
                    {"800001"})
        ->AsMoney(0);
  }

  std::unique_ptr<common::testing::DemoDatabase> db_;
  std::optional<platform::db::Connection> conn_;
  common::ModuleSettings settings_;
  FakePrompts prompts_;
  testing::ScriptedCompanions companions_;
  // The RF simulator answers on COM 2 only. Opening COM 5 in the "wrong port" case therefore
  // fails.
  SimulatedRfReader rf_{2};
  SimulatedIcReader ic_{"/dev/icreader", kReaderKey};
  CardReaders readers_;
  // The member code dialog: the passwords typed in turn (nullopt cancels),
  // and each dialog as it was shown.
  std::deque<std::optional<std::string>> passwords_;
  std::vector<TFrm_wshPsd> dialogs_;
  std::unique_ptr<TFrm_PayBill> form_;
};

// The card balance of 500 covers the bill's 88, so the whole rest is paid. Afterwards 500 - 88 =
// 412 must be both on the card and in H_B_Card.
TEST_F(CardReaderPageTest, RfCardPaysTheWholeBillAndItSettles) {
  TFrm_PayBill& form = ReadCard();
  EXPECT_EQ(form.state().page, PayPage::kCardReader);
  ASSERT_TRUE(page().card_shown) << page().lblCardInfo;
  EXPECT_EQ(page().lbGuestids, "会员卡号：800001");
  EXPECT_EQ(page().lbGuestNames, "会员姓名：赵会员");
  EXPECT_EQ(page().lbGuestPhones, "联系方式：13800000001");
  EXPECT_EQ(page().lblCardMod, "500.00");
  EXPECT_EQ(page().edtCardPayFor, "88.00");  // the open rest, below the balance
  EXPECT_TRUE(page().btnCardOk_enabled);

  Debit("88.00");
  EXPECT_EQ(RfBalance(rf_), Yuan("412"));
  EXPECT_EQ(StoredBalance(), Yuan("412"));
  const auto row = conn().QueryFirst(
      "SELECT * FROM H_C_BillPayment WHERE Bill_ID = 'B1' AND PayMode = 3");
  ASSERT_TRUE(row.has_value());
  EXPECT_EQ(row->AsMoney("PayAmount"), Yuan("88"));
  EXPECT_EQ(row->AsInt("YF"), 1);
  // PayModeParam carries the input method: 2 for RF here and 3 for IC in IcCardPaysPartOfTheBill,
  // matching kCardMethodRf and kCardMethodIc.
  EXPECT_EQ(row->AsInt("PayModeParam"), 2);
  EXPECT_EQ(row->AsText("PayModeparamName"), "G0001");
  EXPECT_EQ(row->AsText("Remark"), "B:01 C:800001 N:赵会员");
  EXPECT_EQ(row->AsMoney("MoneyParam1"), Yuan("500"));
  EXPECT_EQ(row->AsMoney("MoneyParam2"), Yuan("412"));
  // The payment row refers to its journal row by id, and the journal records the balance the card
  // was left with (412).
  EXPECT_EQ(row->AsText("ticket_Amount4"),
            form.card_reader().FCardOptRecordID());
  const auto journal = conn().QueryFirst(
      "SELECT * FROM H_S_CardOptRecords WHERE Bill_ID = 'B1'");
  ASSERT_TRUE(journal.has_value());
  EXPECT_EQ(journal->AsText("id"), form.card_reader().FCardOptRecordID());
  EXPECT_EQ(journal->AsInt("OptType"), 21);
  EXPECT_EQ(journal->AsMoney("ModMoneys"), Yuan("412"));
  // The card paid it all: settled at once, the card row not booked twice.
  EXPECT_TRUE(form.state().settled);
  EXPECT_EQ(Payments(), 1);
  EXPECT_EQ(conn()
                .QueryFirst("SELECT CurrentStatus FROM H_C_BillInfo "
                            "WHERE Bill_ID = 'B1'")
                ->AsInt(0),
            1);
}

// Each failing read must stop the timer and leave only 重读 and 取消 enabled. Cancelling returns to
// the payment rows, and nothing is booked for any case.
TEST_F(CardReaderPageTest, RfReadFailuresLeaveRetryAndCancel) {
  struct Case {
    const char* name;
    std::function<void(CardReaderPageTest&)> setup;
    int rf_port;
    const char* status;
  };
  // Every setup runs before the page opens, so the read sees the changed card. A card number of
  // 800002 is expected to be refused as lost already at the read.
  const Case cases[] = {
      {"wrong port", [](CardReaderPageTest&) {}, 5,
       "打开端口失败，请检查设备及端口设置！"},
      {"other shop",
       [](CardReaderPageTest& t) {
         MifareCard card = RfCard();
         card.SetBlock(1, "QW0999");
         t.rf_.PlaceCard(card);
       },
       2, "非本店用卡."},
      {"lost card",
       [](CardReaderPageTest& t) { t.rf_.PlaceCard(RfCard("800002")); }, 2,
       "卡 800002 已挂失,不能继续使用."},
      {"balance block that is no amount",
       [](CardReaderPageTest& t) {
         MifareCard card = RfCard();
         card.SetBlockHex(18, "00000000000000000000000000000000");
         t.rf_.PlaceCard(card);
       },
       2, "读卡错误."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.setup(*this);
    OpenCardPage(false, c.rf_port);
    Tick();
    EXPECT_EQ(page().lblCardInfo, c.status);
    EXPECT_TRUE(page().btnRetry_enabled);
    EXPECT_TRUE(page().btnCancel_enabled);
    EXPECT_FALSE(page().btnCardOk_enabled);
    EXPECT_FALSE(page().Timer1_enabled);
    // Close the form and restore the default card, so that the next case starts from a fresh read.
    form_->btnCancel1Click();
    EXPECT_EQ(form_->state().page, PayPage::kPayRows);
    form_->FormClose();
    rf_.PlaceCard(RfCard());
  }
  EXPECT_EQ(Payments(), 0);
}

// With no card present, the read keeps waiting. 取消 must end that waiting read, and a new
// stored-value choice must start a fresh one that finds the card.
TEST_F(CardReaderPageTest, RfReadWaitsForACardAndRetryReadsIt) {
  rf_.RemoveCard();
  TFrm_PayBill& form = OpenCardPage();
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::minutes(1);
  // Polls until the waiting status appears, bounded by a one-minute deadline so that a hung read
  // fails the test instead of blocking it.
  while (page().lblCardInfo != "请将卡放于工作区.") {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline);
    std::this_thread::yield();
    form.Timer1Timer();
  }
  EXPECT_TRUE(page().Timer1_enabled);
  EXPECT_FALSE(page().btnRetry_enabled);
  EXPECT_TRUE(page().btnCancel_enabled);  // a waiting read is cancelled here
  form.btnCancel1Click();
  form.card_reader().WaitForReader();
  EXPECT_EQ(form.state().page, PayPage::kPayRows);
  EXPECT_TRUE(form.state().entry_enabled);

  // A card placed after the cancel is picked up only by the new read started from the combo.
  rf_.PlaceCard(RfCard());
  form.cmbxTypeChange(kStoredValue);
  form.cmbxTypeExit();
  Tick();
  EXPECT_TRUE(page().card_shown);
}

// Each failure is found during the debit run and keeps the page on the card with 确定 available,
// without booking anything. The journal row was already written before the write, so three
// attempts leave three rows, none marked succeeded.
TEST_F(CardReaderPageTest, RfDebitThatFailsKeepsTheReadForAnotherTry) {
  struct Case {
    const char* name;
    std::function<void(SimulatedRfReader&)> between;
    const char* status;
  };
  const Case cases[] = {
      {"swapped card",
       [](SimulatedRfReader& rf) {
         // Same number and balance but another serial, so the page can tell that this is not the
         // card it read.
         rf.PlaceCard(RfCard("800001", "500", 0x2002));
       },
       "错误的卡."},
      {"balance changed",
       [](SimulatedRfReader& rf) { rf.PlaceCard(RfCard("800001", "300")); },
       "卡金额发生变化,请重新读卡."},
      {"write failing every time",
       [](SimulatedRfReader& rf) { rf.FailWrites(99); },
       "写卡失败,卡上余额未扣减,请重新操作."},
  };
  // The read in each round sees the default 500 card. Only the `between` step changes what the
  // debit then finds.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ReadCard();
    c.between(rf_);
    Debit("20");
    EXPECT_EQ(page().lblCardInfo, c.status);
    EXPECT_TRUE(page().btnCardOk_enabled);
    EXPECT_TRUE(page().btnCancel_enabled);
    EXPECT_FALSE(page().btnRetry_enabled);
    EXPECT_EQ(form_->state().page, PayPage::kCardReader);
    EXPECT_EQ(Payments(), 0);
    form_->FormClose();
    rf_.FailWrites(0);
    rf_.PlaceCard(RfCard());
  }
  // Each started debit left its journal row, none of them succeeded.
  EXPECT_EQ(testing::CountRows(conn(), "H_S_CardOptRecords", "Bill_ID", "B1"),
            3);
  // Succeed is checked across the whole table, not only for B1, so any succeeded row would fail
  // the case.
  EXPECT_EQ(conn()
                .QueryFirst("SELECT COUNT(*) FROM H_S_CardOptRecords "
                            "WHERE Succeed <> 0")
                ->AsInt(0),
            0);
}

// However the first 确定 goes wrong, the card loses 30 exactly once: 500 - 30 = 470 both on the card
// and in the database. Exactly one payment of 30 is booked in the end.
TEST_F(CardReaderPageTest, RfDebitIsTakenOnceWhateverGoesWrongOnTheWay) {
  struct Case {
    const char* name;
    std::function<void(CardReaderPageTest&)> before;
    // What happens after the first attempt before 确定 is pressed again;
    // none: the first attempt books.
    std::function<void(CardReaderPageTest&)> repair;
  };
  // FailWrites(2) still books on the first 确定, so the failed writes are retried inside that one
  // debit run. Removing the card mid-write leaves the write unconfirmed, and putting the card back
  // with its current contents lets the second 确定 finish without a second subtraction.
  const Case cases[] = {
      {"write failing then passing",
       [](CardReaderPageTest& t) { t.rf_.FailWrites(2); }, nullptr},
      {"card removed mid-write",
       [](CardReaderPageTest& t) { t.rf_.RemoveCardOnNextWrite(); },
       [](CardReaderPageTest& t) {
         EXPECT_EQ(t.page().lblCardInfo,
                   "写卡未确认,请将卡放回读卡区后重新确定.");
         EXPECT_FALSE(t.page().edtCardPayFor_enabled);  // the amount stands
         t.rf_.PlaceCard(t.rf_.card());
       }},
      {"booking failing",
       [](CardReaderPageTest& t) {
         t.conn().Execute(
             "CREATE TRIGGER no_payment BEFORE INSERT ON H_C_BillPayment "
             "BEGIN SELECT RAISE(ABORT, 'disk full'); END");
       },
       [](CardReaderPageTest& t) {
         EXPECT_NE(t.page().lblCardInfo.find("disk full"), std::string::npos)
             << t.page().lblCardInfo;
         EXPECT_EQ(t.StoredBalance(), Yuan("500"));  // rolled back
         t.conn().Execute("DROP TRIGGER no_payment");
       }},
  };
  // Each round resets the payments, the bill's status and the stored balance to 500, and places a
  // fresh card. Earlier rounds therefore cannot change the expected 470.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    conn().Execute("DELETE FROM H_C_BillPayment");
    conn().Execute(
        "UPDATE H_C_BillInfo SET CurrentStatus = 0, "
        "PayingCounterID = 0");
    conn().Execute(
        "UPDATE H_B_Card SET SaveCardMoney = 500 "
        "WHERE Card_ID = '800001'");
    rf_.PlaceCard(RfCard());
    ReadCard();
    c.before(*this);
    Debit("30");
    if (c.repair) {
      EXPECT_EQ(Payments(), 0);
      EXPECT_TRUE(page().btnCardOk_enabled);
      c.repair(*this);
      // The second 确定 reuses the amount of the pending debit. 99 would exceed both the rest and
      // the balance if it were read.
      form_->edtCardPayForChange("99");  // ignored: the first amount goes
      form_->btnCardOkClick();
      Tick();
    }
    EXPECT_EQ(RfBalance(rf_), Yuan("470"));
    EXPECT_EQ(StoredBalance(), Yuan("470"));
    EXPECT_EQ(Payments(), 1);
    ASSERT_EQ(form_->state().dstPay.size(), 1u);
    EXPECT_EQ(form_->state().dstPay[0].PayAmount, Yuan("30"));
    EXPECT_EQ(form_->state().page, PayPage::kPayRows);
    form_->FormClose();
  }
}

// The second 确定 must not start another write while the first is running. FormClose waits for that
// write and books it, so the card shows 500 - 40 = 460 after a single write call.
TEST_F(CardReaderPageTest, ClosingDuringADebitStillBooksIt) {
  ReadCard();
  form_->edtCardPayForChange("40");
  form_->btnCardOkClick();
  form_->btnCardOkClick();  // a second 确定 while the card is written: none
  form_->FormClose();
  EXPECT_EQ(rf_.write_calls(), 1);
  EXPECT_EQ(RfBalance(rf_), Yuan("460"));
  EXPECT_EQ(StoredBalance(), Yuan("460"));
  EXPECT_EQ(Payments(), 1);
}

// Keys missing from [CardReader] come back empty. A value written in the clear is read as it is
// and then rewritten protected. The plain text K1234 therefore disappears from the file, while a
// second read still yields it.
TEST_F(CardReaderPageTest, CardKeysAreReadFromTheSettingsAndKeptProtected) {
  std::filesystem::create_directories(db_->dir() / "SystemSet");
  const std::filesystem::path ini =
      db_->dir() / "SystemSet" / "LocalSysInfo.ini";
  std::ofstream(ini) << "[CardReader]\r\nRfSectorKey3=ABCDEF\r\n"
                        "RfSectorPassword3=pw103\r\nCardBalanceKey=K1234\r\n";
  const CardKeys keys = ReadCardKeys(db_->dir());
  EXPECT_EQ(keys.RfSectorKeys[3], "ABCDEF");
  EXPECT_EQ(keys.RfSectorPasswords[3], "pw103");
  EXPECT_EQ(keys.CardBalanceKey, "K1234");
  EXPECT_EQ(keys.IcReaderKey, "");
  std::ifstream written(ini);
  const std::string text((std::istreambuf_iterator<char>(written)),
                         std::istreambuf_iterator<char>());
  EXPECT_EQ(text.find("K1234"), std::string::npos) << text;
  EXPECT_EQ(ReadCardKeys(db_->dir()).CardBalanceKey, "K1234");
}

// The amount is taken when 确定 is pressed. Text typed while the card is written changes neither the
// booked 50 nor the 500 - 50 = 450 left on the card.
TEST_F(CardReaderPageTest, BookedAmountIsTheOneCapturedAtOk) {
  ReadCard();
  form_->edtCardPayForChange("50");
  form_->btnCardOkClick();
  form_->edtCardPayForChange("1");  // typed while the card is written
  Tick();
  ASSERT_EQ(form_->state().dstPay.size(), 1u);
  EXPECT_EQ(form_->state().dstPay[0].PayAmount, Yuan("50"));
  EXPECT_EQ(RfBalance(rf_), Yuan("450"));
  EXPECT_EQ(form_->FPaidAmount(), Yuan("50"));
}

TEST_F(CardReaderPageTest, AmountsTheCardCannotPayAreRefused) {
  struct Case {
    const char* amount;
    const char* message;
  };
  const Case cases[] = {
      {"abc", "付款金额大于未付金额或者小于零."},
      {"1..2", "付款金额大于未付金额或者小于零."},
      {"-5", "付款金额大于未付金额或者小于零."},
      {"0", "付款金额大于未付金额或者小于零."},
      {"88.01", "付款金额大于未付金额或者小于零."},  // above the open rest
  };
  // One read serves every case. A refused amount leaves the card page ready for the next try.
  ReadCard();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.amount);
    form_->edtCardPayForChange(c.amount);
    form_->btnCardOkClick();
    ASSERT_FALSE(prompts_.infos().empty());
    EXPECT_EQ(prompts_.infos().back(), c.message);
    EXPECT_EQ(form_->card_reader().FCardOptMode(), 20);  // no debit started
  }
  form_->FormClose();
  // With a balance of 20 below the 88 rest, the prefill is the balance. 20.50 exceeds it and is
  // refused before any card write.
  rf_.PlaceCard(RfCard("800001", "20"));
  ReadCard();
  EXPECT_EQ(page().edtCardPayFor, "20.00");  // the balance, below the rest
  form_->edtCardPayForChange("20.50");
  form_->btnCardOkClick();
  EXPECT_EQ(prompts_.infos().back(), "付款金额大于储值卡金额.");
  EXPECT_EQ(rf_.write_calls(), 0);
}

// With SP19 on, the member code dialog asks masked and without the verification-code button.
// Cancelling or a wrong password refuses in an 错误信息 prompt before anything is journalled, booked
// or written. The RF password 123456 is accepted even with blanks around it.
TEST_F(CardReaderPageTest, CardPasswordIsAskedInTheMemberCodeDialogWithSP19) {
  struct Case {
    const char* name;
    bool ic;
    bool sp19;
    std::optional<std::string> typed;  // nullopt: the dialog is cancelled
    const char* refusal;               // empty: the debit is booked
  };
  const Case cases[] = {
      {"RF, switch off", false, false, std::nullopt, ""},
      {"RF, cancelled", false, true, std::nullopt, "未输入卡密码或客户密码."},
      {"RF, wrong", false, true, "654321", "用户密码错误."},
      {"RF, right", false, true, "123456", ""},
      {"RF, right with blanks", false, true, " 123456 ", ""},
      {"IC, switch off", true, false, std::nullopt, ""},
      {"IC, cancelled", true, true, std::nullopt, "未输入卡密码或客户密码."},
      {"IC, wrong", true, true, "123457", "用户密码错误."},
      {"IC, right", true, true, "123456", ""},
  };
  // An IC card whose PSC can be typed on the dialog's keypad.
  MemoryCard ic_card = IcCard();
  // The text field and the PSC are both set to 123456, so that the code typed on the keypad is the
  // one the IC card accepts.
  ic_card.SetText(132, 6, "123456");
  ic_card.psc = {0x12, 0x34, 0x56};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    conn().Execute(
        "UPDATE H_S_Character SET Selected = ? WHERE Character_ID = 'SP19'",
        {c.sp19 ? 1 : 0});
    rf_.PlaceCard(RfCard());
    ic_.InsertCard(ic_card);
    // Exactly one answer is queued per case. A second dialog would find the queue empty and
    // cancel.
    passwords_ = {c.typed};
    dialogs_.clear();
    ReadCard(c.ic);
    ASSERT_TRUE(page().card_shown) << page().lblCardInfo;
    const std::int64_t payments = Payments();
    const std::int64_t journal = Journal();
    const int writes = rf_.write_calls() + ic_.write_calls();
    const std::size_t shown = prompts_.shown().size();
    Debit("10");
    if (c.sp19) {
      ASSERT_EQ(dialogs_.size(), 1u);
      EXPECT_EQ(dialogs_[0].grpbx1, "请输入会员密码或验证码");
      EXPECT_FALSE(dialogs_[0].btnVericode_visible());
      EXPECT_TRUE(dialogs_[0].masked());
    } else {
      EXPECT_TRUE(dialogs_.empty());
    }
    // An empty refusal marks a case that must book exactly one more payment.
    if (*c.refusal != '\0') {
      ASSERT_EQ(prompts_.shown().size(), shown + 1);
      EXPECT_EQ(prompts_.shown().back().text, c.refusal);
      EXPECT_EQ(prompts_.shown().back().caption, "错误信息");
      EXPECT_EQ(Payments(), payments);
      EXPECT_EQ(Journal(), journal);
      EXPECT_EQ(rf_.write_calls() + ic_.write_calls(), writes);
    } else {
      EXPECT_EQ(Payments(), payments + 1);
    }
    form_->FormClose();
  }
}

// 100.5 - 88 = 12.5 is written back as text right-aligned in the 10-character balance field.
// Paying 88 still settles the bill, because it covers the whole rest.
TEST_F(CardReaderPageTest, IcCardPaysPartOfTheBill) {
  ic_.InsertCard(IcCard("800001", "100.5"));
  TFrm_PayBill& form = ReadCard(true);
  ASSERT_TRUE(page().card_shown) << page().lblCardInfo;
  EXPECT_EQ(page().lblCardMod, "100.50");
  EXPECT_EQ(page().lbGuestNames, "会员姓名：赵会员");
  Debit("88");
  EXPECT_EQ(ic_.card().Text(kIcBalance.offset, kIcBalance.length),
            "      12.5");
  const auto row = conn().QueryFirst(
      "SELECT * FROM H_C_BillPayment WHERE Bill_ID = 'B1' AND PayMode = 3");
  ASSERT_TRUE(row.has_value());
  EXPECT_EQ(row->AsInt("PayModeParam"), 3);
  EXPECT_EQ(row->AsMoney("MoneyParam2"), Yuan("12.5"));
  EXPECT_TRUE(form.state().settled);
}

// None of these cases may write to the card. A balance that is no number already fails the read.
// The other cases are refused only at 确定.
TEST_F(CardReaderPageTest, IcCardChecks) {
  struct Case {
    const char* name;
    const char* card_no;
    const char* balance;
    const char* amount;
    const char* read_status;  // a read that fails; else the read shows
    const char* message;      // the refusal at 确定
  };
  const Case cases[] = {
      {"balance that is no number", "800001", "12x", "", "读卡错误,重新读取!",
       ""},
      // 10.005 shows as 10.01; taking 10.01 would leave the card below 0.
      {"rounded balance", "800001", "10.005", "10.01", "",
       "付款金额大于储值卡金额."},
      {"new balance over its 10 bytes", "800001", "12345678.5", "0.05", "",
       "卡余额超出卡上可写的位数,不能扣款."},
      // A lost IC card is seen only at 确定.
      {"lost card", "800002", "500", "10", "", "卡 800002 已被挂失."},
  };
  // Every case gets a fresh card and a fresh form, so the previous case's refusal cannot carry
  // over.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ic_.InsertCard(IcCard(c.card_no, c.balance));
    ReadCard(true);
    if (*c.read_status != '\0') {
      EXPECT_EQ(page().lblCardInfo, c.read_status);
      EXPECT_FALSE(page().card_shown);
    } else {
      ASSERT_TRUE(page().card_shown) << page().lblCardInfo;
      form_->edtCardPayForChange(c.amount);
      form_->btnCardOkClick();
      EXPECT_EQ(prompts_.infos().back(), c.message);
    }
    EXPECT_EQ(ic_.write_calls(), 0);
    form_->FormClose();
  }
  EXPECT_EQ(Payments(), 0);
}

// With both methods on, the companion query decides. A reply starting with 0 and then 2 or 3
// selects that method. A nonzero status or a method that is not a number leaves the dialog on the
// payment rows with the payment-mode combo reset to 0.
TEST_F(CardReaderPageTest, MethodIsAskedWhenSeveralAreOn) {
  WriteLocalIni({"ShePinKaJi", "IcKaJi"});
  struct Case {
    const char* reply;
    PayPage page;
    int method;
  };
  const Case cases[] = {
      {"0;3;", PayPage::kCardReader, 3},
      {"0;2;", PayPage::kCardReader, 2},
      {"1;no returns.;", PayPage::kPayRows, 0},
      {"0;x;", PayPage::kPayRows, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reply);
    MakeForm();
    companions_.QueueReply(c.reply);
    form_->cmbxTypeChange(kStoredValue);
    form_->cmbxTypeExit();
    EXPECT_EQ(form_->state().page, c.page);
    // The same companion request is made whichever reply is queued, so the request does not depend
    // on the answer.
    EXPECT_EQ(companions_.requests.back(), "qvCardTypes.dll 2;2;");
    if (c.page == PayPage::kCardReader) {
      EXPECT_EQ(form_->card_reader().FCardInputMode(), c.method);
    } else {
      EXPECT_EQ(form_->state().cmbxType, 0);
    }
    form_->btnCancel1Click();
    form_->FormClose();
  }
}

}  // namespace
}  // namespace backoffice::checkout
