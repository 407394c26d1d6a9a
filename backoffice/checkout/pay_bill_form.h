// `TFrm_PayBill`: the model of the checkout dialog "单据结账": loads and holds
// a bill, shows its totals, takes payments in any mix of the plain modes,
// bank card, guest credit and meal tickets, and settles the bill through
// the settlement core. It shows nothing itself: people, companions and the
// receipt are reached through the interfaces of CheckoutServices, and the
// view (pay_bill_view.h) draws `state()`. UTF-8, money in 1/10000. No Qt;
// one thread.
#pragma once

#include <chrono>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "backoffice/checkout/bill_totals.h"
#include "backoffice/checkout/card_reader_page.h"
#include "backoffice/checkout/checkout_companions.h"
#include "backoffice/checkout/checkout_settings.h"
#include "backoffice/checkout/member_code_form.h"
#include "backoffice/checkout/member_pages.h"
#include "backoffice/checkout/member_platform.h"
#include "backoffice/checkout/member_settlement.h"
#include "backoffice/checkout/px_panel.h"
#include "backoffice/checkout/query_dlg_form.h"
#include "backoffice/checkout/settlement.h"
#include "backoffice/common/data/module_settings.h"
#include "backoffice/common/data/server_clock.h"
#include "backoffice/common/data/system_params.h"
#include "backoffice/common/host/bill_dialog_state.h"
#include "backoffice/common/online/dc78_request.h"
#include "backoffice/common/rules/form_rules.h"
#include "platform/core/clock.h"
#include "platform/db/connection.h"
#include "platform/money/money.h"
#include "platform/prompt/prompts.h"

namespace backoffice::checkout {

// The pages of the form's notebook `ntbkInfos`.
enum class PayPage : int {
  kPayRows = 0,
  kBankCard = 1,
  kCardReader = 2,
  kCardNumber = 3,
  kGuestCredit = 4,
  kMealTickets = 5,
  kMemberPlatform = 6,
  kOnlineMember = 7,
  kScanPay = 8,
};

// The columns of the bill's lines as the grid `dbGrdDetail` shows them.
inline constexpr const char* kDetailColumns[] = {"RowNo",
                                                 "Dish_ID",
                                                 "Dish_Name",
                                                 "Dish_Amount",
                                                 "Dish_Unit",
                                                 "Dish_Price",
                                                 "Dish_SubTotal",
                                                 "Dish_IfDiscount",
                                                 "Dish_Discount",
                                                 "Dish_Statue_TakeWay",
                                                 "Dish_Statue_Free",
                                                 "Dish_Statue_TableSet",
                                                 "Dish_Statue_WaitCall",
                                                 "Dish_Statue_Finished"};

// The line colours and the money-key filter are shared with the summary
// dialog (backoffice/common/rules/form_rules.h).
using common::AcceptMoneyKey;
using common::DetailLineColour;

// Everything the form is given by its caller. All references must outlive
// the form.
struct CheckoutServices {
  common::ModuleSettings& settings;  // operator, AppDir, LocalComputer
  platform::db::Connection& conn;    // `TDm.Conn`
  platform::prompt::Prompts& prompts;
  CheckoutCompanions& companions;
  const platform::core::Clock& clock = platform::core::SystemClock::Instance();
  // Shows the yes/no dialog modally; none: asked through `prompts`.
  std::function<void(TFrm_QueryDlg&)> query;
  // Prints the receipt of a settled bill, adding any failure to `msg`
  // (PrintPayBills); none: printing is not offered.
  std::function<void(const std::string& bill_id, std::string& msg)> print;
  // The card readers of the card-reader page; none: the makers' libraries
  // in AppDir. Must outlive the form.
  const CardReaders* card_readers = nullptr;
  // Shows the member code dialog modally; none: it is cancelled.
  std::function<void(TFrm_wshPsd&)> member_code = nullptr;
  // Waits between the attempts of a platform request; none: no wait.
  std::function<void(std::chrono::milliseconds)> pause = nullptr;
  // Opens another connection to the database of `conn`, for a platform's
  // answer that comes after the cashier left the dialog (on the request's
  // own thread, maybe after the form is gone: it must copy what it uses);
  // none: such an answer goes to the day log only. Each store it serves is
  // allowed kLateStoreTime (a SQLite connection's busy time-out no longer).
  std::function<platform::db::Connection()> late_connection = nullptr;
};

// How long each try to store a platform's late answer may take.
inline constexpr std::chrono::seconds kLateStoreTime{10};

struct BankCardType {
  int CardType_ID = 0;
  std::string CardType_Name;
  platform::money::Money ChargeRate;
  std::string BankName;
};

// All the view shows: the head both bill dialogs have (closed: by Esc, 取消
// or after a settlement; print_visible: SP01; lines by kDetailColumns) and
// the checkout's own.
struct PayBillState : common::BillDialogState {
  int FCallMode = 1;
  bool settled = false;  // a settlement committed during this run

