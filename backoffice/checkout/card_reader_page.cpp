/*
 * Takes a stored-value member card payment on an RF or IC card reader in three steps: read the
 * card, check and debit it, then book the payment. StartRead begins a read job on a reader thread.
 * The form's timer calls Timer1Timer, which polls that thread and, once it has finished, hands
 * over to ShowRead or ShowDebit. btnCardOkClick checks the amount, journals the operation and
 * starts the debit job. ShowDebit books a debit that reached the card through Book, which writes
 * the card balance and the payment row in one transaction. card_, debit_, the two mode fields and
 * state_ carry everything between these steps.
 */
#include "backoffice/checkout/card_reader_page.h"

#include <cstdlib>
#include <exception>
#include <utility>

#include "backoffice/common/crypto/des.h"
#include "backoffice/common/host/error_text.h"
#include "backoffice/common/host/message_box.h"
#include "platform/card/vendor_readers.h"
#include "platform/db/insert_row.h"
#include "platform/db/transaction.h"
#include "platform/files/app_dir.h"
#include "platform/files/ini_file.h"
#include "platform/money/money_text.h"
#include "platform/secret/secret_box.h"
#include "platform/text/cp936.h"
#include "platform/text/trim.h"

namespace backoffice::checkout {

using common::kErrorCaption;
using common::kInfoCaption;
using platform::card::BalanceStands;
using platform::card::IcCardJob;
using platform::card::IcCardMode;
using platform::card::IcField;
using platform::card::RfCardJob;
using platform::card::RfCardMode;
using platform::money::FormatMoney2;
using platform::money::Money;

namespace {

// The PayMode that every booked card payment gets.
constexpr int kModeStoredValue = 3;
// The settings section that every card key is read from.
constexpr char kSection[] = "CardReader";

// Characters `first`-`last` (1-based, bytes as on the card) of a GBK block,
// trimmed, as UTF-8.
std::string Chars(std::string_view block, std::size_t first, std::size_t last) {
  // A block shorter than `first` gives an empty text. substr clips at the block's end, so
  // Chars(block, 7, 12) takes bytes 7 to 12, or as many of them as there are.
  if (block.size() < first) return std::string();
  const std::string_view part = block.substr(first - 1, last - first + 1);
  return platform::text::FromGbk(platform::text::GbkText(
      std::string(platform::text::TrimSpaceAndControls(part))));
}

// Unlike Chars, converts the whole field without trimming.
std::string FromCard(std::string_view text) {
  return platform::text::FromGbk(platform::text::GbkText(std::string(text)));
}

// The amount of an enciphered balance block; nullopt when it is none.
std::optional<Money> BlockAmount(std::string_view hex, std::string_view key) {
  // A key that fails, hex that does not decipher or a text that is no amount all give nullopt.
  // That fails an RF read's balance-block check, and ShowRead reads it as zero.
  try {
    return platform::money::ParseMoney(
        platform::text::TrimSpaceAndControls(common::DesDecryptHex(hex, key)));
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// The lost-card marks of a card: its H_B_Card row's flag and holder, and
// whether the lost-card list has it.
struct LostMarks {
  bool if_lost = false;
  std::string guest_name;
  bool listed = false;
};

// A card with no H_B_Card row gets no lost flag and an empty holder name; the lost-card list is
// queried separately. Database errors reach the caller.
LostMarks FindLostMarks(platform::db::Connection& conn,
                        const std::string& card_no) {
  LostMarks marks;
  if (const auto card = conn.QueryFirst(
          "SELECT Guest_Name, COALESCE(ifLost, 0) AS ifLost FROM H_B_Card "
          "WHERE Card_ID = ?",
          {card_no})) {
    marks.if_lost = card->AsInt("ifLost") != 0;
    marks.guest_name = card->AsText("Guest_Name");
  }
  marks.listed = conn.QueryFirst(
                         "SELECT Card_ID FROM H_S_LostCardRecord "
                         "WHERE Card_ID = ?",
                         {card_no})
                     .has_value();
  return marks;
}

}  // namespace

// Filled by ShowRead and dropped by StartRead or by a booking that succeeds; a debit job takes its
// serial, card number and balance block.
struct CardReaderPage::Card {
  std::string branch_id;
  std::string card_no;
  std::string member_name;
  std::string phone;
  std::string guest_id;  // the payment row's parameter name
  std::string password;  // asked with SP19
  Money balance;
  std::uint32_t serial = 0;   // RF: the card read
  std::string balance_block;  // RF: block 18 in hex; IC: the balance text
};

// Made by btnCardOkClick; ShowDebit sets on_card and unconfirmed from the debit job's outcome.
struct CardReaderPage::Debit {
  Money amount;  // captured at 确定 and booked as it stands
  Money balance_after;
  std::string new_block;     // RF: block 18 to write; IC: the balance text
  bool on_card = false;      // the card holds it; the booking is open
  bool unconfirmed = false;  // the last attempt ended unseen
};

CardKeys ReadCardKeys(const std::filesystem::path& app_dir) {
  CardKeys keys;
  const platform::core::Result<std::filesystem::path> file =
      platform::files::ResolvePath(app_dir, "SystemSet\\LocalSysInfo.ini");
  // No settings file means every key stays empty.
  if (!file) return keys;
  platform::files::IniFile ini(*file);
  // The secret box is made only once a key is present. Its key file comes from QV_SECRET_KEY_FILE
  // when that is set and not empty, otherwise from SystemSet/qvsecret.key under the program
  // directory.
  std::optional<platform::secret::SecretBox> box;
  const auto read = [&](const std::string& key) -> std::string {
    if (!ini.ValueExists(kSection, key)) return std::string();
    if (!box) {
      const char* configured = std::getenv("QV_SECRET_KEY_FILE");
      box.emplace(configured != nullptr && *configured != '\0'
                      ? std::filesystem::path(configured)
                      : app_dir / "SystemSet" / "qvsecret.key");
    }
    return platform::secret::ReadSecret(ini, kSection, key, "", *box);
  };
  // One key and one password for each sector slot; a value the file lacks stays empty.
  for (std::size_t i = 0; i < keys.RfSectorKeys.size(); ++i) {
    keys.RfSectorKeys[i] = read("RfSectorKey" + std::to_string(i));
    keys.RfSectorPasswords[i] = read("RfSectorPassword" + std::to_string(i));
  }
  keys.CardBalanceKey = read("CardBalanceKey");
  keys.IcReaderKey = read("IcReaderKey");
  return keys;
}

CardReaderPage::CardReaderPage(platform::db::Connection& conn,
                               platform::prompt::Prompts& prompts,
                               std::filesystem::path app_dir,
                               const CardReaders* readers,
                               AskCardPassword ask_password)
    : conn_(conn),
      prompts_(prompts),
      app_dir_(std::move(app_dir)),
      readers_(readers),
      ask_password_(std::move(ask_password)) {}

// The reader threads go first, before any other member of the page is destroyed.
CardReaderPage::~CardReaderPage() {
  FRfCardThread_.reset();
  FIcCardThread_.reset();
}

void CardReaderPage::Info(std::string_view message, std::string_view caption) {
  common::ShowInfoMsg(prompts_, message, caption);
}

const CardKeys& CardReaderPage::keys() {
  // Read once and cached; keys handed in with the readers take the place of the settings file.
  if (!keys_) {
    keys_ = readers_ != nullptr && readers_->keys ? *readers_->keys
                                                  : ReadCardKeys(app_dir_);
  }
  return *keys_;
}

void CardReaderPage::StartRead(int method, CardPayBill bill) {
  // A new read forgets the card and any debit from before.
  bill_ = std::move(bill);
  FCardInputMode_ = method;
  card_.reset();
  debit_.reset();
  StartReader(method == kCardMethodRf ? static_cast<int>(RfCardMode::kRead)
                                      : static_cast<int>(IcCardMode::kRead));
}

void CardReaderPage::btnRetryClick() {
  // Ignored while an operation runs, and while a debit already on the card waits to be booked,
  // because StartRead would drop that debit.
  if (state_.Timer1_enabled || (debit_ && debit_->on_card)) return;
  // Only a method already given to StartRead can be retried.
  if (FCardInputMode_ != kCardMethodRf && FCardInputMode_ != kCardMethodIc) {
    return;
  }
  StartRead(FCardInputMode_, bill_);
}

void CardReaderPage::edtCardPayForChange(std::string_view text) {
  state_.edtCardPayFor = std::string(text);
}

bool CardReaderPage::EnsureReader() {
  if (FCardInputMode_ == kCardMethodRf) {
    // A reader handed in takes precedence. Otherwise the vendor library is loaded when first
    // needed and kept for the page's life, and the reason for a failed load is shown.
    if ((readers_ != nullptr && readers_->rf != nullptr) || own_rf_) {
      return true;
    }
    auto loaded = platform::card::LoadRfReaderLibrary(app_dir_);
    if (!loaded) {
      state_.lblCardInfo = loaded.reason();
      return false;
    }
    own_rf_ = std::move(loaded).value();
    return true;
  }
  if ((readers_ != nullptr && readers_->ic != nullptr) || own_ic_) return true;
  auto loaded = platform::card::LoadIcReaderLibrary(app_dir_);
  if (!loaded) {
    state_.lblCardInfo = loaded.reason();
    return false;
  }
  own_ic_ = std::move(loaded).value();
  return true;
}

void CardReaderPage::StartReader(int mode) {
  // One reader operation at a time: the one before has ended or was asked
  // to stop (a read stops at its next step).
  FRfCardThread_.reset();
  FIcCardThread_.reset();
  FCardOptMode_ = mode;
  const bool read = mode == static_cast<int>(RfCardMode::kRead) ||
                    mode == static_cast<int>(IcCardMode::kRead);
  state_.btnRetry_enabled = false;
  state_.btnCardOk_enabled = false;
  // Only a read can be cancelled from the page; a debit runs to its end.
  state_.btnCancel_enabled = read;
  state_.card_shown = false;
  if (read) {
    state_.lblCardInfo = "准备连接设备......";
    state_.lblCardMod = "0.00";
    state_.edtCardPayFor.clear();
    state_.edtCardPayFor_enabled = true;
    state_.lbGuestids = "会员卡号：";
    state_.lbGuestNames = "会员姓名：";
    state_.lbGuestPhones = "联系方式：";
  } else {
    state_.lblCardInfo = "正在连接设备......";
  }
  // Without a reader, a read offers 重试, and a debit leaves 确定 on so it can be sent again.
  if (!EnsureReader()) {
    state_.btnRetry_enabled = read;
    state_.btnCardOk_enabled = !read;
    state_.btnCancel_enabled = true;
    return;
  }
  const platform::card::CardTiming timing =
      readers_ != nullptr ? readers_->timing : platform::card::CardTiming{};
  const CardKeys& card_keys = keys();
  if (FCardInputMode_ == kCardMethodRf) {
    RfCardJob job;
    job.mode = mode;
    job.port = bill_.rf_port;
    // Each sector key is deciphered with its password from the settings.
    for (int sector = 0; sector < platform::card::kRfSectorsRead; ++sector) {
      try {
        job.sector_keys[sector] =
            common::DesDecryptHex(card_keys.RfSectorKeys[sector],
                                  card_keys.RfSectorPasswords[sector]);
      } catch (const std::exception&) {
        job.sector_keys[sector].clear();  // fails as a key that does not load
      }
    }
    if (read) {
      // Block 1 must carry the shop's head name in bytes 1-16, and each block from 16 on must
      // decipher to an amount; otherwise the read fails with that message.
      job.check_block =
          [shop = bill_.ShopHeadName, key = card_keys.CardBalanceKey](
              int block, std::string_view data) -> std::optional<std::string> {
        if (block == 1 && Chars(data, 1, 16) != shop) return "非本店用卡.";
        if (block >= 16 && !BlockAmount(data, key)) return "读卡错误.";
        return std::nullopt;
      };
    } else {
      // A debit job needs card_ and debit_, which btnCardOkClick sets before calling here. It
      // carries the serial and the old block read before, the new block, and whether the last try
      // ended unseen.
      job.card_serial = card_->serial;
      job.balance_hex = card_->balance_block;
      job.new_balance_hex = debit_->new_block;
      job.accept_written = debit_->unconfirmed;
    }
    platform::card::RfReader& reader =
        readers_ != nullptr && readers_->rf != nullptr ? *readers_->rf
                                                       : *own_rf_;
    FRfCardThread_ =
        std::make_unique<platform::card::TCardReadOpt>(reader, job, timing);
    FRfCardThread_->Resume();
  } else {
    IcCardJob job;
    job.mode = mode;
    job.port_name = bill_.ic_port;
    job.reader_key = card_keys.IcReaderKey;
    if (read) {
      job.check_field =
          [shop = bill_.ShopHeadName](
              const IcField& field,
              std::string_view text) -> std::optional<std::string> {
        if (field.offset == platform::card::kIcShopCode.offset &&
            FromCard(text) != shop) {
          return "非本店用卡!";
        }
        // A balance that is no number is no balance: the read fails.
        if (field.offset == platform::card::kIcBalance.offset &&
            !platform::money::ParseMoney(text)) {
          return "读卡错误,重新读取!";
        }
        return std::nullopt;
      };
    } else {
      job.card_no = card_->card_no;
      job.balance = card_->balance_block;
      job.new_balance = debit_->new_block;
      job.accept_written = debit_->unconfirmed;
    }
    platform::card::IcReader& reader =
        readers_ != nullptr && readers_->ic != nullptr ? *readers_->ic
                                                       : *own_ic_;
    FIcCardThread_ =
        std::make_unique<platform::card::TICCardOpt>(reader, job, timing);
    FIcCardThread_->Resume();
  }
  // Set last: Timer1Timer polls only while this is on, and btnCardOkClick and btnRetryClick do
  // nothing while it is.
  state_.Timer1_enabled = true;
}

// The thread of the current method; null before any operation has started.
platform::card::CardThread* CardReaderPage::running() {
  if (FCardInputMode_ == kCardMethodRf) return FRfCardThread_.get();
  return FIcCardThread_.get();
}

void CardReaderPage::WaitForReader() {
  if (platform::card::CardThread* thread = running()) thread->Wait();
}

void CardReaderPage::Cancel() {
  if (platform::card::CardThread* thread = running()) thread->Cancel();
  state_.Timer1_enabled = false;
}

void CardReaderPage::Close() {
  const bool debiting = FCardOptMode_ == static_cast<int>(RfCardMode::kDebit) ||
                        FCardOptMode_ == static_cast<int>(IcCardMode::kDebit);
  // A debit still running is waited for, so even a closed page books one that reached the card. A
  // debit already on the card but not yet booked gets one more booking attempt, and its result is
  // dropped.
  if (debiting && state_.Timer1_enabled) {
    // A debit runs to its end; once on the card it is booked, closed form
    // or not.
    WaitForReader();
    std::optional<PaymentGridRow> booked;
    ShowDebit(booked);
  } else if (debit_ && debit_->on_card) {
    (void)Book();
  }
  // Then stops whatever still runs and switches polling off.
  Cancel();
}

// Called on each timer tick. It copies the thread's status text and, once the thread has finished,
// hands over by operation mode. Returns a row only when a debit was booked on this tick.
std::optional<PaymentGridRow> CardReaderPage::Timer1Timer() {
  std::optional<PaymentGridRow> booked;
  platform::card::CardThread* thread = running();
  if (!state_.Timer1_enabled || thread == nullptr) return booked;
  state_.lblCardInfo = thread->status_text();
  if (!thread->finished()) return booked;
  if (FCardOptMode_ == static_cast<int>(RfCardMode::kRead) ||
      FCardOptMode_ == static_cast<int>(IcCardMode::kRead)) {
    try {
      ShowRead();
    } catch (const std::exception& error) {
      state_.lblCardInfo = error.what();
      state_.btnRetry_enabled = true;
      state_.btnCancel_enabled = true;
    }
  } else {
    ShowDebit(booked);
  }
  return booked;
}

void CardReaderPage::ShowRead() {
  // The timer goes off first, so a finished read is handled only once.
  state_.Timer1_enabled = false;
  const bool rf = FCardInputMode_ == kCardMethodRf;
  if (!running()->success()) {
    state_.btnRetry_enabled = true;
    state_.btnCancel_enabled = true;
    return;
  }
  auto card = std::make_unique<Card>();
  // The RF card's fields sit at fixed byte ranges of numbered blocks. A block the read did not
  // return gives empty fields, and a balance block that does not decipher reads as zero.
  if (rf) {
    const platform::card::RfCardOutcome read = FRfCardThread_->outcome();
    const auto block = [&](int number) -> std::string_view {
      const auto found = read.blocks.find(number);
      return found != read.blocks.end() ? std::string_view(found->second)
                                        : std::string_view();
    };
    card->branch_id = Chars(block(2), 7, 12);
    card->card_no = Chars(block(4), 1, 6);
    card->member_name = Chars(block(4), 7, 14);
    card->phone = Chars(block(6), 1, 16);
    card->guest_id = Chars(block(5), 1, 8);
    card->password = Chars(block(5), 9, 14);
    card->serial = read.serial;
    card->balance_block = std::string(block(18));
    card->balance = BlockAmount(card->balance_block, keys().CardBalanceKey)
                        .value_or(Money());
  } else {
    const platform::card::IcCardOutcome read = FIcCardThread_->outcome();
    const auto field = [&](const IcField& which) {
      const auto found = read.fields.find(which.offset);
      return found != read.fields.end() ? found->second : std::string();
    };
    card->branch_id = FromCard(field(platform::card::kIcBranchId));
    card->card_no = FromCard(field(platform::card::kIcCardNo));
    card->member_name = FromCard(field(platform::card::kIcMemberName));
    card->phone = FromCard(field(platform::card::kIcPhone));
    // The IC card carries no guest id; its card type names the payment.
    card->guest_id = FromCard(field(platform::card::kIcCardType));
    card->password = field(platform::card::kIcPsc);
    card->balance_block = field(platform::card::kIcBalance);
    card->balance =
        platform::money::ParseMoney(card->balance_block).value_or(Money());
  }
  state_.lbGuestids = "会员卡号：" + card->card_no;
  state_.lbGuestNames = "会员姓名：" + card->member_name;
  state_.lbGuestPhones = "联系方式：" + card->phone;
  state_.lblCardMod = FormatMoney2(card->balance);
  // The Card lives on the heap, so this reference stays valid after ownership moves into card_.
  const Card& shown = *card;
  card_ = std::move(card);
  // Only RF cards are checked against the lost marks when read; a lost card stays in card_, but 确定
  // stays off. CheckDebit checks both kinds again.
  if (rf) {
    const LostMarks marks = FindLostMarks(conn_, shown.card_no);
    if (marks.if_lost || marks.listed) {
      state_.lblCardInfo = "卡 " + shown.card_no + " 已挂失,不能继续使用.";
      state_.btnRetry_enabled = true;
      state_.btnCancel_enabled = true;
      state_.btnCardOk_enabled = false;
      return;
    }
  }
  // Suggests the smaller of the balance and the amount still open: a balance of 80 against 120
  // open proposes 80.00.
  state_.edtCardPayFor = FormatMoney2(
      shown.balance >= bill_.open_rest ? bill_.open_rest : shown.balance);
  state_.card_shown = true;
  state_.btnCardOk_enabled = true;
  state_.btnRetry_enabled = true;
  state_.btnCancel_enabled = true;
}

bool CardReaderPage::CheckDebit(Money amount) {
  // The amount must be above zero and at most what the bill still owes.
  if (amount <= Money() || amount > bill_.open_rest) {
    Info("付款金额大于未付金额或者小于零.", kInfoCaption);
    return false;
  }
  const Money shown =
      platform::money::ParseMoney(state_.lblCardMod).value_or(Money());
  // The balance shown is rounded; the card must never be left below zero.
  if (amount > shown || card_->balance - amount < Money()) {
    Info("付款金额大于储值卡金额.", kInfoCaption);
    return false;
  }
  // Checked again at debit time for either card kind; a database error refuses the debit and shows
  // the cashier's error text.
  try {
    const LostMarks marks = FindLostMarks(conn_, card_->card_no);
    if (marks.if_lost) {
      Info("用户 " + marks.guest_name + " 卡 " + card_->card_no + " 已被挂失.",
           kErrorCaption);
      return false;
    }
    if (marks.listed) {
      Info("卡 " + card_->card_no + " 已被挂失.", kErrorCaption);
      return false;
    }
  } catch (const std::exception& error) {
    Info(common::ErrorTextForCashier(error, app_dir_), kInfoCaption);
    return false;
  }
  // With SP19 the cashier must type the card's password. A missing prompt or a cancelled one
  // refuses the debit, and the typed text is compared after trimming.
  if (bill_.SP19) {
    const std::optional<std::string> typed =
        ask_password_ ? ask_password_() : std::nullopt;
    if (!typed) {
      Info("未输入卡密码或客户密码.", kErrorCaption);
      return false;
    }
    if (platform::text::TrimSpaceAndControls(*typed) != card_->password) {
      Info("用户密码错误.", kErrorCaption);
      return false;
    }
  }
  return true;
}

void CardReaderPage::JournalCardDebit(Money amount) {
  // The record goes in with Succeed 0 before the card is written, and its id is read inside the
  // same transaction. Book stores that id in the payment's ticket_Amount4.
  platform::db::Transaction transaction(conn_);
  platform::db::InsertRow(
      conn_, "H_S_CardOptRecords",
      {{"BranchID", card_->branch_id},
       {"Card_ID", card_->card_no},
       {"Bill_ID", bill_.Bill_ID},
       {"CardType", FCardInputMode_},
       {"OptType", FCardInputMode_ == kCardMethodRf
                       ? static_cast<int>(RfCardMode::kDebit)
                       : static_cast<int>(IcCardMode::kDebit)},
       {"OldMoneys", card_->balance},
       {"ConsumeMoney", amount},
       {"ModMoneys", card_->balance - amount},
       {"OptTimes", bill_.clock->Now()},
       {"Emp_ID", bill_.CashierID},
       {"Emp_Name", bill_.CashierName},
       {"Succeed", 0}});
  const auto row = conn_.QueryFirst(
      "SELECT MAX(id) FROM H_S_CardOptRecords WHERE Card_ID = ? AND "
      "Bill_ID = ?",
      {card_->card_no, bill_.Bill_ID});
  transaction.Commit();
  // When no matching row is found, the id stays empty.
  FCardOptRecordID_ = row ? row->AsText(0) : std::string();
}

std::optional<PaymentGridRow> CardReaderPage::btnCardOkClick() {
  if (state_.Timer1_enabled) return std::nullopt;  // an operation runs
  // A debit already on the card whose booking failed is booked again without touching the card.
  if (debit_ && debit_->on_card) return Book();
  if (!card_) return std::nullopt;
  // After a debit whose end was not seen the card may hold it already: the
  // same amount goes again, so a retry finds it instead of taking more.
  const Money amount =
      debit_ && debit_->unconfirmed
          ? debit_->amount
          : platform::money::ParseMoney(state_.edtCardPayFor).value_or(Money());
  if (!CheckDebit(amount)) return std::nullopt;
  auto debit = std::make_unique<Debit>();
  debit->amount = amount;
  debit->balance_after = card_->balance - amount;
  // Keeps the unseen mark, so the new job passes it on to the reader.
  debit->unconfirmed = debit_ && debit_->unconfirmed;
  try {
    // For RF the new balance goes on the card as a ciphered hex block; for IC it goes as plain
    // text, which must fit the IC balance field.
    if (FCardInputMode_ == kCardMethodRf) {
      debit->new_block =
          common::EncryptMoneyHex(debit->balance_after, keys().CardBalanceKey);
    } else {
      debit->new_block = platform::money::FormatMoney(debit->balance_after);
      if (debit->new_block.size() >
          static_cast<std::size_t>(platform::card::kIcBalance.length)) {
        Info("卡余额超出卡上可写的位数,不能扣款.", kInfoCaption);
        return std::nullopt;
      }
    }
  } catch (const std::exception& error) {
    Info(common::ErrorTextForCashier(error, app_dir_), kInfoCaption);
    return std::nullopt;
  }
  // Journaling comes before the card write, so when it fails the card is never touched.
  try {
    JournalCardDebit(amount);
  } catch (const std::exception& error) {
    Info(std::string("保存操作记录失败,") + error.what(), kInfoCaption);
    return std::nullopt;
  }
  // debit_ must be set before StartReader, which takes the new block from it.
  debit_ = std::move(debit);
  StartReader(FCardInputMode_ == kCardMethodRf
                  ? static_cast<int>(RfCardMode::kDebit)
                  : static_cast<int>(IcCardMode::kDebit));
  return std::nullopt;
}

void CardReaderPage::ShowDebit(std::optional<PaymentGridRow>& booked) {
  state_.Timer1_enabled = false;
  const BalanceStands stands = FCardInputMode_ == kCardMethodRf
                                   ? FRfCardThread_->outcome().balance
                                   : FIcCardThread_->outcome().balance;
  // Success means the card holds the new balance, so the debit is booked at once.
  if (running()->success()) {
    debit_->on_card = true;
    debit_->unconfirmed = false;
    booked = Book();
    return;
  }
  // When the card's balance is unknown, the amount is frozen in a disabled field and 确定 sends it
  // again. In any other failure the debit is dropped, so a new amount can be entered.
  if (stands == BalanceStands::kUnknown) {
    debit_->unconfirmed = true;
    state_.edtCardPayFor = FormatMoney2(debit_->amount);
    state_.edtCardPayFor_enabled = false;
  } else {
    debit_.reset();
  }
  state_.card_shown = true;
  // 重试 stays off here; 确定 either resends the frozen amount or starts a new debit.
  state_.btnRetry_enabled = false;
  state_.btnCardOk_enabled = true;
  state_.btnCancel_enabled = true;
}

std::optional<PaymentGridRow> CardReaderPage::Book() {
  const Debit& debit = *debit_;
  const Card& card = *card_;
  PaymentGridRow row;
  // The method, RF or IC, goes into PayModeParam, and the card's guest id names it.
  row.PayMode = kModeStoredValue;
  row.PayModeName = bill_.PayModeName;
  row.PayAmount = debit.amount;
  row.PayModeParam = FCardInputMode_;
  row.PayModeparamName = card.guest_id;
  row.Param1 = card.card_no;
  row.Param2 = card.member_name;
  row.MoneyParam1 = card.balance;
  row.MoneyParam2 = debit.balance_after;
  row.Remark =
      "B:" + card.branch_id + " C:" + card.card_no + " N:" + card.member_name;
  row.YF = 1;
  try {
    // The card table's balance and the payment row are written in one transaction, committed only
    // after both.
    platform::db::Transaction transaction(conn_);
    conn_.Execute(
        "UPDATE H_B_Card SET SaveCardMoney = ? WHERE BranchID = ? AND "
        "Card_ID = ?",
        {debit.balance_after, card.branch_id, card.card_no});
    // Hall and table come from the bill's row; when that row is missing they are 0 and empty.
    const auto bill = conn_.QueryFirst(
        "SELECT Hall_ID, Table_ID FROM H_C_BillInfo WHERE Bill_ID = ?",
        {bill_.Bill_ID});
    // IndexID places the row after the rows already in the payment grid, and ticket_Amount4 links
    // it to the journal record.
    platform::db::InsertRow(
        conn_, "H_C_BillPayment",
        {{"Bill_ID", bill_.Bill_ID},
         {"Hall_ID", bill ? bill->AsInt("Hall_ID") : 0},
         {"Table_ID", bill ? bill->AsText("Table_ID") : std::string()},
         {"CounterComputer_ID", bill_.CounterID},
         {"Waiter_ID", bill_.CashierID},
         {"PayTime", bill_.clock->Now()},
         {"PayAmount", row.PayAmount},
         {"PayMode", row.PayMode},
         {"PayModeName", row.PayModeName},
         {"PayModeParam", row.PayModeParam},
         {"PayModeparamName", row.PayModeparamName},
         {"Param1", row.Param1},
         {"Param2", row.Param2},
         {"MoneyParam1", row.MoneyParam1},
         {"MoneyParam2", row.MoneyParam2},
         {"Remark", row.Remark},
         {"ticket_Amount4", FCardOptRecordID_},
         {"IndexID", bill_.grid_rows + 1},
         {"YF", 1}});
    transaction.Commit();
  } catch (const std::exception& error) {
    // The card holds the debit: its data stays, and 确定 books it again.
    state_.lblCardInfo = std::string("卡已扣款,保存付款失败: ") + error.what() +
                         " 请按确定重新保存.";
    state_.card_shown = true;
    state_.edtCardPayFor = FormatMoney2(debit.amount);
    state_.edtCardPayFor_enabled = false;
    state_.btnRetry_enabled = false;
    state_.btnCardOk_enabled = true;
    state_.btnCancel_enabled = true;
    return std::nullopt;
  }
  // Cleared only on success; the row goes back to the caller for the payment grid.
  debit_.reset();
  card_.reset();
  return row;
}

}  // namespace backoffice::checkout
