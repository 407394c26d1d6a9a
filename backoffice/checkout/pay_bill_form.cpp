/*
 * Runs the checkout dialog for one bill. It loads a table's open bill, holds it for this counter,
 * shows its lines and computed totals, lets the cashier book payment rows of several modes through
 * side pages, and settles the bill. Database rows fill totals_lines_, and the rate fields fill
 * entry_; Recalculate passes both to ComputeBillTotals. totals_ and FPaidAmount_ together give the
 * open rest shown in edtPayMoney. Handlers write into state_, and focus moves through kTabOrder
 * filtered by Usable. SettleAndGoOn copies the bill into a CheckoutBill for SettleBill; the hold
 * is given back on reload, close and destruction.
 */
#include "backoffice/checkout/pay_bill_form.h"

#include <algorithm>
#include <map>
#include <utility>

#include "backoffice/common/data/bill_state.h"
#include "backoffice/common/data/estimate_lines.h"
#include "backoffice/common/data/privilege.h"
#include "backoffice/common/host/error_text.h"
#include "backoffice/common/host/message_box.h"
#include "backoffice/common/host/sibling_call.h"
#include "platform/money/money_text.h"
#include "platform/money/quantity.h"
#include "platform/text/ascii_case.h"
#include "platform/text/number_text.h"
#include "platform/text/trim.h"

