// `TFrm_Collect`: the model of the summary dialog "单据汇总操作": finds and
// loads the open bill of a table, shows its lines and the totals of the
// collection core as the cashier sets the rates, the bill type and the
// table-set money, identifies a member, then totals the bill (CollectBill),
// prints the pre-bill and hands a table of type 3 on to the checkout. It
// shows nothing itself: people, companions and printing are reached through
// CollectServices, and the view (collect_view.h) draws `state()`. UTF-8,
// money in 1/10000. No Qt; one thread.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "backoffice/common/data/counter_info.h"
#include "backoffice/common/data/dm.h"
#include "backoffice/common/data/server_clock.h"
#include "backoffice/common/data/system_params.h"
#include "backoffice/common/host/bill_dialog_state.h"
#include "backoffice/common/host/companions.h"
#include "backoffice/summary/collect_member.h"
#include "backoffice/summary/collect_totals.h"
#include "platform/core/clock.h"
#include "platform/money/money.h"

namespace backoffice::summary {

// The pages of the form's notebook `ntbk1`.
enum class CollectPage : int { kHistory = 0, kMember = 1 };

// The items of `cmbxType`.
inline constexpr const char* kBillTypes[] = {"散台", "团体/包桌", "会员散台"};

// The columns of the bill's lines as the grid shows them.
inline constexpr const char* kCollectDetailColumns[] = {"RowNo",
                                                        "Dish_ID",
                                                        "Dish_Name",
                                                        "Dish_Amount",
                                                        "Dish_Unit",
                                                        "Dish_Price",
                                                        "Dish_SubTotal",
                                                        "Dish_IfDiscount",
                                                        "Dish_Statue_Free",
                                                        "Dish_Statue_TableSet",
                                                        "Dish_Statue_TakeWay"};

// The columns of `dbGrdCollect` (the bill's earlier collections).
inline constexpr const char* kCollectHistoryColumns[] = {
    "CollectTimes", "CollectTime",   "CollectMoney",
    "DisCount",     "DisCountMoney", "CounterComputer_ID"};

// The rate edits on leaving them: an empty, negative or unreadable service
// rate is "0"; an empty or unreadable discount rate, or one outside 0..100,
// is "100". Other texts stay as typed.
std::string NormalServiceRate(std::string_view text);
std::string NormalDiscountRate(std::string_view text);

// The RF card reader of method 2, read mode: started once per read, polled
// by the form while it waits, cancelled by the cashier.
class RfCardRead {
 public:
  virtual ~RfCardRead() = default;
  // The reader's present text (CardStatusText).
  virtual std::string StatusText() const = 0;
  // The read has ended: with a card (`card` set) or without (the status
  // text says why).
  virtual bool Done() const = 0;
  virtual std::optional<RfMemberCard> Card() const = 0;
  // The cashier gives up: the reader stops waiting.
  virtual void Cancel() = 0;
};

// Everything the form is given by its caller. All references must outlive
// the form.
struct CollectServices {
  common::TDm& dm;  // settings, connection, prompts
  common::Companions& companions;
  const platform::core::Clock& clock = platform::core::SystemClock::Instance();
  // Starts a read of the RF reader on COM port `port`; none: method 2 is
  // not available on this computer.
  std::function<std::unique_ptr<RfCardRead>(int port)> rf_reader;
  // Prints the pre-bill of a totalled bill with an empty tag, adding any
  // failure to `msg` (PrintCollectBills).
  std::function<void(const std::string& bill_id, std::string& msg)> print;
};

// All the view shows: the head both bill dialogs have (print_visible: SC05;
// lines by kCollectDetailColumns) and the summary's own.
struct CollectState : common::BillDialogState {
  int FEntryMode = 1;
  bool collected = false;  // a total committed during this run

  std::string edtServiceRate;
  std::string edtDiscountRate;
  std::string edtTaxRate;
  std::string edtTaxMoney;

  std::string edtCanDiscountMoney;
  std::string edtNotDiscountMoney;
  std::string edtCanUseTicketMoney;
  std::string edtReturnTicketMoney;
  std::string edtLargessMoney;
  std::string edtDisCountMoney;
  std::string edtServiceMoney;
  std::string edtActualPay;

  std::string edtTableSetMoney;
  bool edtTableSetMoney_enabled = false;
  bool buttons_enabled = true;  // btnOk and btnPrint