  bool invoice_visible = true;  // SP15
  std::string edtServiceRate = "0";
  std::string edtDiscountRate = "100";
  bool rates_enabled = true;

  std::string edtCanDiscountMoney = "0.00";
  std::string edtNotDiscountMoney = "0.00";
  std::string edtCanUseTicketMoney = "0.00";
  std::string edtReturnTicketMoney = "0.00";
  std::string edtLargessMoney = "0.00";
  std::string edtDisCountMoney = "0.00";
  std::string edtServiceMoney = "0.00";
  std::string edtActualPay = "0.00";

  std::vector<std::string> pay_mode_names;  // `cmbxType` items
  int item_height = 36;
  int font_size = 24;
  std::string edtPayMoney = "0";
  bool edtPayMoney_enabled = true;
  std::string edtReturnMoney = "0.00";
  std::string edtInvoiceMoney = "0.00";
  bool btnPrint_enabled = false;
  bool btnOk_enabled = false;
  bool entry_enabled = true;  // pnlTop, pnlOpt and dbGrdDetail
  // pnlTop stays usable while a scan of unknown outcome holds the bill
  // (entry otherwise off) in a dialog the cashier opens tables in: another
  // table can be served meanwhile.
  bool table_while_held = false;

  PayPage page = PayPage::kPayRows;
  std::vector<PaymentGridRow> dstPay;

  // Bank card page.
  std::vector<BankCardType> credit_cards;
  int credit_card = -1;
  std::string edtCreditNo;
  // Guest-credit page.
  std::string edtGuestID;
  std::string edtMoneys;
  std::string lblGuestName = "客户姓名:";
  std::string lblCreditLimit = "签单额度:";
  std::string lblCreditUsed = "已签金额:";
  std::string lblCreditLeft = "可签金额:";
  // Meal-ticket page.
  std::vector<MealTicketRow> meal_tickets;
  // Card-number page.
  std::string edtSaveCardID;
  std::string edtSaveCardMoneys;
  std::string lbGuest = "客户姓名:";
  std::string lbSaveMoneys = "储值余额:";
  // Member-platform, online-member and scan-to-pay pages.
  WshPageState wsh;
  OnlinePageState online;
  ScanPageState scan;
};

class TFrm_PayBill {
 public:
  explicit TFrm_PayBill(CheckoutServices services);
  TFrm_PayBill(const TFrm_PayBill&) = delete;
  TFrm_PayBill& operator=(const TFrm_PayBill&) = delete;
  // Releases the bill's hold when it was not closed.
  ~TFrm_PayBill();

  // `CreateForBill`: reads the settings and start-up data and, with a bill
  // number, loads that bill. Failures are shown; an unknown counter closes
  // the form at once. A bill with a scan whose outcome is not known (sent
  // at any counter) opens on the scan page, which holds it: nothing else
  // pays or settles it until 停止等待 has asked the platform.
  void CreateForBill(std::string_view bill_value, int mode);

  // The table field.
  void edtTableExit(std::string_view text);
  void edtTableKeyDown(int key);
  void edtTableRightButtonClick();

  // Rates.
  void edtServiceRateExit(std::string_view text);
  void edtDiscountRateExit(std::string_view text);
  void ckbxDisCountClick(bool checked);