namespace backoffice::checkout {

using common::kErrorCaption;
using common::kInfoCaption;
using common::SilentAbort;
using platform::db::Row;
using platform::money::FormatMoney2;
using platform::money::Money;
using platform::money::ParseMoney;

namespace {

constexpr int kKeyBackspace = 8;
// Key codes compared with the int key passed to the KeyDown handlers.
constexpr int kKeyEnter = 13;
constexpr int kKeyUp = 38;
constexpr int kKeyDown = 40;

// PaymentIndex values that open their own page in cmbxTypeExit. They are compared with
// SelectedMode, not with positions in the combo.
constexpr int kModeBankCard = 2;
constexpr int kModeGuestCredit = 5;
constexpr int kModeMealTickets = 6;

// The form's controls in tab order (the pages' own after the panel's).
constexpr std::string_view kTabOrder[] = {
    "edtTable",   "edtServiceRate",  "edtDiscountRate", "ckbxDisCount",
    "cmbxType",   "edtPayMoney",     "edtInvoiceMoney", "btnPrint",
    "btnOk",      "dbGrdCreditCard", "edtCreditNo",     "btnOK2",
    "edtGuestID", "edtMoneys",       "btnOK4",          "dbGrdMealTicket",
    "btnOK5"};

// Guest credit cards offered on the credit page: not lost, CardParent_ID 4, and either with no
// limit (0 or null) or still under it. cmbxTypeExit binds them to search_panel_.
constexpr std::string_view kGuestCreditSelect =
    "SELECT * FROM H_B_Card WHERE COALESCE(ifLost, 0) = 0 AND "
    "CardParent_ID = 4 AND (COALESCE(OnCreditMaxMoney, 0) = 0 OR "
    "OnCreditMaxMoney > OnCreditNotPayMoney) ORDER BY Card_ID";

// Grid cell text for a flag column: a tick for any nonzero value, blank for zero. Int also gives 0
// for a missing or null column.
std::string Tick(std::int64_t value) { return value != 0 ? "√" : ""; }

// Reads the column as money and passes its raw units to Quantity::FromUnits, so the quantity text
// keeps the stored scale.
std::string QuantityText(const Row& row, std::string_view column) {
  return platform::money::FormatQuantity(
      platform::money::Quantity::FromUnits(row.AsMoney(column).units()));
}

// A missing column reads as empty text, so optional columns never reach AsText.
std::string Text(const Row& row, std::string_view column) {
  return row.Has(column) ? row.AsText(column) : std::string();
}

// Gives 0 for a missing or null column, and callers cannot tell either case from a stored 0.
std::int64_t Int(const Row& row, std::string_view column) {
  return row.Has(column) && !row.IsNull(column) ? row.AsInt(column) : 0;
}

// Copies the columns ComputeBillTotals needs from one H_C_BillDetail row. Flag columns become
// bools by != 0, except Dish_IfCalcService, which is true only for exactly 1 (a stored 2 reads
// false).
TotalsLine TotalsLineOf(const Row& row) {
  TotalsLine line;
  line.Dish_Statue_TableSet = Int(row, "Dish_Statue_TableSet") != 0;
  line.Dish_Statue_Free = Int(row, "Dish_Statue_Free") != 0;
  line.Dish_Amount =
      platform::money::Quantity::FromUnits(row.AsMoney("Dish_Amount").units());
  line.Dish_Price = row.AsMoney("Dish_Price");
  line.Dish_OriginalPrice = row.AsMoney("Dish_OriginalPrice");
  line.Dish_SubTotal = row.AsMoney("Dish_SubTotal");
  line.Dish_BusinessMoney = row.AsMoney("Dish_BusinessMoney");
  line.Dish_IfCumulate = Int(row, "Dish_IfCumulate") != 0;
  line.CanUseTicketConsume = Int(row, "CanUseTicketConsume") != 0;
  line.Dish_IfTicket = Int(row, "Dish_IfTicket") != 0;
  line.dishdiscount = Int(row, "dishdiscount") != 0;
  line.Dish_Discount = static_cast<int>(Int(row, "Dish_Discount"));
  line.ifNotAllBillDst = Int(row, "ifNotAllBillDst") != 0;
  line.Dish_IfDiscount = Int(row, "Dish_IfDiscount") != 0;
  line.Dish_IfCalcService = Int(row, "Dish_IfCalcService") == 1;
  return line;
}

// Builds a grid payment row from an H_C_BillPayment row. Amount columns go straight through
// AsMoney; text and int columns tolerate a missing column.
PaymentGridRow PaymentRowOf(const Row& row) {
  PaymentGridRow pay;
  pay.PayMode = static_cast<int>(Int(row, "PayMode"));
  pay.PayModeName = Text(row, "PayModeName");
  pay.PayAmount = row.AsMoney("PayAmount");
  pay.PayModeParam = static_cast<int>(Int(row, "PayModeParam"));
  pay.PayModeparamName = Text(row, "PayModeparamName");
  pay.Param1 = Text(row, "Param1");
  pay.Param2 = Text(row, "Param2");
  pay.MoneyParam1 = row.AsMoney("MoneyParam1");
  pay.MoneyParam2 = row.AsMoney("MoneyParam2");
  pay.Remark = Text(row, "Remark");
  pay.YF = static_cast<int>(Int(row, "YF"));
  return pay;
}

// A bill paid exactly or overpaid shows "0" rather than a negative rest. E.g. due 50.00 and paid
// 60.00 give "0".
std::string RestText(Money rest) {
  return rest > Money() ? FormatMoney2(rest) : "0";
}

// A whole number of `text`, 0 when it is blank; nullopt when it is none.
std::optional<int> WholeNumber(std::string_view text) {
  // Blank text, spaces included, counts as 0, so callers treat a cleared field as zero instead of
  // as an error. Any other text goes to StrToIntOptional unchanged.
  if (platform::text::TrimSpaces(text).empty()) return 0;
  return platform::text::StrToIntOptional(text);
}

}  // namespace

// The card reader page gets a callback that asks for a member code with password entry. The
// callback captures this and relies on card_reader_ being owned by the form.
TFrm_PayBill::TFrm_PayBill(CheckoutServices services)
    : services_(std::move(services)),
      card_reader_(std::make_unique<CardReaderPage>(
          services_.conn, services_.prompts, services_.settings.AppDir,
          services_.card_readers, [this] {
            MemberCodeRequest request;  // no verification-code button
            request.password = true;
            return AskMemberCode(request);
          })) {}

// Destroying the form gives back a bill this counter still holds, as FormClose does.
TFrm_PayBill::~TFrm_PayBill() { ReleaseHeldBill(); }

// Empty messages are dropped, so callers can pass a text that may be blank, such as a settlement
// message, without a blank box appearing.
void TFrm_PayBill::Info(std::string_view message, std::string_view caption) {
  if (message.empty()) return;
  common::ShowInfoMsg(services_.prompts, message, caption);
}

// A host query hook, when set, handles the yes/no dialog itself. Otherwise the plain prompt is
// shown and a Yes answer presses btnYesClick, so both paths report through dialog.yes().
bool TFrm_PayBill::Ask(std::string message, std::string caption) {
  TFrm_QueryDlg dialog("是", "否", std::move(message), std::move(caption));
  if (services_.query) {
    services_.query(dialog);
  } else if (services_.prompts.Ask(dialog.message(), dialog.caption()) ==
             platform::prompt::Answer::kYes) {
    dialog.btnYesClick();
  }
  return dialog.yes();
}

// Wraps each event handler. SilentAbort ends it quietly, because the thrower has already told the
// cashier or moved focus. Any other std::exception becomes the cashier error text in an error box.
// Changes made to state before the throw stay.
void TFrm_PayBill::RunHandler(const std::function<void()>& handler) {
  try {
    handler();
  } catch (const SilentAbort&) {
  } catch (const std::exception& error) {
    Info(common::ErrorTextForCashier(error, services_.settings.AppDir),
         kErrorCaption);
  }
}

// Focus is only a request recorded in state_; the host applies it.
void TFrm_PayBill::Focus(std::string control) {
  state_.RequestFocus(std::move(control));
}

// Main-panel controls need entry_enabled plus their own enable or visibility flags, and page
// controls depend only on which pay page is showing. edtTable also works while entry is off if
// table_while_held is set. Unknown names give false, so FocusNextAfter skips them.
bool TFrm_PayBill::Usable(std::string_view control) const {
  const PayBillState& s = state_;
  const bool main = s.entry_enabled;
  if (control == "edtTable") {
    return (main || s.table_while_held) && s.edtTable_enabled;
  }
  if (control == "edtServiceRate") {
    return main && s.service_visible && s.rates_enabled;
  }
  if (control == "edtDiscountRate" || control == "ckbxDisCount") {
    return main && s.rates_enabled;
  }
  if (control == "cmbxType") return main && s.cmbxType_enabled;
  if (control == "edtPayMoney") return main && s.edtPayMoney_enabled;
  if (control == "edtInvoiceMoney") return main && s.invoice_visible;
  if (control == "btnPrint") {
    return main && s.print_visible && s.btnPrint_enabled;
  }
  if (control == "btnOk") return main && s.btnOk_enabled;
  if (control == "dbGrdCreditCard" || control == "edtCreditNo" ||
      control == "btnOK2") {
    return s.page == PayPage::kBankCard;
  }
  if (control == "edtGuestID" || control == "edtMoneys" ||
      control == "btnOK4") {
    return s.page == PayPage::kGuestCredit;
  }
  if (control == "dbGrdMealTicket" || control == "btnOK5") {
    return s.page == PayPage::kMealTickets;
  }
  return false;
}

// Walks kTabOrder forward from the control and focuses the first usable one. A control not in the
// table, or nothing usable after it, leaves focus alone. There is no wrap-around: nothing follows
// btnOK5.
void TFrm_PayBill::FocusNextAfter(std::string_view control) {
  const auto* at =
      std::find(std::begin(kTabOrder), std::end(kTabOrder), control);
  if (at == std::end(kTabOrder)) return;
  for (auto* next = at + 1; next != std::end(kTabOrder); ++next) {
    if (Usable(*next)) return Focus(std::string(*next));
  }
}

// Entry point after construction, where mode 1 means full screen. Local settings and start-up data
// load first, and nothing more happens if LoadStartData closed the form. A given bill id locks the
// table field and loads that bill directly. An empty id leaves the cashier to type a table.
// Failures here show in an info box.
void TFrm_PayBill::CreateForBill(std::string_view bill_value, int mode) {
  FBillID_ = std::string(bill_value);
  state_.FCallMode = mode;
  state_.full_screen = mode == 1;
  try {
    local_ = ReadLocalSettings(services_.settings.AppDir);
    LoadStartData();
    if (state_.closed) return;
    if (!bill_value.empty()) {
      state_.edtTable_enabled = false;
      LoadBill("", bill_value);
    }
  } catch (const SilentAbort&) {
  } catch (const std::exception& error) {
    Info(common::ErrorTextForCashier(error, services_.settings.AppDir),
         kInfoCaption);
  }
}

// Limits, system params and the server clock are read before the counter check. Pay-mode names
// fill both the combo list and the list that SelectedName indexes, so the two stay in step.
void TFrm_PayBill::LoadStartData() {
  platform::db::Connection& conn = services_.conn;
  limits_ = LoadOperatorLimits(conn, services_.settings.CashierID);
  params_ = common::LoadSystemParams(conn, services_.settings.AppDir,
                                     services_.prompts);
  // LoadBill and SettleAndGoOn refuse to work until server_clock_ is set, so a failure before this
  // point leaves the form unable to load bills.
  server_clock_.emplace(common::ServerClock::Read(conn, services_.clock));
  counter_ = LoadCounterInfo(conn, services_.settings.LocalComputer);
  if (!counter_.known_counter) {
    // Not a counter of this shop: the dialog ends as cancelled; the host
    // program goes on.
    Info(common::UnknownCounterMessage(services_.settings.LocalComputer),
         kErrorCaption);
    state_.closed = true;
    return;
  }
  // Writes the counter's shop head name into the shared settings, where later readers of
  // services_.settings see it.
  services_.settings.ShopHeadName = counter_.ShopHeadName;
  AdoptFolderScanTrades();
  tables_ = LoadServedTables(conn, counter_.CounterID);
  pay_ways_ = LoadPayWays(conn);
  const common::SystemFlags& flags = params_.flags;
  state_.print_visible = flags.On("SP01");
  state_.service_visible = flags.On("SC01");
  state_.invoice_visible = flags.On("SP15");
  // A failed pay-mode load is reported but not fatal: the combo then lists whatever pay_modes_
  // already held.
  try {
    pay_modes_ = LoadPayModes(conn);
  } catch (const std::exception& error) {
    Info(common::ErrorTextForCashier(error, services_.settings.AppDir),
         kErrorCaption);
  }
  state_.pay_mode_names.clear();
  for (const PayModeItem& item : pay_modes_.items) {
    state_.pay_mode_names.push_back(item.PaymentName);
  }
  state_.item_height = pay_modes_.item_height;
  state_.font_size = pay_modes_.font_size;
  // Selects the first pay mode. Handlers also reset to index 0 after an aborted page.
  state_.cmbxType = 0;
}

void TFrm_PayBill::ReleaseHeldBill() {
  // FBillLocked_ is cleared before the release call, so later calls (the destructor, the next
  // load) do not retry a release that failed.
  if (!FBillLocked_ || FBillID_.empty()) return;
  FBillLocked_ = false;
  try {
    (void)common::ReleaseBillHold(services_.conn, FBillID_, counter_.CounterID);
  } catch (...) {  // the bill stays held; another counter can take it over
  }
}

void TFrm_PayBill::edtTableExit(std::string_view text) {
  // The bill is found by the typed table only; the bill id argument is empty.
  state_.edtTable = std::string(text);
  RunHandler([&] { LoadBill(text, ""); });
}

// Loads a bill by table or by id in stages, and any stage can stop with the table field reopened.
// Stages: find the open bill; refuse lines of quantity 0 or less, or price 0 or less under SC33;
// refuse unconfirmed estimates under SC22; refuse table-set lines without a table-set amount;
// refuse unsummarised bills under SB06. Only then is the hold taken and the rates, lines, totals
// and earlier payments loaded.
void TFrm_PayBill::LoadBill(std::string_view table, std::string_view bill_id) {
  platform::db::Connection& conn = services_.conn;
  const common::SystemFlags& flags = params_.flags;
  // The bill held so far goes back first, whatever becomes of this load.
  LeaveScanPage();
  ReleaseHeldBill();
  ClearBill();
  // Every refusal returns through stop, which reopens and focuses the table field. By then the
  // previous bill has already been released and cleared.
  const auto stop = [this] {
    state_.edtTable_enabled = true;
    Focus("edtTable");
  };
  // The emptiness test uses the stored edtTable text, not the table argument, so a bill id still
  // loads with an empty field.
  const std::string typed(platform::text::TrimSpaces(state_.edtTable));
  if (typed.empty() && bill_id.empty()) return stop();
  if (!server_clock_) return stop();  // the start-up data is missing

  std::optional<Row> bill = common::FindOpenBill(conn, table, bill_id);
  if (!bill) {
    // A missing bill is silent when the field is empty: loading a caller's bill id that no longer
    // matches only reopens the table field.
    if (!typed.empty()) {
      Info("台号未开单或者单据已被其他款台更改.", kInfoCaption);
    }
    return stop();
  }
  const std::string found_bill = bill->AsText("Bill_ID");
  const std::string table_id = bill->AsText("Table_ID");
  // The same line query runs twice: once here to validate, and again to build the grid after the
  // hold is taken.
  const std::string lines_select =
      "SELECT * FROM H_C_BillDetail WHERE Bill_ID = ? ORDER BY ID";

  std::string refusal;
  for (const Row& line : conn.Query(lines_select, {found_bill})) {
    const std::string name = line.AsText("Dish_Name");
    if (line.AsMoney("Dish_Amount") <= Money()) {
      // Every problem line goes into one message. The first entry ends with a space, and later
      // ones are joined by a comma and carriage return. E.g. dishes A then B, both at zero
      // quantity, give A's text, then ",\r", then B's.
      refusal = refusal.empty() ? name + " 数量 <= 0 "
                                : refusal + ",\r" + name + "数量 <= 0";
    }
    if (flags.On("SC33") && line.AsMoney("Dish_Price") <= Money()) {
      refusal = refusal.empty() ? name + " 单价 <= 0 "
                                : refusal + ",\r" + name + "单价 <= 0";
    }
  }
  if (!refusal.empty()) {
    Info(refusal, kInfoCaption);
    return stop();
  }

  if (flags.On("SC22")) {
    const std::string unconfirmed =
        common::ConfirmWeighedEstimates(conn, found_bill);
    if (!unconfirmed.empty()) {
      Info(unconfirmed, kInfoCaption);
      return stop();
    }
  }

  const Money table_meal = bill->AsMoney("TableMealMoney");
  // Table-set lines need a table meal amount. The test compares the two-place text with "0.00", so
  // any amount that rounds to zero counts as unset.
  if (FormatMoney2(table_meal) == "0.00" &&
      conn.QueryFirst("SELECT ID FROM H_C_BillDetail WHERE Bill_ID = ? AND "
                      "Dish_Statue_TableSet = 1",
                      {found_bill})) {
    Info("有包桌/团体商品,但未设置包桌/团体金额,请汇总后结账.", kInfoCaption);
    return stop();
  }
  const bool checked = Int(*bill, "IfBillChecked") != 0;
  // SB06 demands a summarised bill except on counters whose PayBillMode is 1 or 2.
  if (flags.On("SB06") && !checked && counter_.PayBillMode != 1 &&
      counter_.PayBillMode != 2) {
    Info(table_id + " 未汇总,不能结账.", kInfoCaption);
    return stop();
  }

  // seen records the hold columns as read. TakeBillHold receives them, and Bill_Guidcode is kept
  // as FBillGuid_ for settlement.
  common::BillHold seen;
  seen.CurrentStatus = static_cast<int>(Int(*bill, "CurrentStatus"));
  seen.PayingCounterID = static_cast<int>(Int(*bill, "PayingCounterID"));
  seen.Bill_Guidcode = bill->AsText("Bill_Guidcode");
  // The bill is held elsewhere, either by a handheld request or by another counter. Both cases ask
  // the cashier, and only a Yes answer goes on to TakeBillHold.
  if (seen.held_by_other(counter_.CounterID)) {
    const std::string question =
        seen.held_by_handheld()
            ? table_id + " 手机请求账单中,是否继续?"
            : table_id + " 正被 " + std::to_string(seen.PayingCounterID) +
                  "号款台 结帐,不能操作.";
    if (common::ShowAskMsg(services_.prompts, question, kInfoCaption) !=
        common::kAskYes) {
      return stop();
    }
  }
  // A refused hold is reported with the same message as a missing bill.
  if (!common::TakeBillHold(conn, found_bill, counter_.CounterID,
                            server_clock_->Now(), seen)) {
    Info("台号未开单或者单据已被其他款台更改.", kInfoCaption);
    return stop();
  }
  // From here this counter holds the bill, and it is given back through ReleaseHeldBill or ends
  // with settlement.
  FBillLocked_ = true;
  // The caller's own bill: the table field stays closed.
  if (!bill_id.empty()) state_.edtTable_enabled = false;
  FBillID_ = found_bill;
  FBillGuid_ = seen.Bill_Guidcode;
  FBillChecked_ = checked;
  state_.edtTable = table_id;
  state_.lblBill = "单号: " + found_bill + " ";

  // A summarised bill keeps its stored rates with the rate fields locked, and BillParameter 1, 3
  // or 5 ticks the discount box. Otherwise the service rate comes from the served-table list when
  // SC01 is on, where the last matching entry wins, and the discount starts at 100.
  if (FBillChecked_) {
    state_.rates_enabled = false;
    state_.edtServiceRate = std::to_string(Int(*bill, "ServiceRate"));
    state_.edtDiscountRate = std::to_string(Int(*bill, "DisCountRate"));
    const std::int64_t parameter = Int(*bill, "BillParameter");
    state_.ckbxDisCount = parameter == 1 || parameter == 3 || parameter == 5;
  } else {
    state_.rates_enabled = true;
    state_.edtServiceRate = "0";
    if (flags.On("SC01")) {
      for (const ServedTable& served : tables_) {
        if (served.Table_ID == table_id) {
          state_.edtServiceRate = std::to_string(served.ServiceRate);
        }
      }
    }
    state_.edtDiscountRate = "100";
    state_.ckbxDisCount = false;
  }
  // entry_ is what ComputeBillTotals reads. It mirrors the shown rate fields only here and in the
  // rate exit handlers.
  entry_.edtServiceRate = state_.edtServiceRate;
  entry_.edtDiscountRate = state_.edtDiscountRate;
  entry_.ckbxDisCount = state_.ckbxDisCount;
  entry_.FTableMealMoney = table_meal;

  // Lines whose price was modified get their original price set to the current price before they
  // are read below.
  conn.Execute(
      "UPDATE H_C_BillDetail SET Dish_OriginalPrice = Dish_Price "
      "WHERE Bill_ID = ? AND Dish_ModifyedDishPrice = 1",
      {found_bill});

  std::map<std::string, std::string> type_names;
  for (const Row& type :
       conn.Query("SELECT DishType_ID, DishType_Name FROM H_B_DishType")) {
    type_names[type.AsText("DishType_ID")] = type.AsText("DishType_Name");
  }
  struct Line {
    Row row;
    std::string dsTypeID;
  };
  std::vector<Line> lines;
  // The dish type is the first DishTypeLen characters of Dish_ID. A negative length counts as 0,
  // and a prefix missing from H_B_DishType becomes blank. E.g. length 2 and Dish_ID "0305" give
  // "03" if that type exists.
  const std::size_t prefix =
      static_cast<std::size_t>(std::max(0, params_.id_lengths.DishTypeLen));
  for (Row& row : conn.Query(lines_select, {found_bill})) {
    const std::string type_id = row.AsText("Dish_ID").substr(0, prefix);
    lines.push_back(
        {std::move(row), type_names.count(type_id) != 0 ? type_id : ""});
  }
  // Unless FDetailOrder is "ID", lines are stably re-sorted by Dish_ItemID (when the order starts
  // with it) or else by dish type, with ties broken by Dish_ID. Blank types sort first.
  if (local_.FDetailOrder != "ID") {
    const bool by_item = local_.FDetailOrder.starts_with("Dish_ItemID");
    std::stable_sort(lines.begin(), lines.end(),
                     [by_item](const Line& a, const Line& b) {
                       const std::string ka =
                           by_item ? Text(a.row, "Dish_ItemID") : a.dsTypeID;
                       const std::string kb =
                           by_item ? Text(b.row, "Dish_ItemID") : b.dsTypeID;
                       if (ka != kb) return ka < kb;
                       return a.row.AsText("Dish_ID") < b.row.AsText("Dish_ID");
                     });
  }
  // totals_lines_ and state_.lines are filled in the same order, so grid row n matches totals line
  // n.
  int row_no = 0;
  for (const Line& line : lines) {
    const Row& row = line.row;
    totals_lines_.push_back(TotalsLineOf(row));
    common::DetailRow shown;
    shown.cells = {std::to_string(++row_no),
                   row.AsText("Dish_ID"),
                   row.AsText("Dish_Name"),
                   QuantityText(row, "Dish_Amount"),
                   Text(row, "Dish_Unit"),
                   FormatMoney2(row.AsMoney("Dish_Price")),
                   FormatMoney2(row.AsMoney("Dish_SubTotal")),
                   Tick(Int(row, "Dish_IfDiscount")),
                   std::to_string(Int(row, "Dish_Discount")),
                   Tick(Int(row, "Dish_Statue_TakeWay")),
                   Tick(Int(row, "Dish_Statue_Free")),
                   Tick(Int(row, "Dish_Statue_TableSet")),
                   Tick(Int(row, "Dish_Statue_WaitCall")),
                   Tick(Int(row, "Dish_Statue_Finished"))};
    shown.background = DetailLineColour(Int(row, "Dish_IfEstimate") != 0,
                                        Int(row, "Dish_IfEstimateChanged") != 0,
                                        Int(row, "Dish_Statue_Free") != 0,
                                        flags.On("SB38"), params_.ZsColor);
    state_.lines.push_back(std::move(shown));
  }
  Recalculate();
  state_.lblTotal = "点单金额:" + FormatMoney2(totals_.FTableMealMoney +
                                               totals_.FOddDishMoney);

  // Earlier payments whose YF is not 2 (null counts as 0) come back into the grid and into
  // FPaidAmount_.
  for (const Row& row :
       conn.Query("SELECT * FROM H_C_BillPayment WHERE Bill_ID = ? AND "
                  "COALESCE(YF, 0) <> 2 ORDER BY IndexID",
                  {found_bill})) {
    PaymentGridRow pay = PaymentRowOf(row);
    FPaidAmount_ += pay.PayAmount;
    state_.dstPay.push_back(std::move(pay));
  }
  ShowPayRest();
  // Only a bill paid exactly enters the paid state here; an overpaid one does not.
  if (FPaidAmount_ == totals_.FDueAmount) SetPaidState(true);
  // Outside full screen mode, focus goes to the first usable of service rate, discount rate and
  // pay mode.
  if (state_.FCallMode != 1) {
    if (Usable("edtServiceRate")) {
      Focus("edtServiceRate");
    } else if (Usable("edtDiscountRate")) {
      Focus("edtDiscountRate");
    } else if (Usable("cmbxType")) {
      Focus("cmbxType");
    }
  }
  // A scan whose outcome nobody knows holds the bill on its page.
  ResumeScanTrade();
}

// Resets everything that belongs to one bill. ShowTotals runs on the zeroed totals before
// SetPaidState(false) reopens entry. FBillID_ and the hold are left to the caller.
void TFrm_PayBill::ClearBill() {
  state_.lines.clear();
  totals_lines_.clear();
  state_.lblBill = "单号: ";
  state_.lblTotal = "点单金额:";
  // Nothing of the bill before carries over to the next one.
  entry_ = TotalsEntry{};
  totals_ = BillTotals{};
  FPaidAmount_ = Money();
  FFavourMoney_ = Money();
  state_.dstPay.clear();
  // The ticket list stays loaded (see meal_tickets_loaded_); only the counts go back to 0.
  for (MealTicketRow& ticket : state_.meal_tickets) ticket.Nums = 0;
  state_.wsh = WshPageState();
  state_.online = OnlinePageState();
  state_.scan = ScanPageState();
  scan_trade_no_.clear();
  scan_payid_.clear();
  state_.edtServiceRate = "0";
  state_.edtDiscountRate = "100";
  state_.ckbxDisCount = false;
  state_.cmbxType = 0;
  state_.page = PayPage::kPayRows;
  state_.entry_enabled = true;
  ShowTotals();
  state_.edtReturnMoney = "0.00";
  SetPaidState(false);
}

// Gathers the flags and the precision mode ComputeBillTotals needs, and replaces all of totals_
// with its result, FDueAmount included.
void TFrm_PayBill::Recalculate() {
  const common::SystemFlags& flags = params_.flags;
  TotalsRules rules;
  rules.SC02 = flags.On("SC02");
  rules.SC03 = flags.On("SC03");
  rules.SC21 = flags.On("SC21");
  rules.SC23 = flags.On("SC23");
  rules.SC24 = flags.On("SC24");
  rules.SP17 = flags.On("SP17");
  rules.PrecisionMode = counter_.PrecisionMode;
  totals_ = ComputeBillTotals(totals_lines_, entry_, rules);
  ShowTotals();
}

void TFrm_PayBill::ShowTotals() {
  const BillTotals& t = totals_;
  state_.edtCanDiscountMoney = FormatMoney2(t.FDiscountableMoney);
  state_.edtNotDiscountMoney = FormatMoney2(t.FNotDiscountMoney);
  state_.edtReturnTicketMoney = FormatMoney2(t.FTicketTotal);
  state_.edtLargessMoney = FormatMoney2(t.FLargessMoney);
  state_.edtCanUseTicketMoney = FormatMoney2(t.FCanUseTicketMoney);
  state_.edtServiceMoney = FormatMoney2(t.FServiceMoney);
  state_.edtDisCountMoney = FormatMoney2(t.FDiscountMoney);
  state_.edtActualPay = FormatMoney2(t.FDueAmount);
  ShowPayRest();
  const common::SystemFlags& flags = params_.flags;
  // Invoice money follows the due amount only when SP15 and SP13 are both on; otherwise it shows
  // "0.00".
  state_.edtInvoiceMoney = flags.On("SP15") && flags.On("SP13")
                               ? FormatMoney2(t.FDueAmount)
                               : "0.00";
}

Money TFrm_PayBill::OpenRest() const {
  // Negative when overpaid. E.g. due 80.00 and paid 100.00 give -20.00.
  return totals_.FDueAmount - FPaidAmount_;
}

void TFrm_PayBill::ShowPayRest() { state_.edtPayMoney = RestText(OpenRest()); }

void TFrm_PayBill::ShowTendered(Money tendered, Money change) {
  // What was handed over, every tender of the bill together, and the change
  // stay on show once the bill is paid, until the next bill or the close.
  if (tendered <= Money()) return;
  // Shows the total paid, not just this tender. E.g. rows of 30.00 and 50.00 show 80.00.
  state_.edtPayMoney = FormatMoney2(FPaidAmount_);
  state_.edtReturnMoney = FormatMoney2(change);
}

// After a side page books money, the pay field shows 0.00 and the return field shows the
// still-open rest with a minus sign. E.g. due 100.00 and a card paying 60.00 give "-40.00".
void TFrm_PayBill::ShowReturnAfterPage() {
  state_.edtPayMoney = "0.00";
  const Money rest = OpenRest();
  state_.edtReturnMoney = rest.IsZero() ? "0.00" : "-" + FormatMoney2(rest);
}

// Paid locks the table, pay amount and pay mode, and unlocks print and OK. The rate fields reopen
// only for an unpaid, unsummarised bill. Focus moves only when paid and the amounts match exactly:
// to the first usable of invoice, print and OK.
void TFrm_PayBill::SetPaidState(bool paid) {
  state_.edtTable_enabled = !paid;
  state_.edtPayMoney_enabled = !paid;
  state_.cmbxType_enabled = !paid;
  state_.rates_enabled = !paid && !FBillChecked_;
  state_.btnPrint_enabled = paid;
  state_.btnOk_enabled = paid;
  if (paid && totals_.FDueAmount == FPaidAmount_) {
    for (const char* control : {"edtInvoiceMoney", "btnPrint", "btnOk"}) {
      if (Usable(control)) return Focus(control);
    }
  }
}

// Turned off while a side page is up, so Usable refuses every main-panel control except edtTable
// under table_while_held.
void TFrm_PayBill::EnableEntryPanels(bool enabled) {
  state_.entry_enabled = enabled;
}

void TFrm_PayBill::edtTableKeyDown(int key) {
  // Enter only moves focus; it does nothing in full screen mode or with a blank field. The bill
  // loads in edtTableExit.
  if (key != kKeyEnter || state_.FCallMode == 1) return;
  if (platform::text::TrimSpaces(state_.edtTable).empty()) return;
  if (Usable("edtServiceRate")) return Focus("edtServiceRate");
  if (Usable("edtDiscountRate")) return Focus("edtDiscountRate");
  FocusNextAfter("edtTable");
}

void TFrm_PayBill::edtTableRightButtonClick() {
  RunHandler([&] {
    // Asks the table-list companion with the call mode and a kind of 4 under SB06, else 2. A
    // non-empty first reply field becomes the table text, and focus moves on.
    const int kind = params_.flags.On("SB06") ? 4 : 2;
    const std::string request =
        std::to_string(state_.FCallMode) + ";" + std::to_string(kind) + ";;";
    const common::CompanionReply reply = common::ParseCompanionReply(
        services_.companions.Call("qvTableList.dll", request));
    if (reply.ok() && !reply.field(0).empty()) {
      state_.edtTable = reply.field(0);
      FocusNextAfter("edtTable");
    }
  });
}

void TFrm_PayBill::edtServiceRateExit(std::string_view text) {
  // The service rate is taken as typed and recalculated, with no range check or approval.
  state_.edtServiceRate = std::string(text);
  entry_.edtServiceRate = state_.edtServiceRate;
  RunHandler([&] { Recalculate(); });
}

void TFrm_PayBill::edtDiscountRateExit(std::string_view text) {
  std::string rate_text(text);
  const std::optional<int> typed = WholeNumber(rate_text);
  // An empty rate, or one below 0 or above 100, becomes "100". Text that is not a number is kept
  // and passed to RateOf with 100 as its second argument.
  if (rate_text.empty() || (typed && (*typed < 0 || *typed > 100))) {
    rate_text = "100";
  }
  state_.edtDiscountRate = rate_text;
  RunHandler([&] {
    // For an unsummarised bill, a rate under the cashier's limit needs another user's approval:
    // LowAllBillDstRate for a whole-bill discount, LowDstRate otherwise. E.g. LowDstRate 90 with
    // rate 85 asks, while 95 does not. A refusal leaves entry_ untouched, so the totals keep the
    // old rate while the field shows the new one.
    if (!FBillChecked_) {
      const int rate = RateOf(rate_text, 100);
      bool granted = true;
      if (state_.ckbxDisCount && rate < limits_.LowAllBillDstRate) {
        granted = services_.companions.AskOtherUserAuth(
            3, 0, FBillID_, "QDZK", "全单折扣", Money::FromYuan(rate));
      } else if (!state_.ckbxDisCount && rate < limits_.LowDstRate) {
        granted = services_.companions.AskOtherUserAuth(
            2, 0, FBillID_, "ZK", "折扣", Money::FromYuan(rate));
      }
      if (!granted) {
        if (Usable("edtDiscountRate")) Focus("edtDiscountRate");
        return;
      }
    }
    entry_.edtDiscountRate = rate_text;
    entry_.ckbxDisCount = state_.ckbxDisCount;
    Recalculate();
  });
}

void TFrm_PayBill::ckbxDisCountClick(bool checked) {
  state_.ckbxDisCount = checked;
  // Re-runs the rate checks with the current text, because ticking the box changes which limit
  // applies.
  edtDiscountRateExit(state_.edtDiscountRate);
}

void TFrm_PayBill::cmbxTypeEnter() {
  // Entering the combo locks the rate fields; SetPaidState(false) reopens them for an unsummarised
  // bill. In full screen mode the keypad shows.
  state_.rates_enabled = false;
  if (state_.FCallMode == 1) state_.keypad_visible = true;
}

void TFrm_PayBill::cmbxTypeChange(int index) {
  // An index outside the list is ignored, keeping the previous choice.
  if (index >= 0 && index < static_cast<int>(state_.pay_mode_names.size())) {
    state_.cmbxType = index;
  }
}

void TFrm_PayBill::cmbxTypeKeyPress() {
  const auto now = services_.clock.Steady();
  // Counts key presses in bursts. The first press ever, or one more than 500 ms after the burst
  // began, starts a new burst at 0, and every press then adds one. E.g. presses at 0, 100 and 200
  // ms give 3, and a press at 700 ms starts again at 1.
  if (FKeyBurstStart_ == std::chrono::steady_clock::time_point{} ||
      now - FKeyBurstStart_ > std::chrono::milliseconds(500)) {
    FKeyBurstStart_ = now;
    FKeyBurstCount_ = 0;
  }
  ++FKeyBurstCount_;
}

void TFrm_PayBill::cmbxTypeKeyDown(int key) {
  // Enter moves on only if fewer than 5 presses came in the current burst, so five or more keys
  // within 500 ms followed by Enter keep focus on the combo.
  if (key == kKeyEnter && FKeyBurstCount_ < 5) FocusNextAfter("cmbxType");
}

int TFrm_PayBill::SelectedMode() const {
  const int index = state_.cmbxType;
  // Maps the combo position to its PaymentIndex. Outside the list it gives -1, which reaches the
  // default cases of cmbxTypeExit and RecordPayment.
  if (index < 0 || index >= static_cast<int>(pay_modes_.items.size())) {
    return -1;
  }
  return pay_modes_.items[static_cast<std::size_t>(index)].PaymentIndex;
}

std::string TFrm_PayBill::SelectedName() const {
  const int index = state_.cmbxType;
  if (index < 0 || index >= static_cast<int>(state_.pay_mode_names.size())) {
    return std::string();
  }
  return state_.pay_mode_names[static_cast<std::size_t>(index)];
}

// Checks the grid before any new payment. A row of 0 or less, or a sum above the due amount, shows
// its message and aborts the handler silently. E.g. due 100.00 with rows of 60.00 and 50.00 stops
// at 110.00.
void TFrm_PayBill::CheckPaymentRows() {
  Money sum;
  for (const PaymentGridRow& row : state_.dstPay) {
    if (row.PayAmount <= Money()) {
      Info(row.PayModeName + " " + platform::money::FormatMoney(row.PayAmount) +
               " 付款金额<= 0 ",
           kInfoCaption);
      throw SilentAbort();
    }
    sum += row.PayAmount;
  }
  if (sum > totals_.FDueAmount) {
    Info("总付款金额 " + FormatMoney2(sum) + " 大于应付金额 " +
             FormatMoney2(totals_.FDueAmount) + " . ",
         kInfoCaption);
    throw SilentAbort();
  }
}

// Leaving the combo acts on the chosen mode: bank card, guest credit and meal tickets open their
// pages; mode 3 goes to stored value; 12, 30 and 31 open member pages; 7 and 8 book the whole due
// amount at once; anything else returns to the rows to type an amount. Nothing happens without a
// held bill.
void TFrm_PayBill::cmbxTypeExit() {
  RunHandler([&] {
    if (FBillID_.empty() || !FBillLocked_) return;
    if (ScanTradeOpen()) return;  // the scan page keeps its trade
    CheckPaymentRows();
    state_.edtPayMoney_enabled = true;
    const int mode = SelectedMode();
    platform::db::Connection& conn = services_.conn;
    switch (mode) {
      case kModeBankCard:
        state_.edtCreditNo.clear();
        // Card types and meal tickets are read once for the form's life, not per bill.
        if (!credit_cards_loaded_) {
          for (const Row& row : conn.Query("SELECT * FROM H_B_CreditCardList "
                                           "ORDER BY CardType_ID")) {
            state_.credit_cards.push_back(
                {static_cast<int>(row.AsInt("CardType_ID")),
                 row.AsText("CardType_Name"), row.AsMoney("ChargeRate"),
                 row.AsText("BankName")});
          }
          credit_cards_loaded_ = true;
        }
        // -1 marks an empty card-type list, and btnOK2Click then refuses to leave the page.
        state_.credit_card = state_.credit_cards.empty() ? -1 : 0;
        state_.page = PayPage::kBankCard;
        EnableEntryPanels(false);
        return Focus("dbGrdCreditCard");
      case kModeGuestCredit:
        search_panel_.Bind({"Card_ID", "Guest_Name", "tel"},
                           conn.Query(kGuestCreditSelect));
        ResetCreditPage();
        state_.page = PayPage::kGuestCredit;
        EnableEntryPanels(false);
        return Focus("edtGuestID");
      case kModeMealTickets:
        // Meal tickets need consumption that tickets may pay for; otherwise the combo goes back to
        // index 0 and no page opens.
        if (totals_.FCanUseTicketMoney <= Money()) {
          Info("本单消费没有使用餐券消费项目。", kInfoCaption);
          state_.cmbxType = 0;
          return;
        }
        if (!meal_tickets_loaded_) {
          for (const Row& row : conn.Query(
                   "SELECT * FROM H_B_MealTicket ORDER BY MealTicket_ID")) {
            state_.meal_tickets.push_back(
                {static_cast<int>(row.AsInt("MealTicket_ID")),
                 row.AsText("MealTicket_Name"), row.AsMoney("MealTicketMoney"),
                 0});
          }
          meal_tickets_loaded_ = true;
        }
        state_.page = PayPage::kMealTickets;
        EnableEntryPanels(false);
        return Focus("dbGrdMealTicket");
      case 7:
      case 8: {
        // Modes 7 and 8 need privilege 0331 or another user's approval for the due amount, and
        // they must be the only payment. Either failure refocuses the combo and aborts silently.
        if (!common::HasPrivilege(conn, services_.settings.CashierID, "0331",
                                  0) &&
            !services_.companions.AskOtherUserAuth(
                1, 0, FBillID_, "0331", "招待跑单", totals_.FDueAmount)) {
          Focus("cmbxType");
          throw SilentAbort();
        }
        if (!state_.dstPay.empty()) {
          Info("招待与跑单不能与其他付款方式同时使用.", kInfoCaption);
          Focus("cmbxType");
          throw SilentAbort();
        }
        state_.edtPayMoney_enabled = false;
        state_.edtInvoiceMoney = "0.00";
        state_.edtPayMoney = state_.edtActualPay;
        state_.edtReturnMoney = "0.00";
        // A due amount of zero books no row but still enters the paid state.
        if (totals_.FDueAmount > Money()) {
          PaymentGridRow row;
          row.PayMode = mode;
          row.PayModeName = SelectedName();
          row.PayAmount = totals_.FDueAmount;
          row.MoneyParam1 = totals_.FDueAmount;
          state_.dstPay.push_back(row);
          FPaidAmount_ += totals_.FDueAmount;
        }
        state_.page = PayPage::kPayRows;
        SetPaidState(true);
        return;
      }
      case 3:
        return StoredValueChosen();
      case 12:
      case 30:
      case 31:
        OpenMemberPage(mode);
        return;
        Info("此付款方式暂不能在此结账.", kInfoCaption);
        state_.cmbxType = 0;
        return Focus("cmbxType");
      default:
        state_.page = PayPage::kPayRows;
        return;
    }
  });
}

void TFrm_PayBill::edtPayMoneyChange(std::string_view text) {
  // A paid bill shows what was handed over; the disabled field takes nothing.
  if (!state_.edtPayMoney_enabled) return;
  state_.edtPayMoney = std::string(text);
  const Money typed = ParseMoney(text).value_or(Money());
  // Return is the typed amount minus the open rest. E.g. open 45.00 and typed 50.00 show 5.00;
  // unparsable text counts as 0 and shows -45.00.
  state_.edtReturnMoney = FormatMoney2(typed - OpenRest());
}

void TFrm_PayBill::edtPayMoneyKeyDown(int key) {
  // Enter books the typed amount. Focus then goes to the pay mode if money is still due, otherwise
  // to invoice or print.
  if (key != kKeyEnter || !state_.edtPayMoney_enabled) return;
  const std::optional<Money> typed = ParseMoney(state_.edtPayMoney);
  if (typed && typed->IsZero() && FBillLocked_ && OpenRest() > Money()) {
    // A typed 0 books nothing; without a word the cashier could not tell
    // whether it was taken.
    Info("付款金额为0,未记入付款,请输入付款金额.", kInfoCaption);
    ShowPayRest();
    state_.edtReturnMoney = "0.00";
    Focus("edtPayMoney");
    return;
  }
  RecordPayment();
  if (state_.closed) return;
  if (totals_.FDueAmount > FPaidAmount_) {
    if (Usable("cmbxType")) Focus("cmbxType");
  } else if (Usable("edtInvoiceMoney")) {
    Focus("edtInvoiceMoney");
  } else if (Usable("btnPrint")) {
    Focus("btnPrint");
  }
}

void TFrm_PayBill::edtInvoiceMoneyChange(std::string_view text) {
  state_.edtInvoiceMoney = std::string(text);
}

void TFrm_PayBill::edtInvoiceMoneyKeyDown(int key) {
  if (key != kKeyEnter || state_.edtInvoiceMoney.empty()) return;
  if (Usable("btnPrint")) return Focus("btnPrint");
  if (Usable("btnOk")) Focus("btnOk");
}

// Books the amount in edtPayMoney against the open rest, where change is the paid amount minus the
// open rest. Zero or more covers the bill; below zero is a shortfall that may be waived. Side
// pages call this after booking their own row with 0.00 shown: a fully paid bill then enters the
// paid state, and a partly paid one reaches the shortfall question.
void TFrm_PayBill::RecordPayment() {
  RunHandler([&] {
    if (FBillID_.empty() || !FBillLocked_) return;
    if (ScanTradeOpen()) return;  // nothing else pays while a scan is open
    state_.edtTable_enabled = false;
    const std::optional<Money> typed = ParseMoney(state_.edtPayMoney);
    if (!typed || *typed < Money()) {
      Info("请输入正确的付款金额.", kInfoCaption);
      return;
    }
    const Money paid = *typed;
    const Money change = paid - OpenRest();
    CheckPaymentRows();
    const int mode = SelectedMode();
    const std::string name = SelectedName();
    // Modes 0, 1, 7 and 8 keep the tender in MoneyParam1, plus the change in MoneyParam2 when
    // covering. Bank card rows take the chosen card type's rate, id and name and the typed card
    // number. Modes booked by their own pages add nothing here.
    const auto book = [&](Money amount, bool covers) {
      if (amount <= Money()) return;  // a row of nothing is never booked
      PaymentGridRow row;
      row.PayMode = mode;
      row.PayModeName = name;
      row.PayAmount = amount;
      row.MoneyParam1 = paid;
      switch (mode) {
        case 0:
        case 1:
        case 7:
        case 8:
          if (covers) row.MoneyParam2 = change;
          break;
        case kModeBankCard:
          if (state_.credit_card >= 0) {
            const BankCardType& card =
                state_
                    .credit_cards[static_cast<std::size_t>(state_.credit_card)];
            row.MoneyParam2 = card.ChargeRate;
            row.PayModeParam = card.CardType_ID;
            row.PayModeparamName = card.CardType_Name;
          }
          row.Param1 = state_.edtCreditNo;
          row.Remark = state_.edtCreditNo;
          break;
        case 3:
        case kModeGuestCredit:
        case kModeMealTickets:
        case 12:
        case 30:
        case 31:
          return;  // their pages book their own rows
        default:
          break;
      }
      state_.dstPay.push_back(std::move(row));
    };
    // Only modes 0, 1, 2, 7 and 8 give change, and their row books the tender minus the change,
    // which is the open rest. E.g. open 45.00 and cash 50.00 book 45.00 with 5.00 change.
    // FPaidAmount_ still grows by the whole tender, so the open rest becomes -5.00.
    const bool with_change =
        mode == 0 || mode == 1 || mode == 2 || mode == 7 || mode == 8;
    if (change >= Money()) {
      // Modes 7 and 8 book nothing here once any row exists, because cmbxTypeExit has already
      // booked them.
      if ((mode == 7 || mode == 8) && !state_.dstPay.empty()) return;
      book(with_change ? paid - change : paid, true);
      FPaidAmount_ += paid;
      ShowPayRest();
      ShowTendered(paid, with_change ? change : Money());
      SetPaidState(true);
      return;
    }
    // Shortfall. Waiving is asked directly when MaxFavourableMoney is 0 or covers the gap. Above
    // the limit, only SP28 allows asking, and then another user must also approve. E.g. limit
    // 10.00, short 15.00 and no SP28 mean no waiver.
    const Money short_by = change.Abs();
    bool waive = false;
    const Money limit = limits_.MaxFavourableMoney;
    if (limit.IsZero() || limit >= short_by) {
      waive = Ask("付款不足,是否优惠?", "付款提示");
    } else if (params_.flags.On("SP28")) {
      waive = Ask("付款不足,是否优惠?", "付款提示") &&
              services_.companions.AskOtherUserAuth(4, 0, FBillID_, "YHSQ",
                                                    "优惠金额", short_by);
    }
    if (mode != 7 && mode != 8) book(paid, false);
    FPaidAmount_ += paid;
    // A waiver records the gap as favour money and lowers FDueAmount by it, so paid equals due.
    // E.g. due 100.00 and paid 95.00 leave favour 5.00 and due 95.00.
    if (waive) {
      FFavourMoney_ = short_by;
      totals_.FDueAmount -= short_by;
      ShowTendered(paid, Money());
      if (params_.flags.On("SP15") && params_.flags.On("SP13")) {
        state_.edtInvoiceMoney = FormatMoney2(totals_.FDueAmount);
      }
      SetPaidState(true);
    } else {
      // Without a waiver, the part paid stays booked and the combo goes back to index 0 for the
      // next tender.
      ShowPayRest();
      state_.cmbxType = 0;
      Focus("cmbxType");
    }
  });
}

void TFrm_PayBill::btnOkClick() { SettleAndGoOn(0); }

void TFrm_PayBill::btnPrintClick() { SettleAndGoOn(1); }

// print_flag 1 also passes the print hook when one is set. Nothing runs without a bill and the
// start-up clock, or while a scan trade is open.
void TFrm_PayBill::SettleAndGoOn(int print_flag) {
  if (FBillID_.empty() || !server_clock_) return;
  if (ScanTradeOpen()) {
    Info(ScanHoldText(), kInfoCaption);
    return;
  }
  // The settlement works on a copy: a refusal or failure leaves the form's
  // rows and totals as they were.
  CheckoutBill bill;
  bill.FBillID = FBillID_;
  bill.FBillGuid = FBillGuid_;
  bill.FBillChecked = FBillChecked_;
  bill.edtDiscountRate = entry_.edtDiscountRate;
  bill.ckbxDisCount = entry_.ckbxDisCount;
  bill.edtInvoiceMoney = state_.edtInvoiceMoney;
  bill.edtTable = state_.edtTable;
  bill.dstPay = state_.dstPay;
  bill.dstMealTicket = state_.meal_tickets;
  // Totals are copied field by field, with favour money taken from the form.
  CheckoutTotals& t = bill.totals;
  t.FDueAmount = totals_.FDueAmount;
  t.FBusinessMoney = totals_.FBusinessMoney;
  t.FServiceRate = totals_.FServiceRate;
  t.FServiceMoney = totals_.FServiceMoney;
  t.FCanDiscountMoney = totals_.FCanDiscountMoney;
  t.FDiscountRate = totals_.FDiscountRate;
  t.FDiscountMoney = totals_.FDiscountMoney;
  t.FDishDiscountMoney = totals_.FDishDiscountMoney;
  t.FRoundingMoney = totals_.FRoundingMoney;
  t.FOddDishMoney = totals_.FOddDishMoney;
  t.FTotalMealMoney = totals_.FTotalMealMoney;
  t.FTableMealMoney = totals_.FTableMealMoney;
  t.FLargessMoney = totals_.FLargessMoney;
  t.FTicketTotal = totals_.FTicketTotal;
  t.FCanCumulateMoney = totals_.FCanCumulateMoney;
  t.FCanUseTicketMoney = totals_.FCanUseTicketMoney;
  t.FFavourMoney = FFavourMoney_;

  SettlementContext context(services_.conn, *server_clock_, params_.flags);
  context.AppDir = services_.settings.AppDir;
  context.pay_ways = pay_ways_;
  context.CashierID = services_.settings.CashierID;
  context.CashierName = services_.settings.CashierName;
  context.CounterID = counter_.CounterID;
  context.ShopBranchID = counter_.ShopBranchID;
  context.LowDstRate = limits_.LowDstRate;
  context.LowAllBillDstRate = limits_.LowAllBillDstRate;
  // Discount approval during settlement goes through the same companion authorisation as the rate
  // field.
  context.authorise = [this](const DiscountAuthRequest& request) {
    return services_.companions.AskOtherUserAuth(
        request.operation_kind, 0, request.bill_id, request.code,
        request.operation_text, request.rate);
  };
  if (print_flag == 1 && services_.print) context.print = services_.print;
  bill.wsh = state_.wsh;
  bill.online = state_.online;
  // member lives in this frame; the context holds only its address for the SettleBill call.
  MemberPlatformLink member;
  FillMemberLink(member);
  context.member = &member;

  const SettleBillResult result = SettleBill(bill, context, print_flag);
  // A failed settlement leaves the bill held and the form as it was, focusing the discount rate
  // when the result asks for it.
  if (!result.ok) {
    if (result.focus_discount_rate && Usable("edtDiscountRate")) {
      Focus("edtDiscountRate");
    }
    Info(result.Msg, kErrorCaption);
    return;
  }
  // On success the hold is no longer the form's to give back, and the grid takes the rows as
  // SettleBill left them.
  state_.settled = true;
  FBillLocked_ = false;
  state_.dstPay = bill.dstPay;
  const std::string settled_text = bill.edtTable + " 结账完成! ";
  // 确定 says so; 打印 speaks only when the receipt could not be printed.
  if (print_flag == 0 || result.Msg != settled_text) {
    Info(result.Msg, kInfoCaption);
  }
  NextBill();
}

void TFrm_PayBill::NextBill() {
  // Without SC15 the form closes after each bill; with it, the form clears for a new table.
  if (!params_.flags.On("SC15")) {
    state_.closed = true;
    return;
  }
  FBillID_.clear();
  FBillGuid_.clear();
  FBillChecked_ = false;
  state_.edtTable.clear();
  ClearBill();
  state_.edtTable_enabled = true;
  Focus("edtTable");
}

void TFrm_PayBill::btnCancel1Click() {
  // The scan page keeps its trade until it is settled (停止等待).
  if (ScanTradeOpen()) return;
  // Cancels any side page: stops the card reader, reopens entry, returns to pay mode 0 and closes
  // the search list. Rows already booked stay.
  card_reader_->Cancel();
  EnableEntryPanels(true);
  state_.page = PayPage::kPayRows;
  state_.cmbxType = 0;
  search_panel_.ClosePanel();
  Focus("cmbxType");
}

// Chooses how the stored-value card is read: from local settings when exactly one method is set,
// otherwise from the card-types companion. 0 and 1 open the card-number page. kCardMethodRf and
// kCardMethodIc start the card reader with a snapshot of the bill. Anything else resets the combo.
void TFrm_PayBill::StoredValueChosen() {
  // A method that is no number is -1, which opens no page.
  const auto method_of = [](std::string_view text) {
    const std::optional<int> number = WholeNumber(text);
    // Unlike WholeNumber, blank text is not 0 here: blank or non-numeric text gives -1.
    return !platform::text::TrimSpaces(text).empty() && number ? *number : -1;
  };
  int method = -1;
  const std::vector<std::string>& methods = local_.FCardInputModes;
  if (methods.size() == 1) {
    method = method_of(methods.front());
  } else {
    const common::CompanionReply reply =
        common::ParseCompanionReply(services_.companions.Call(
            "qvCardTypes.dll", std::to_string(state_.FCallMode) + ";2;"));
    if (!reply.ok()) {
      state_.cmbxType = 0;
      return;
    }
    method = method_of(reply.field(0));
  }
  // Typed and swiped card numbers have the card-number page.
  if (method == 0 || method == 1) return OpenSaveCardPage(method);
  if (method != kCardMethodRf && method != kCardMethodIc) {
    state_.cmbxType = 0;
    return Focus("cmbxType");
  }
  CardPayBill bill;
  bill.Bill_ID = FBillID_;
  bill.CounterID = counter_.CounterID;
  bill.CashierID = services_.settings.CashierID;
  bill.CashierName = services_.settings.CashierName;
  bill.ShopHeadName = counter_.ShopHeadName;
  bill.PayModeName = SelectedName();
  bill.open_rest = OpenRest();
  bill.grid_rows = static_cast<int>(state_.dstPay.size());
  bill.SP19 = params_.flags.On("SP19");
  bill.rf_port = local_.FRfPort;
  bill.ic_port = ComPortDevice(local_, local_.FIcPort);
  // Points at the form's server clock, which LoadStartData set and nothing shown here resets.
  bill.clock = &*server_clock_;
  card_reader_->StartRead(method, std::move(bill));
  state_.page = PayPage::kCardReader;
  EnableEntryPanels(false);
  Focus("btnCancel2");
}

// Books the reader's row, then runs RecordPayment with 0.00 shown, so a remaining rest reaches the
// shortfall question. Exact payment settles and prints at once.
void TFrm_PayBill::CardDebitBooked(PaymentGridRow row) {
  FPaidAmount_ += row.PayAmount;
  state_.dstPay.push_back(std::move(row));
  ShowReturnAfterPage();
  state_.page = PayPage::kPayRows;
  EnableEntryPanels(true);
  RecordPayment();
  // The card paid the rest: the bill is settled and printed at once.
  if (!state_.closed && FBillLocked_ && FPaidAmount_ == totals_.FDueAmount) {
    btnPrintClick();
  }
}

void TFrm_PayBill::btnRetryClick() {
  // Confirm and timer hand any booked row to CardDebitBooked; retry only passes through
  // RunHandler.
  RunHandler([&] { card_reader_->btnRetryClick(); });
}

void TFrm_PayBill::btnCardOkClick() {
  RunHandler([&] {
    if (auto booked = card_reader_->btnCardOkClick()) {
      CardDebitBooked(std::move(*booked));
    }
  });
}

void TFrm_PayBill::edtCardPayForChange(std::string_view text) {
  card_reader_->edtCardPayForChange(text);
}

void TFrm_PayBill::edtCardPayForKeyDown(int key) {
  // Enter moves to confirm only when an amount has been typed.
  if (key == kKeyEnter && !card_reader_->state().edtCardPayFor.empty()) {
    Focus("btnCardOk");
  }
}

void TFrm_PayBill::Timer1Timer() {
  RunHandler([&] {
    if (auto booked = card_reader_->Timer1Timer()) {
      CardDebitBooked(std::move(*booked));
    }
  });
}

void TFrm_PayBill::dbGrdCreditCardClick(int row) {
  // A row outside the list is ignored.
  if (row >= 0 && row < static_cast<int>(state_.credit_cards.size())) {
    state_.credit_card = row;
  }
}

void TFrm_PayBill::edtCreditNoChange(std::string_view text) {
  state_.edtCreditNo = std::string(text);
}

void TFrm_PayBill::btnOK2Click() {
  // Returns to the rows with the card type chosen. The amount is then typed and booked by
  // RecordPayment as mode 2.
  if (state_.credit_cards.empty()) return;
  state_.page = PayPage::kPayRows;
  EnableEntryPanels(true);
  Focus("edtPayMoney");
}

void TFrm_PayBill::ResetCreditPage() {
  state_.edtGuestID.clear();
  // The amount defaults to the open rest, and the labels lose their values.
  state_.edtMoneys = FormatMoney2(OpenRest());
  state_.lblGuestName = "客户姓名:";
  state_.lblCreditLimit = "签单额度:";
  state_.lblCreditUsed = "已签金额:";
  state_.lblCreditLeft = "可签金额:";
}

void TFrm_PayBill::ShowCreditRow(const Row& card) {
  state_.edtGuestID = card.AsText("Card_ID");
  state_.lblGuestName = "客户姓名:" + card.AsText("Guest_Name");
  const Money limit = card.AsMoney("OnCreditMaxMoney");
  const Money used = card.AsMoney("OnCreditNotPayMoney");
  // With a limit, the suggested amount is the smaller of the card's room and the open rest. E.g.
  // limit 500.00, used 420.00 and rest 100.00 suggest 80.00. A limit of 0 or less suggests the
  // whole rest.
  if (limit > Money()) {
    const Money left = limit - used;
    state_.lblCreditLimit = "签单额度:" + FormatMoney2(limit);
    state_.lblCreditLeft = "可签金额:" + FormatMoney2(left);
    state_.edtMoneys = FormatMoney2(std::min(left, OpenRest()));
  } else {
    state_.edtMoneys = FormatMoney2(OpenRest());
    state_.lblCreditLimit = "签单额度:无金额限制";
    state_.lblCreditLeft = "可签金额:无金额限制";
  }
  state_.lblCreditUsed = "已签金额:" + FormatMoney2(used);
}

const Row* TFrm_PayBill::FindCreditCard(std::string_view card_id) const {
  // Matches Card_ID exactly and gives nullptr when no row matches.
  for (const Row& row : search_panel_.rows()) {
    if (row.AsText("Card_ID") == card_id) return &row;
  }
  return nullptr;
}

void TFrm_PayBill::FilterCards(const std::string& typed) {
  // A card shows when any of Guest_Abb, Card_ID, Phone or tel starts with the typed text, ignoring
  // ASCII case. Missing columns are skipped.
  search_panel_.SetFilter([typed](const Row& card) {
    for (const char* column : {"Guest_Abb", "Card_ID", "Phone", "tel"}) {
      if (card.Has(column) && platform::text::StartsWithIgnoringAsciiCase(
                                  card.AsText(column), typed)) {
        return true;
      }
    }
    return false;
  });
}

const Row* TFrm_PayBill::ChosenCard(std::string_view typed) const {
  // The highlighted row of a visible, non-empty list wins; otherwise the typed text must be an
  // exact card id.
  return search_panel_.visible() && search_panel_.shown_count() > 0
             ? search_panel_.CurrentRow()
             : FindCreditCard(typed);
}

// Every key release reopens the list and filters it again. A single match is shown and focus jumps
// to the amount. Empty text clears the filter and the page.
void TFrm_PayBill::edtGuestIDKeyUp(std::string_view text) {
  state_.edtGuestID = std::string(text);
  search_panel_.Popup();
  if (text.empty()) {
    search_panel_.ClearFilter();
    ResetCreditPage();
    return;
  }
  FilterCards(std::string(text));
  if (search_panel_.shown_count() == 1) {
    ShowCreditRow(*search_panel_.CurrentRow());
    Focus("edtMoneys");
  }
}

void TFrm_PayBill::edtGuestIDKeyDown(int key) {
  // Up and Down move the list highlight, and Enter takes the chosen card.
  if (key == kKeyUp && search_panel_.visible()) return search_panel_.PriorRow();
  if (key == kKeyDown && search_panel_.visible()) {
    return search_panel_.NextRow();
  }
  if (key != kKeyEnter) return;
  const Row* card = ChosenCard(state_.edtGuestID);
  if (card == nullptr) return;
  ShowCreditRow(*card);
  search_panel_.ClosePanel();
  Focus("edtMoneys");
}

void TFrm_PayBill::pnlGuestCreditClick(int shown_row) {
  search_panel_.SetCurrent(shown_row);
  const Row* card = search_panel_.CurrentRow();
  if (card == nullptr) return;
  ShowCreditRow(*card);
  search_panel_.ClosePanel();
  Focus("edtMoneys");
}

void TFrm_PayBill::edtMoneysChange(std::string_view text) {
  state_.edtMoneys = std::string(text);
}

// The card is looked up by the exact id in the field. The amount must be positive and no more than
// the open rest. The limit counts what this bill already signed to the card: limit 500.00, used
// 300.00 and an earlier 100.00 row refuse 150.00 (550.00) but allow 100.00. A second signing on
// one card adds to its row.
void TFrm_PayBill::btnOK4Click() {
  RunHandler([&] {
    const Row* card = FindCreditCard(state_.edtGuestID);
    if (card == nullptr) {
      Info("客户信息错误，请重新输入.", kInfoCaption);
      return Focus("edtGuestID");
    }
    const std::optional<Money> typed = ParseMoney(state_.edtMoneys);
    if (!typed || *typed <= Money()) {
      Info("付款金额错误.", kInfoCaption);
      return Focus("edtMoneys");
    }
    const Money amount = *typed;
    if (amount > OpenRest()) {
      Info("签单金额不能大于未付金额.", kInfoCaption);
      return Focus("edtMoneys");
    }
    const Money limit = card->AsMoney("OnCreditMaxMoney");
    const Money used = card->AsMoney("OnCreditNotPayMoney");
    const std::string card_id = card->AsText("Card_ID");
    auto same = std::find_if(state_.dstPay.begin(), state_.dstPay.end(),
                             [&](const PaymentGridRow& row) {
                               return row.PayMode == kModeGuestCredit &&
                                      row.Param1 == card_id;
                             });
    const Money before =
        same != state_.dstPay.end() ? same->PayAmount : Money();
    if (limit > Money() && before + amount + used > limit) {
      Info("签单金额超限.", kInfoCaption);
      return Focus("edtMoneys");
    }
    if (same != state_.dstPay.end()) {
      same->PayAmount += amount;
    } else {
      PaymentGridRow row;
      row.PayMode = kModeGuestCredit;
      row.PayModeName = SelectedName();
      row.PayAmount = amount;
      row.PayModeparamName = card->AsText("Guest_ID");
      row.Param1 = card_id;
      row.Param2 = card->AsText("Guest_Name");
      row.MoneyParam1 = used;
      row.MoneyParam2 = limit;
      row.Remark = row.Param2;
      state_.dstPay.push_back(std::move(row));
    }
    FPaidAmount_ += amount;
    ShowReturnAfterPage();
    state_.page = PayPage::kPayRows;
    search_panel_.ClosePanel();
    EnableEntryPanels(true);
    RecordPayment();
  });
}

// A blank count is 0; a negative count or text that is not a number is refused with a message and
// false.
bool TFrm_PayBill::dbGrdMealTicketSetNums(int row, std::string_view text) {
  if (row < 0 || row >= static_cast<int>(state_.meal_tickets.size())) {
    return false;
  }
  const std::optional<int> count = WholeNumber(text);
  if (!count || *count < 0) {
    Info("请输入正确的餐券数量.", kInfoCaption);
    return false;
  }
  state_.meal_tickets[static_cast<std::size_t>(row)].Nums = *count;
  return true;
}

// The ticket total replaces any earlier ticket row rather than adding to it. The cap is the
// smaller of ticket-usable money and the open rest plus the old ticket amount. E.g. usable 60.00,
// open 30.00 and old 20.00 cap at 50.00, and 70.00 of tickets asks, then applies 50.00. Applying 0
// removes the old row.
void TFrm_PayBill::btnOK5Click() {
  RunHandler([&] {
    Money sum;
    for (const MealTicketRow& ticket : state_.meal_tickets) {
      sum += ticket.MealTicketMoney * ticket.Nums;
    }
    auto old_row = std::find_if(state_.dstPay.begin(), state_.dstPay.end(),
                                [](const PaymentGridRow& pay) {
                                  return pay.PayMode == kModeMealTickets;
                                });
    const Money old =
        old_row != state_.dstPay.end() ? old_row->PayAmount : Money();
    // At most what the bill lets tickets pay, and never above what is open.
    const Money usable = std::min(totals_.FCanUseTicketMoney, OpenRest() + old);
    Money applied = sum;
    if (sum > usable) {
      applied = std::max(usable, Money());
      if (common::ShowAskMsg(services_.prompts,
                             "餐券金额大于可使用餐券消费金额" +
                                 FormatMoney2(applied) +
                                 ",多余部分将不计入收款，是否继续?",
                             kInfoCaption) != common::kAskYes) {
        return;
      }
    }
    if (old_row != state_.dstPay.end()) {
      if (applied > Money()) {
        old_row->PayAmount = applied;
        old_row->PayModeName = SelectedName();
      } else {
        state_.dstPay.erase(old_row);
      }
    } else if (applied > Money()) {
      PaymentGridRow row;
      row.PayMode = kModeMealTickets;
      row.PayModeName = SelectedName();
      row.PayAmount = applied;
      state_.dstPay.push_back(std::move(row));
    }
    // The old ticket amount is swapped for the new one in the paid total.
    FPaidAmount_ = FPaidAmount_ - old + applied;
    ShowReturnAfterPage();
    state_.page = PayPage::kPayRows;
    EnableEntryPanels(true);
    RecordPayment();
  });
}

void TFrm_PayBill::ControlEnter(std::string_view control) {
  if (control == "cmbxType") cmbxTypeEnter();
  // Only full screen mode drives the keypad: hidden on the two grids, shown on the combo, the
  // ticket grid and edit fields other than table, card-pay and card-password.
  if (state_.FCallMode != 1) return;
  if (control == "dbGrdPay" || control == "dbGrdDetail") {
    state_.keypad_visible = false;
  } else if (control == "cmbxType" || control == "dbGrdMealTicket" ||
             (control.starts_with("edt") && control != "edtTable" &&
              control != "edtCardPayFor" && control != "edtCardPsd")) {
    state_.keypad_visible = true;
  }
}

void TFrm_PayBill::FormClose() {
  // The platform may have the customer's money (or get it after the form is
  // gone): the trade stays recorded open and holds the bill at every
  // counter, which 停止等待 (or a release) settles later; the cashier goes
  // on with other bills meanwhile.
  if (ScanTradeOpen()) {
    Info("此单扫码收款结果未知,账单保留未结: " + ScanTradeRef() +
             ".请稍后在任一款台打开此单按停止等待确认,平台一直无应答时由有权限"
             "(SMSF)的人员按释放.",
         kInfoCaption);
  }
  // The card reader stops, this counter's hold goes back and the search list closes before the
  // form is marked closed.
  card_reader_->Close();
  ReleaseHeldBill();
  search_panel_.ClosePanel();
  state_.closed = true;
}

}  // namespace backoffice::checkout