  CollectPage page = CollectPage::kHistory;
  // Member page.
  bool card_waiting = false;  // an RF read waits for a card; 取消 offered
  std::string lbInfo;
  bool lbInfo_visible = false;
  bool pnlInfos_visible = false;
  std::string lbCardID;
  std::string lbGuestID;
  std::string lbGuestName;
  std::string lbVipPrice;
  std::string lbexpirydate;
  bool lbexpirydate_visible = false;
  std::string lbbalance;
  bool lbbalance_visible = false;
  std::string lbGuestInfo = "会员信息:";
  bool lbGuestInfo_visible = false;

  std::vector<std::vector<std::string>> dstCollect;  // kCollectHistoryColumns
};

// The member of a "会员散台" bill.
struct CollectMember {
  std::string FCardID;
  std::string FGuestID;
  std::string FGuestName;
  bool FIsVip = false;
  int FCardType = -1;
};

class TFrm_Collect {
 public:
  explicit TFrm_Collect(CollectServices services);
  TFrm_Collect(const TFrm_Collect&) = delete;
  TFrm_Collect& operator=(const TFrm_Collect&) = delete;
  ~TFrm_Collect();

  // Reads the settings and start-up data and, with a bill number, loads
  // that bill with the table field closed. An unknown counter shows its
  // message and closes the form at once.
  void CreateForBill(std::string_view bill_value, int mode);
  // LocalSysInfo.ini: the reader ports, the title, the card-input methods
  // and the grouping of the lines.
  void ReadLocalSettings();
  // Loads the open bill `bill_id`, or else the first open bill of `table`.
  void LoadBill(std::string_view table, std::string_view bill_id);
  // Empties the form for the next bill.
  void ClearBill();

  // The table field.
  void edtTableChange(std::string_view text);
  void edtTableExit();
  // The table picker (qvTableList).
  void edtTableRightButtonClick();

  // Rates and amounts as typed, then the exits that normalise them and
  // recompute the totals.
  void edtServiceRateChange(std::string_view text);
  void edtDiscountRateChange(std::string_view text);
  void edtServiceRateExit();
  void ckbxDisCountClick(bool checked);
  void edtTableSetMoneyChange(std::string_view text);
  void edtTableSetMoneyExit();
  // Whether the table-set money field takes `key` typed at `caret`.
  bool edtTableSetMoneyKeyPress(std::string_view text, std::size_t caret,
                                char key) const;
  // The focus entered a keypad field (mode 1 shows the keypad).
  void edtDiscountRateEnter();

  // The bill type, with the member identification of "会员散台".
  void cmbxTypeChange(int index);
  // While an RF read waits: polls the reader (the view's timer).
  void CardReadTick();
  // The cashier gives up the RF read.
  void btnCancelReadClick();

  // 确定 and 打印: total (and print), then close, stay or hand over.
  void btnOkClick();
  void btnPrintClick();
  // 取消, Esc, the close box.
  void FormClose();
  // After the form has closed: the hand-over of a type-3 table to the
  // checkout (qvBillPay "MODE;BILL;"), its answer ignored.
  void AfterClose();

  const CollectState& state() const { return state_; }
  const CollectMember& member() const { return member_; }
  const std::string& FBillID() const { return FBillID_; }
  int FTableType() const { return FTableType_; }
  const TCollectTotals& totals() const { return totals_; }
  const std::vector<std::string>& FCardInputModes() const {
    return FCardInputModes_;
  }

 private:
  void LoadStartData();
  void ShowTotals();
  void ComputeTotals();
  void RunCollect(bool print);
  void BackToOrdinary();
  void ShowMemberLabels();
  void ShowMemberWaiting();
  void IdentifyByCompanion();
  void IdentifyOnline(int method);
  void StartRfRead();
  void EndRfRead();
  void Info(std::string_view message, std::string_view caption);
  void Focus(std::string control);
  void RunHandler(const std::function<void()>& handler);
  platform::db::Connection& conn() { return services_.dm.Conn(); }

  CollectServices services_;
  CollectState state_;
  CollectMember member_;
  common::OperatorLimits limits_;
  common::CounterInfo counter_;
  common::SystemParams params_;
  std::optional<common::ServerClock> server_clock_;
  std::vector<common::ServedTable> tables_;

  int FIcPort_ = 1;
  int FRfPort_ = 2;
  std::string FBillTitle_;
  std::vector<std::string> FCardInputModes_;
  int FDetailGrouping_ = 0;

  std::string FBillID_;
  std::string FBillGuid_;
  std::string FDstCardID_;  // DstCard_ID of the loaded bill
  int FTableType_ = 0;
  bool FBillChecked_ = false;
  platform::money::Money FTableMealMoney_;
  std::vector<CollectLine> lines_;
  TCollectTotals totals_;
  std::string hand_over_;  // the bill to hand on after closing
  std::unique_ptr<RfCardRead> rf_read_;
};

}  // namespace backoffice::summary