  // Payment entry.
  void cmbxTypeEnter();
  void cmbxTypeChange(int index);
  void cmbxTypeKeyPress();
  void cmbxTypeKeyDown(int key);
  void cmbxTypeExit();
  void edtPayMoneyChange(std::string_view text);
  void edtPayMoneyKeyDown(int key);
  void edtInvoiceMoneyChange(std::string_view text);
  void edtInvoiceMoneyKeyDown(int key);
  // `RecordPayment`: the pay check of the amount in edtPayMoney.
  void RecordPayment();
  void btnOkClick();
  void btnPrintClick();
  // The 取消 of the pages.
  void btnCancel1Click();

  // Bank card page.
  void dbGrdCreditCardClick(int row);
  void edtCreditNoChange(std::string_view text);
  void btnOK2Click();

  // Guest-credit page.
  void edtGuestIDKeyUp(std::string_view text);
  void edtGuestIDKeyDown(int key);
  void pnlGuestCreditClick(int shown_row);
  void edtMoneysChange(std::string_view text);
  void btnOK4Click();

  // Meal-ticket page: the count typed in a row; false (and nothing changed)
  // for a count that is no whole number or is below 0.
  bool dbGrdMealTicketSetNums(int row, std::string_view text);
  void btnOK5Click();

  // Card-reader page (card_reader_page.h); Timer1 ticks while
  // card_reader().state().Timer1_enabled.
  void btnRetryClick();
  void btnCardOkClick();
  void edtCardPayForChange(std::string_view text);
  void edtCardPayForKeyDown(int key);
  void Timer1Timer();
  const CardReaderPage& card_reader() const { return *card_reader_; }
  CardReaderPage& card_reader() { return *card_reader_; }
  // Card-number page of stored-value cards: opened for the card-input
  // methods 0 (typed) and 1 (magnetic reader), which the row keeps.
  void OpenSaveCardPage(int card_input_mode);
  void edtSaveCardIDKeyUp(std::string_view text);
  void edtSaveCardIDKeyDown(int key);
  void edtSaveCardIDExit();
  void pnlGuestSaveClick(int shown_row);
  void edtSaveCardMoneysChange(std::string_view text);
  void btnOk3Click();

  // Member-platform page.
  void edtWshCodeChange(std::string_view text);
  void btnWshReadClick();
  void dstWshAfterScroll(int row);
  void dbGrdWshUsedClick(int row);
  void edtWshCzjeChange(std::string_view text);
  void edtWshJfJeChange(std::string_view text);
  void btnWshTicketValueClick();
  void btnWshOkClick();
  void btnWshCancelClick();
  // Online-member page.
  void edtOnLineCardIDChange(std::string_view text);
  void btnOnLineReadClick();
  void dbGrdOnLineTicketUsedClick(int row);
  void edtOnLineCzJeChange(std::string_view text);
  void edtOnLineJfjeChange(std::string_view text);
  void btnOnLineOkClick();
  void btnOnLineCancelClick();
  // Scan-to-pay page; while `state().scan.waiting` the view calls ScanTick
  // every second (the clock decides which steps are due).
  void edtScanChange(std::string_view text);
  void edtScanKeyDown(int key);
  void btnScanOkClick();
  void ScanTick();
  // 停止等待: asks the platform once more; a payment it took is booked,
  // otherwise the trade is closed there (cash_cancel_pay). When the close is
  // not confirmed the trade stays open (holding the bill) and the page says
  // so; the form can still be closed.
  void btnScanStopClick();
  // 释放: for a trade the platform does not answer for. The cashier must
  // hold the right (common::kScanReleaseModule) and give a reason; the
  // platform is asked once more first (a trade it answers for is booked or
  // closed, or, still waiting for the guest, not released), then the
  // release is recorded and the bill is free to be paid another way.
  void btnScanReleaseClick();

  // How the view waits for a scan page's platform request, which then runs
  // on a thread of its own: `wait` returns true once `done()` holds, false
  // when the person left the dialog meanwhile (the request's answer, when it
  // comes, only goes to the day log; the trade stays open and holds the
  // bill). None: the request runs on the caller's thread.
  using PlatformWait = std::function<bool(const std::function<bool()>& done)>;
  void SetPlatformWait(PlatformWait wait) { platform_wait_ = std::move(wait); }
  // A scan page's platform request is under way (the view's timer waits).
  bool PlatformBusy() const { return platform_busy_; }

