// CardReaderPage: page 2 of the checkout dialog, a stored-value payment from
// a member card read by the RF (Mifare) or the contact IC reader. It reads
// the card on a reader thread, checks the card and the amount, journals the
// debit, writes the reduced balance to the card on a second thread run and
// books the payment (YF 1) once the card holds it. Only the page's own
// thread-shared state crosses threads (platform/card); everything here runs
// on the form's thread. UTF-8, money in 1/10000. No Qt.
#pragma once

#include <array>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "backoffice/checkout/settlement.h"
#include "backoffice/common/data/server_clock.h"
#include "platform/card/card_read_opt.h"
#include "platform/card/ic_card_opt.h"
#include "platform/db/connection.h"
#include "platform/money/money.h"
#include "platform/prompt/prompts.h"

namespace backoffice::checkout {

// The card-input methods of the stored-value payment that use a reader.
inline constexpr int kCardMethodRf = 2;
inline constexpr int kCardMethodIc = 3;

// The card keys (secret settings): the sixteen enciphered RF sector keys and
// the passwords that open them, the key of the RF balance blocks and the IC
// reader's key.
struct CardKeys {
  std::array<std::string, 16> RfSectorKeys;
  std::array<std::string, 16> RfSectorPasswords;
  std::string CardBalanceKey;
  std::string IcReaderKey;
};

// Reads the card keys from app_dir + "SystemSet\LocalSysInfo.ini", section
// [CardReader]: RfSectorKey0-15, RfSectorPassword0-15, CardBalanceKey and
// IcReaderKey, each kept protected (a value found in the clear is written
// back protected). Missing keys are empty. Throws platform::secret::
// SecretError when a protected value does not open.
CardKeys ReadCardKeys(const std::filesystem::path& app_dir);

// The readers the page uses; where one is missing, the makers' library in
// the program folder.
struct CardReaders {
  platform::card::RfReader* rf = nullptr;
  platform::card::IcReader* ic = nullptr;
  platform::card::CardTiming timing;
  std::optional<CardKeys> keys;  // none: ReadCardKeys
};

// The bill and the operator a card payment is booked for.
struct CardPayBill {
  std::string Bill_ID;
  int CounterID = 0;
  std::string CashierID;
  std::string CashierName;
  std::string ShopHeadName;
  std::string PayModeName;           // the text of the payment-mode combo
  platform::money::Money open_rest;  // FDueAmount - FPaidAmount
  int grid_rows = 0;                 // rows in the payment grid
  bool SP19 = false;                 // the card password is asked
  int rf_port = 2;                   // COM number of the RF reader
  std::string ic_port;               // device of the IC reader
  const common::ServerClock* clock = nullptr;  // must outlive the page's run
};

// All the view shows of the page.
struct CardReaderState {
  std::string lblCardInfo;
  std::string lblCardMod = "0.00";  // the card's balance
  std::string lbGuestids = "会员卡号：";
  std::string lbGuestNames = "会员姓名：";
  std::string lbGuestPhones = "联系方式：";
  std::string edtCardPayFor;
  bool edtCardPayFor_enabled = true;
  bool btnRetry_enabled = false;
  bool btnCardOk_enabled = false;
  bool btnCancel_enabled = true;
  bool card_shown = false;  // pnlCardOpt in front: the card and the amount
  bool Timer1_enabled = false;
};

// Asks for the card password (switch SP19) in the member code dialog: the
// text confirmed, nullopt when the dialog was cancelled.
using AskCardPassword = std::function<std::optional<std::string>()>;

class CardReaderPage {
 public:
  // `conn`, `prompts` and `readers` (may be null) must outlive the page;
  // without `ask_password` the password is never given.
  CardReaderPage(platform::db::Connection& conn,
                 platform::prompt::Prompts& prompts,
                 std::filesystem::path app_dir, const CardReaders* readers,
                 AskCardPassword ask_password);
  // Cancels a read and waits for the reader thread.
  ~CardReaderPage();
  CardReaderPage(const CardReaderPage&) = delete;
  CardReaderPage& operator=(const CardReaderPage&) = delete;

  // Starts a card read with `method` (2 RF, 3 IC) for `bill`.
  void StartRead(int method, CardPayBill bill);
  // 重读: a new read with the same method.
  void btnRetryClick();
  void edtCardPayForChange(std::string_view text);
  // 确定: checks the card and the amount, journals the debit and starts it.
  // A debit on the card whose booking failed is booked again instead (no
  // second debit); then its payment row is returned.
  std::optional<PaymentGridRow> btnCardOkClick();
  // The form's timer: shows the status and, when the thread has ended,
  // its result. Returns the payment row of a debit booked on this tick.
  std::optional<PaymentGridRow> Timer1Timer();
  // 取消: raises the cancel request and stops the timer.
  void Cancel();
  // The form closes: a read is cancelled; a running debit is waited for and,
  // once on the card, booked, as is a debit whose booking failed (a second
  // failure leaves the journal row for the office).
  void Close();

  // Waits until the running reader operation has ended (then Timer1Timer
  // shows its result); nothing when none runs.
  void WaitForReader();

  const CardReaderState& state() const { return state_; }
  int FCardOptMode() const { return FCardOptMode_; }
  int FCardInputMode() const { return FCardInputMode_; }
  const std::string& FCardOptRecordID() const { return FCardOptRecordID_; }

 private:
  struct Card;   // what the page took from a read
  struct Debit;  // the debit under way or waiting for its booking
  // The thread of the current method's reader, null before the first.
  platform::card::CardThread* running();
  void StartReader(int mode);
  bool EnsureReader();
  void ShowRead();
  void ShowDebit(std::optional<PaymentGridRow>& booked);
  std::optional<PaymentGridRow> Book();
  bool CheckDebit(platform::money::Money amount);
  void JournalCardDebit(platform::money::Money amount);
  const CardKeys& keys();
  void Info(std::string_view message, std::string_view caption);

  platform::db::Connection& conn_;
  platform::prompt::Prompts& prompts_;
  const std::filesystem::path app_dir_;
  const CardReaders* readers_;
  AskCardPassword ask_password_;
  std::unique_ptr<platform::card::RfReader> own_rf_;
  std::unique_ptr<platform::card::IcReader> own_ic_;
  std::optional<CardKeys> keys_;

  CardPayBill bill_;
  CardReaderState state_;
  int FCardInputMode_ = 0;
  int FCardOptMode_ = 0;
  std::string FCardOptRecordID_;
  std::unique_ptr<Card> card_;
  std::unique_ptr<Debit> debit_;
  // Last: their threads end before the rest of the page goes.
  std::unique_ptr<platform::card::TCardReadOpt> FRfCardThread_;
  std::unique_ptr<platform::card::TICCardOpt> FIcCardThread_;
};

}  // namespace backoffice::checkout