  // The focus moved to `control` (object names of the form).
  void ControlEnter(std::string_view control);
  // Esc, 取消, the close box: closes and releases the counter's hold. A scan
  // of unknown outcome (or paid and not yet stored) stays recorded open and
  // keeps holding the bill at every counter; the form says so and closes.
  void FormClose();

  const PayBillState& state() const { return state_; }
  const BillTotals& totals() const { return totals_; }
  const TPxPanel& search_panel() const { return search_panel_; }
  const std::string& FBillID() const { return FBillID_; }
  bool FBillLocked() const { return FBillLocked_; }
  platform::money::Money FPaidAmount() const { return FPaidAmount_; }
  platform::money::Money FFavourMoney() const { return FFavourMoney_; }
  const LocalSettings& local_settings() const { return local_; }

 private:
  void LoadStartData();
  void LoadBill(std::string_view table, std::string_view bill_id);
  void ReleaseHeldBill();
  void ClearBill();
  void Recalculate();
  void ShowTotals();
  void SetPaidState(bool paid);
  void EnableEntryPanels(bool enabled);
  void CheckPaymentRows();  // throws SilentAbort after its message
  void SettleAndGoOn(int print_flag);
  void NextBill();
  void Focus(std::string control);
  void FocusNextAfter(std::string_view control);
  bool Usable(std::string_view control) const;
  void ResetCreditPage();
  void ShowCreditRow(const platform::db::Row& card);
  const platform::db::Row* FindCreditCard(std::string_view card_id) const;
  // The search list shows the cards whose short name, number or phone
  // begins with `typed`.
  void FilterCards(const std::string& typed);
  // The list's current card when it shows any, else the card numbered
  // `typed`; null for none.
  const platform::db::Row* ChosenCard(std::string_view typed) const;
  bool Ask(std::string message, std::string caption);
  void Info(std::string_view message, std::string_view caption);
  int SelectedMode() const;
  std::string SelectedName() const;
  platform::money::Money OpenRest() const;
  void ShowPayRest();
  void ShowReturnAfterPage();
  void ShowTendered(platform::money::Money tendered,
                    platform::money::Money change);
  void RunHandler(const std::function<void()>& handler);
  void StoredValueChosen();
  void CardDebitBooked(PaymentGridRow row);
  // The card-number page (save_card_page_form.cpp).
  void ResetSaveCardPage();
  void ShowSaveCardRow(const platform::db::Row& card);
  // The pages of the member platforms and scan-to-pay (member_pages_form.cpp).
  bool OpenMemberPage(int mode);
  void ResetWshPage();
  void UnlockWshPage();
  void RemoveRows(std::initializer_list<int> modes);
  void ResetOnLinePage();
  void UnlockOnLinePage();
  bool LoadDc78Account();
  // The platform's settings, read once. Throws platform::core::IoError.
  const common::Dc78Settings& Dc78Link();
  nlohmann::json SendDc78(std::string_view name, common::NameValueList params);
  // SendDc78 for the scan page, through platform_wait_ when set. Throws what
  // SendDc78 throws, and PlatformWaitLeft (also for every later request of
  // the form) once the person left during a wait.
  nlohmann::json SendScanDc78(std::string_view name,
                              common::NameValueList params);
  // A "paid" answer for the page's trade, which was released meanwhile: the
  // late word is recorded with the release and shown, nothing booked (true);
  // false when the trade was not released.
  bool ScanPaidAfterRelease(const std::string& trade_no,
                            const nlohmann::json& answer);
  std::optional<std::string> AskMemberCode(const MemberCodeRequest& request);
  void AfterPagePayment(bool settle_when_paid);
  void ScanQuery();
  void ScanBook(const nlohmann::json& answer);
  void ScanFail(std::string text, bool clear_code);
  // Ends a wait that found no payment: closes the trade at the platform,
  // then shows `closed_text`; a close not confirmed leaves it open.
  void ScanClose(const std::string& closed_text);
  // The page's trade was booked or closed at another counter since: the
  // page says so and frees itself, asking the platform nothing (true). A
  // "paid" the trade kept since the page read it is booked (true).
  bool ScanTradeEndedElsewhere();
  // The trade is neither paid nor closed: the page shows `text` and keeps
  // 停止等待 for another try.
  void ScanLeftOpen(std::string text);
  // A request reached the platform and its answer (`why` it is missing) did
  // not: the trade is left open until the platform is asked again.
  void ScanOutcomeUnknown(std::string_view why);
  // "payid=..." of the trade, or "bzid=<its merchant number>" while the
  // platform has not named it.
  std::string ScanTradeRef() const;
  // Keeps the payid `answer` names for the open trade. Throws
  // platform::core::FormatError when it names another trade (another
  // merchant number, or another payid than the one the platform named
  // before), or one booked already: such an answer says nothing of this
  // trade.
  void TakeScanPayid(const nlohmann::json& answer);
  // What the cashier reads of a failed request (in Chinese; the detail goes
  // to a run log).
  std::string ScanFailureText(const std::exception& error) const;
  // A trade of the page is open (its outcome unknown, or paid and not yet
  // stored): the bill stays on the scan page; ScanHoldText says why.
  bool ScanTradeOpen() const;
  std::string ScanHoldText() const;
  // Asks the platform about the open trade: a payment it took is booked, a
  // trade it ended unpaid ends the wait ("收款失败,state=..."); whether
  // either happened (false also when it could not be asked and its last
  // state was still open).
  bool ScanSettledByQuery();
  // Whether the platform's last state says the trade ended unpaid.
  bool ScanTradeEnded() const;
  std::string UnsavedScanText() const;
  void ScanLog(const nlohmann::json& answer);
  // The page's trade in the database (common/data/scan_trades.h): recorded
  // open before the charge leaves, under the number it is sent with (throws
  // platform::db::DbError), its payid added once known, ended unpaid once
  // the platform's word says so (booked by ScanBook); the last two never
  // throw (a trade left open only asks the platform once more).
  void RecordScanTrade();
  void NoteScanPayid();
  void EndScanTradeUnpaid();
  // The trades an older checkout kept in the program folder
  // (scan_trade_record.h) move into the database, open unless booked.
  void AdoptFolderScanTrades();
  // A loaded bill with a trade whose outcome is not known (sent here or at
  // another counter) opens on the scan page, locked until 停止等待 has asked
  // the platform. Throws platform::db::DbError.
  void ResumeScanTrade();
  // The page lets go of its open trade (which stays recorded open, holding
  // its bill) before another bill is loaded.
  void LeaveScanPage();
  void PauseBetweenAttempts();
  void FillMemberLink(MemberPlatformLink& link);

  CheckoutServices services_;
  PayBillState state_;
  LocalSettings local_;
  OperatorLimits limits_;
  CounterInfo counter_;
  common::SystemParams params_;
  std::optional<common::ServerClock> server_clock_;
  std::vector<ServedTable> tables_;
  PayModes pay_modes_;
  std::vector<PayWay> pay_ways_;

  std::string FBillID_;
  std::string FBillGuid_;
  bool FBillLocked_ = false;
  bool FBillChecked_ = false;
  std::vector<TotalsLine> totals_lines_;
  BillTotals totals_;
  TotalsEntry entry_;
  platform::money::Money FPaidAmount_;
  platform::money::Money FFavourMoney_;

  TPxPanel search_panel_;
  bool credit_cards_loaded_ = false;
  bool meal_tickets_loaded_ = false;
  std::chrono::steady_clock::time_point FKeyBurstStart_{};
  int FKeyBurstCount_ = 0;

  int FCardNumberMode_ = 0;  // the card-number page's method, 0 or 1
  // Member platforms and scan-to-pay.
  std::optional<WshSettings> wsh_settings_;
  std::optional<common::Dc78Settings> dc78_settings_;
  common::Dc78Account dc78_account_;
  std::string scan_trade_no_;  // the open trade's merchant number (bzid)
  std::string scan_payid_;
  std::string scan_state_;
  platform::money::Money scan_amount_;  // the amount of the charge sent
  int scan_step_ = 0;
  std::chrono::steady_clock::time_point scan_wait_start_{};
  std::optional<nlohmann::json> scan_unsaved_;  // paid, not yet stored
  bool scan_answered_ = false;  // the last query got the platform's answer
  PlatformWait platform_wait_;
  bool platform_busy_ = false;
  bool platform_left_ = false;  // the person left during a platform wait

  // Last: its reader thread ends before the rest of the form goes.
  std::unique_ptr<CardReaderPage> card_reader_;
};

}  // namespace backoffice::checkout
