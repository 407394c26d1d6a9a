/*
 * Holds the summary dialog's behaviour apart from any widgets. Controls are mirrored in plain
 * state fields that a screen reads and writes, and events arrive as named handlers. CreateForBill
 * loads the start data (operator limits, parameters, server clock, counter, served tables) and the
 * local ini settings, then may load the caller's bill. LoadBill finds the open bill, asking about
 * a checkout hold, and fills the history, detail rows and totals. Rate, money and type changes
 * recompute totals on a copy of the lines. Member identification runs through companions, an
 * online lookup or a polled RF read. RunCollect hands the form's values to CollectBill, and
 * AfterClose passes type-3 tables to the checkout.
 */
#include "backoffice/summary/collect_form.h"

#include <algorithm>
#include <tuple>
#include <utility>

#include "backoffice/common/data/bill_state.h"
#include "backoffice/common/data/estimate_lines.h"
#include "backoffice/common/data/row_values.h"
#include "backoffice/common/host/error_text.h"
#include "backoffice/common/host/message_box.h"
#include "backoffice/common/rules/form_rules.h"
#include "backoffice/summary/collect_bill.h"
#include "backoffice/summary/collect_lines.h"
#include "backoffice/summary/collect_store.h"
#include "backoffice/summary/summary_params.h"
#include "platform/files/app_dir.h"
#include "platform/files/ini_file.h"
#include "platform/money/money_text.h"
#include "platform/money/quantity.h"
#include "platform/text/number_text.h"
#include "platform/text/split.h"
#include "platform/text/trim.h"

namespace backoffice::summary {

using common::kErrorCaption;
using common::kInfoCaption;
using common::SilentAbort;
using platform::db::Row;
using platform::money::FormatMoney2;
using platform::money::Money;

namespace {

// Item indices of the bill-type combo box, the same values CollectBill tests.
constexpr int kOrdinaryItem = 0;
constexpr int kGroupItem = 1;
constexpr int kMemberItem = 2;

// The reply fields of a companion: status (before the first ";", -1 when
// not a number) and the rest.
struct Reply {
  int status = -1;
  std::vector<std::string> fields;  // fields[0] is the status text
  // An index past the end reads as empty, so short replies just give empty fields.
  std::string Field(std::size_t index) const {
    return index < fields.size() ? fields[index] : "";
  }
};

// For example, "0;A001;" gives status 0 with fields "0", "A001" and "". A reply starting with "x"
// gives status -1.
Reply ReadReply(std::string_view text) {
  Reply reply;
  reply.fields = platform::text::SplitStr(text, ';', /*keep_empty=*/true);
  reply.status = platform::text::StrToIntDefault(reply.Field(0), -1);
  return reply;
}

// The ORDER of the detail lines by [Collect] BillType: entry order, by
// item, or by dish type (grouped or not, the lines come in the same order).
std::tuple<std::string, std::string, std::int64_t> LineKey(const Row& line,
                                                           int grouping,
                                                           int type_len) {
  // The row ID is always the last key. Because the rows arrive ordered by ID, groups keep entry
  // order inside them. Grouping 0 keeps entry order alone. For example, with grouping 2 and
  // type_len 2, dish "0103" sorts under "01".
  const std::string dish = common::RowText(line, "Dish_ID");
  switch (grouping) {
    case 1:
    case 3:
      return {common::RowText(line, "Dish_ItemID"), dish,
              common::RowInt(line, "ID")};
    case 2:
    case 4:
      // A negative type length is clamped to 0, which gives every line the same empty prefix.
      return {dish.substr(0, static_cast<std::size_t>(std::max(0, type_len))),
              dish, common::RowInt(line, "ID")};
    default:
      return {"", "", common::RowInt(line, "ID")};
  }
}

}  // namespace

// For example, "abc" or "-5" gives "0". Any other whole number comes back as its text with spaces
// trimmed.
std::string NormalServiceRate(std::string_view text) {
  const std::optional<int> rate = platform::text::StrToIntOptional(text);
  if (!rate || *rate < 0) return "0";
  return std::string(platform::text::TrimSpaces(text));
}

// Anything that is not a whole number from 0 to 100 becomes "100", that is, no discount. For
// example, "150" gives "100".
std::string NormalDiscountRate(std::string_view text) {
  const std::optional<int> rate = platform::text::StrToIntOptional(text);
  if (!rate || *rate < 0 || *rate > 100) return "100";
  return std::string(platform::text::TrimSpaces(text));
}

TFrm_Collect::TFrm_Collect(CollectServices services)
    : services_(std::move(services)) {
  // The form starts empty, as it does after every refused load.
  ClearBill();
}

// Cancels any card read still running, so no reader job outlives the form.
TFrm_Collect::~TFrm_Collect() { EndRfRead(); }

void TFrm_Collect::Info(std::string_view message, std::string_view caption) {
  // An empty message shows nothing, so callers may pass texts that are empty on success.
  if (message.empty()) return;
  common::ShowInfoMsg(services_.dm.prompts(), message, caption);
}

void TFrm_Collect::Focus(std::string control) {
  state_.RequestFocus(std::move(control));
}

// Every event handler runs through this. SilentAbort ends the handler without a message, and other
// std::exception failures are shown as cashier text. Exceptions of other types are not caught
// here.
void TFrm_Collect::RunHandler(const std::function<void()>& handler) {
  try {
    handler();
  } catch (const SilentAbort&) {
  } catch (const std::exception& error) {
    Info(common::ErrorTextForCashier(error, services_.dm.settings().AppDir),
         kInfoCaption);
  }
}

void TFrm_Collect::CreateForBill(std::string_view bill_value, int mode) {
  FBillID_ = std::string(bill_value);
  state_.FEntryMode = mode;
  // Mode 1 is full screen. In that mode, entering the discount field also shows the keypad.
  state_.full_screen = mode == 1;
  RunHandler([&] {
    LoadStartData();
    // An unknown counter has already closed the form, so no settings are read.
    if (state_.closed) return;
    ReadLocalSettings();
    if (!FBillID_.empty()) {
      state_.edtTable_enabled = false;
      LoadBill("", FBillID_);
      // The caller's own bill: the table field stays closed.
      state_.edtTable_enabled = false;
    }
  });
}

void TFrm_Collect::LoadStartData() {
  common::ModuleSettings& settings = services_.dm.settings();
  // Loaded in this order because the counter lookup can close the form. Only after it passes do
  // the shop name and the served tables depend on it.
  limits_ = common::LoadOperatorLimits(conn(), settings.CashierID);
  params_ = LoadSystemParams(conn(), settings.AppDir, services_.dm.prompts());
  server_clock_.emplace(common::ServerClock::Read(conn(), services_.clock));
  counter_ = common::LoadCounterInfo(conn(), settings.LocalComputer);
  if (!counter_.known_counter) {
    // Not a counter of this shop: the dialog ends as cancelled and the host
    // program goes on.
    Info(common::UnknownCounterMessage(settings.LocalComputer), kErrorCaption);
    state_.closed = true;
    return;
  }
  // The RF reader is later started with this shop name, read from the module settings.
  settings.ShopHeadName = counter_.ShopHeadName;
  tables_ = common::LoadServedTables(conn(), counter_.CounterID);
  state_.print_visible = params_.flags.On("SC05");
  state_.service_visible = params_.flags.On("SC01");
}

void TFrm_Collect::ReadLocalSettings() {
  // These defaults hold when the ini file is missing or a key is absent.
  FIcPort_ = 1;
  FRfPort_ = 2;
  FBillTitle_.clear();
  FCardInputModes_.clear();
  FDetailGrouping_ = 0;
  const auto file = platform::files::ResolvePath(services_.dm.settings().AppDir,
                                                 "SystemSet\\LocalSysInfo.ini");
  if (file) {
    const platform::files::IniFile ini(*file);
    FIcPort_ = ini.ReadInteger("Port", "IC", 1);
    FRfPort_ = ini.ReadInteger("Port", "ShePin", 2);
    FBillTitle_ = ini.ReadString("HuiZong", "Title", "");
    const char* methods[] = {"ShouGongShuRu", "CiTiaoKaJi", "ShePinKaJi",
                             "IcKaJi",        "Weish",      "WXHY"};
    // A method's number is its position in this list. For example, only ShePinKaJi set gives
    // {"2"}, and the member type then starts an RF read without asking.
    for (int method = 0; method < 6; ++method) {
      if (ini.ReadBool("HuiZong", methods[method], false)) {
        FCardInputModes_.push_back(std::to_string(method));
      }
    }
    FDetailGrouping_ = ini.ReadInteger("Collect", "BillType", 0);
    // An out-of-range grouping falls back to entry order.
    if (FDetailGrouping_ < 0 || FDetailGrouping_ > 4) FDetailGrouping_ = 0;
  }
  // An empty title falls back to the shop's short name followed by "结帐单".
  if (FBillTitle_.empty()) FBillTitle_ = counter_.ShopShortName + "结帐单";
  if (FCardInputModes_.empty()) FCardInputModes_ = {"0"};
}

void TFrm_Collect::ClearBill() {
  // The card read is ended first, so a read that finishes later cannot fill in the member of a
  // cleared bill.
  EndRfRead();
  state_.lblBill = "单号: ";
  state_.lblTotal = "点单金额:";
  state_.edtServiceRate.clear();
  state_.edtServiceMoney.clear();
  state_.edtDiscountRate.clear();
  state_.edtDisCountMoney.clear();
  state_.edtTaxRate.clear();
  state_.edtTaxMoney.clear();
  state_.edtTableSetMoney.clear();
  state_.edtActualPay.clear();
  state_.edtCanDiscountMoney.clear();
  state_.edtNotDiscountMoney.clear();
  state_.edtCanUseTicketMoney.clear();
  state_.edtReturnTicketMoney.clear();
  state_.edtLargessMoney.clear();
  state_.ckbxDisCount = false;
  state_.cmbxType = kOrdinaryItem;
  state_.cmbxType_enabled = true;
  state_.edtTableSetMoney_enabled = false;
  state_.page = CollectPage::kHistory;
  state_.lines.clear();
  state_.dstCollect.clear();
  member_ = CollectMember{};
  FTableMealMoney_ = Money();
  FTableType_ = 0;
  FBillChecked_ = false;
  FBillGuid_.clear();
  FDstCardID_.clear();
  lines_.clear();
  totals_ = TCollectTotals{};
}

void TFrm_Collect::edtTableChange(std::string_view text) {
  // Only the text is kept while typing. The bill is loaded when the field is left.
  state_.edtTable = std::string(text);
}

void TFrm_Collect::edtTableExit() {
  const std::string table = state_.edtTable;
  RunHandler([&] { LoadBill(table, ""); });
}

void TFrm_Collect::LoadBill(std::string_view table_text,
                            std::string_view bill_text) {
  const common::SystemFlags& flags = params_.flags;
  // The bill shown so far is dropped, whatever becomes of this load, so that
  // 确定 never totals it under another table's number.
  const std::string table(table_text);
  const std::string bill_id(bill_text);
  FBillID_.clear();
  ClearBill();
  const auto stop = [this] {
    state_.edtTable_enabled = true;
    Focus("edtTable");
  };
  const std::string typed(platform::text::TrimSpaces(state_.edtTable));
  // With nothing typed and no bill given, the table field is just re-enabled.
  if (typed.empty() && bill_id.empty()) return stop();
  // Without the server clock, LoadStartData did not complete.
  if (!server_clock_) return stop();  // the start-up data is missing

  std::optional<Row> bill;
  // Repeats while the bill is held by a checkout. If dropping the hold fails because the bill
  // changed, the loop reads the bill again and asks again.
  for (;;) {
    bill = common::FindOpenBill(conn(), table, bill_id);
    if (!bill) {
      // Only a typed table gets a message. A bill given by the caller that is not open fails
      // silently.
      if (!typed.empty()) {
        Info("未开单或者单据已被其他款台更改.", kInfoCaption);
      }
      ClearBill();
      return stop();
    }
    common::BillHold seen;
    seen.CurrentStatus =
        static_cast<int>(common::RowInt(*bill, "CurrentStatus"));
    seen.PayingCounterID =
        static_cast<int>(common::RowInt(*bill, "PayingCounterID"));
    if (!seen.paying()) break;
    const std::string table_id = common::RowText(*bill, "Table_ID");
    const std::string question =
        seen.held_by_handheld()
            ? table_id + " 由手机结账中,是否继续操作?"
            : table_id + " 正被 " + std::to_string(seen.PayingCounterID) +
                  "号款台结帐,是否继续操作?";
    if (common::ShowAskMsg(services_.dm.prompts(), question, kInfoCaption) !=
        common::kAskYes) {
      ClearBill();
      return stop();
    }
    // Taken over only from the holder the question named; when the bill
    // changed meanwhile it is read afresh and asked about again.
    if (common::DropBillHold(conn(), common::RowText(*bill, "Bill_ID"), seen)) {
      bill = conn().QueryFirst("SELECT * FROM H_C_BillInfo WHERE Bill_ID = ?",
                               {common::RowText(*bill, "Bill_ID")});
      // If the bill vanished after the hold was dropped, the loop reads again. FindOpenBill then
      // finds nothing and the load ends.
      if (bill) break;
    }
  }
  const std::string found_bill = common::RowText(*bill, "Bill_ID");
  const std::string table_id = common::RowText(*bill, "Table_ID");

  // With SC22, weighed estimates that are still unconfirmed block the bill, and their text is
  // shown.
  if (flags.On("SC22")) {
    const std::string unconfirmed =
        common::ConfirmWeighedEstimates(conn(), found_bill);
    if (!unconfirmed.empty()) {
      Info(unconfirmed, kInfoCaption);
      ClearBill();
      return stop();
    }
  }
  FBillChecked_ = common::RowInt(*bill, "IfBillChecked") != 0;
  // With SC11, a bill that was already collected cannot be collected again.
  if (flags.On("SC11") && FBillChecked_) {
    Info(table_id + " 已汇总,不能多次汇总.", kInfoCaption);
    ClearBill();
    return stop();
  }

  // FBillID_ is set only after every refusal above, so 确定 can only act on a bill that passed them.
  FBillID_ = found_bill;
  FTableType_ = static_cast<int>(common::RowInt(*bill, "Table_Type"));
  FBillGuid_ = common::RowText(*bill, "Bill_Guidcode");
  FDstCardID_ = common::RowText(*bill, "DstCard_ID");
  state_.edtTable = table_id;
  state_.lblBill = "单号: " + found_bill + " ";

  // History is listed newest collection first. Its money columns are shown with two decimals.
  for (const Row& row :
       conn().Query("SELECT * FROM H_C_CollectTimes WHERE Bill_ID = ? "
                    "ORDER BY CollectTimes DESC",
                    {found_bill})) {
    std::vector<std::string> cells;
    for (const char* column : kCollectHistoryColumns) {
      const std::string_view name(column);
      cells.push_back(name == "CollectMoney" || name == "DisCountMoney"
                          ? FormatMoney2(row.AsMoney(column))
                          : common::RowText(row, column));
    }
    state_.dstCollect.push_back(std::move(cells));
  }

  // A bill that was already collected shows its stored rates and amounts. Otherwise the defaults
  // are used, with the served table's service rate when SC01 is set.
  if (FBillChecked_) {
    state_.edtServiceRate =
        std::to_string(common::RowInt(*bill, "ServiceRate"));
    state_.edtServiceMoney = FormatMoney2(bill->AsMoney("ServiceMoney"));
    state_.edtDiscountRate =
        std::to_string(common::RowInt(*bill, "DisCountRate"));
    state_.edtDisCountMoney = FormatMoney2(bill->AsMoney("DisCount"));
    state_.ckbxDisCount = common::RowInt(*bill, "BillParameter") == 1;
    state_.edtTaxRate = std::to_string(common::RowInt(*bill, "TaxRate"));
    state_.edtTaxMoney = FormatMoney2(bill->AsMoney("Tax"));
  } else {
    state_.edtServiceRate = "0";
    if (flags.On("SC01")) {
      const auto served = std::find_if(
          tables_.begin(), tables_.end(),
          [&](const common::ServedTable& t) { return t.Table_ID == table_id; });
      if (served != tables_.end()) {
        state_.edtServiceRate = std::to_string(served->ServiceRate);
      }
    }
    state_.edtServiceMoney = "0.00";
    state_.edtDisCountMoney = "0.00";
    state_.edtTaxMoney = "0.00";
    state_.edtDiscountRate = "100";
    state_.edtTaxRate = "0";
    state_.ckbxDisCount = false;
  }
  FTableMealMoney_ = bill->AsMoney("TableMealMoney");
  state_.edtTableSetMoney = FormatMoney2(FTableMealMoney_);

  // A price changed by hand becomes the line's list price.
  conn().Execute(
      "UPDATE H_C_BillDetail SET Dish_OriginalPrice = Dish_Price "
      "WHERE Bill_ID = ? AND Dish_ModifyedDishPrice = 1",
      {found_bill});

  platform::db::Rows shown =
      conn().Query("SELECT * FROM H_C_BillDetail WHERE Bill_ID = ? ORDER BY ID",
                   {found_bill});
  const int type_len = params_.id_lengths.DishTypeLen;
  // stable_sort keeps the ID order of the query for lines with equal keys.
  std::stable_sort(shown.begin(), shown.end(), [&](const Row& a, const Row& b) {
    return LineKey(a, FDetailGrouping_, type_len) <
           LineKey(b, FDetailGrouping_, type_len);
  });
  int row_no = 0;
  for (const Row& line : shown) {
    common::DetailRow row;
    for (const char* column : kCollectDetailColumns) {
      const std::string_view name(column);
      if (name == "RowNo") {
        // Row numbers follow the sorted order, not the line IDs.
        row.cells.push_back(std::to_string(++row_no));
      } else if (name == "Dish_Amount") {
        row.cells.push_back(common::RowQuantityText(line, column));
      } else if (name == "Dish_Price" || name == "Dish_SubTotal") {
        row.cells.push_back(FormatMoney2(line.AsMoney(column)));
      } else if (name.starts_with("Dish_Statue_") ||
                 name == "Dish_IfDiscount") {
        row.cells.push_back(common::TickText(common::RowInt(line, column)));
      } else {
        row.cells.push_back(common::RowText(line, column));
      }
    }
    row.background = common::DetailLineColour(
        common::RowInt(line, "Dish_IfEstimate") != 0,
        common::RowInt(line, "Dish_IfEstimateChanged") != 0,
        common::RowInt(line, "Dish_Statue_Free") != 0, /*sb38=*/false,
        params_.ZsColor);
    state_.lines.push_back(std::move(row));
  }
  // The collect lines are kept apart from the shown rows. Totals are always priced from them.
  lines_ = LoadCollectLines(conn(), found_bill);
  // This first pass supplies TableSetCount and OddDishMoney for the label and for the type choice
  // below. The second pass at the end reprices once the type may have become group or member.
  ComputeTotals();
  state_.lblTotal =
      "点单金额:" + FormatMoney2(FTableMealMoney_ + totals_.OddDishMoney);

  // Table-set lines or stored table money force the group type and lock the combo box.
  if (totals_.TableSetCount > 0 || FTableMealMoney_ > Money()) {
    state_.cmbxType = kGroupItem;
    state_.cmbxType_enabled = false;
    state_.edtTableSetMoney_enabled = true;
  } else if (FBillChecked_) {
    // BillParameter 0 and 1 mean ordinary, 4 and 5 mean member, and 1 and 5 carry the whole-bill
    // discount. For example, 5 restores a member bill with a whole-bill discount. Other values
    // leave the ordinary type that ClearBill set.
    const std::int64_t parameter = common::RowInt(*bill, "BillParameter");
    if (parameter == 0 || parameter == 1) {
      state_.cmbxType = kOrdinaryItem;
      state_.ckbxDisCount = parameter == 1;
    } else if (parameter == 4 || parameter == 5) {
      state_.cmbxType = kMemberItem;
      state_.ckbxDisCount = parameter == 5;
      member_.FCardID = FDstCardID_;
      member_.FGuestID = common::RowText(*bill, "Guest_ID");
      member_.FGuestName = common::RowText(*bill, "Guest_Name");
      member_.FIsVip = common::RowInt(*bill, "IsVip") != 0;
      member_.FCardType = static_cast<int>(common::RowInt(*bill, "CardType"));
    }
    state_.edtTableSetMoney_enabled = false;
  } else {
    state_.cmbxType = kOrdinaryItem;
    state_.edtTableSetMoney_enabled = false;
  }
  ComputeTotals();
}

void TFrm_Collect::ComputeTotals() {
  const CollectSwitches switches = CollectSwitches::From(params_.flags);
  TCollectParams params;
  params.BillID = FBillID_;
  // Rate texts that are no number count as 100 for the discount and 0 for service. A negative
  // service rate also counts as 0.
  params.DiscountRate =
      platform::text::StrToIntDefault(state_.edtDiscountRate, 100);
  params.AllDisCount = state_.ckbxDisCount;
  params.ServiceRate =
      std::max(0, platform::text::StrToIntDefault(state_.edtServiceRate, 0));
  params.TableMealMoney = FTableMealMoney_;
  params.PrecisionMode = counter_.PrecisionMode;
  // Member pricing needs a VIP with a card id. Otherwise the kind TCollectParams starts with is
  // kept, unless the type is group.
  if (state_.cmbxType == kMemberItem && member_.FIsVip &&
      !member_.FCardID.empty()) {
    params.CollectType = CollectKind::kMember;
  } else if (state_.cmbxType == kGroupItem) {
    params.CollectType = CollectKind::kGroup;
  }
  // The lines priced as the total will price them, on a copy.
  std::vector<CollectLine> priced = lines_;
  PriceCollectLines(priced, params.CollectType);
  totals_ = SumCollectLines(priced, FTableMealMoney_, switches);
  ComputeCollectTotals(params, switches, totals_);
  ShowTotals();
}

void TFrm_Collect::ShowTotals() {
  state_.edtCanDiscountMoney = FormatMoney2(totals_.DiscountableMoney);
  state_.edtNotDiscountMoney = FormatMoney2(totals_.NotDisCountMoney);
  state_.edtCanUseTicketMoney = FormatMoney2(totals_.CanUseTicketTotal);
  state_.edtReturnTicketMoney = FormatMoney2(totals_.TicketTotal);
  state_.edtLargessMoney = FormatMoney2(totals_.LargessMoney);
  state_.edtDisCountMoney = FormatMoney2(totals_.DisCountMoney);
  state_.edtServiceMoney = FormatMoney2(totals_.ServiceMoney);
  state_.edtActualPay = FormatMoney2(totals_.Actualpay);
}

void TFrm_Collect::edtServiceRateChange(std::string_view text) {
  state_.edtServiceRate = std::string(text);
}

void TFrm_Collect::edtDiscountRateChange(std::string_view text) {
  state_.edtDiscountRate = std::string(text);
}

void TFrm_Collect::edtServiceRateExit() {
  // Leaving either rate field normalises both fields before the totals are recomputed.
  state_.edtServiceRate = NormalServiceRate(state_.edtServiceRate);
  state_.edtDiscountRate = NormalDiscountRate(state_.edtDiscountRate);
  RunHandler([&] { ComputeTotals(); });
  state_.keypad_visible = false;
}

void TFrm_Collect::ckbxDisCountClick(bool checked) {
  state_.ckbxDisCount = checked;
  // The checkbox goes through the same path as leaving a rate field, so both rates are normalised
  // too.
  edtServiceRateExit();
}

void TFrm_Collect::edtTableSetMoneyChange(std::string_view text) {
  state_.edtTableSetMoney = std::string(text);
}

void TFrm_Collect::edtTableSetMoneyExit() {
  state_.keypad_visible = false;
  // Not a number: none. An amount is kept to the fen, as it is shared over
  // the lines and shown.
  const std::optional<Money> typed = platform::money::ParseMoney(
      platform::text::TrimSpaces(state_.edtTableSetMoney));
  // A typed amount is kept to two decimals and shown again in that form. Text that is no number
  // counts as zero but stays in the field as typed.
  FTableMealMoney_ = typed ? typed->RoundedTo(2) : Money();
  if (typed) state_.edtTableSetMoney = FormatMoney2(FTableMealMoney_);
  RunHandler([&] { ComputeTotals(); });
}

bool TFrm_Collect::edtTableSetMoneyKeyPress(std::string_view text,
                                            std::size_t caret, char key) const {
  return common::AcceptMoneyKey(text, caret, key);
}

void TFrm_Collect::edtDiscountRateEnter() {
  if (state_.FEntryMode == 1) state_.keypad_visible = true;
}

void TFrm_Collect::edtTableRightButtonClick() {
  RunHandler([&] {
    // For example, mode 0 with SC11 set sends "0;3;;".
    const std::string request = std::to_string(state_.FEntryMode) + ";" +
                                (params_.flags.On("SC11") ? "3" : "2") + ";;";
    const Reply reply =
        ReadReply(services_.companions.Call("qvTableList.dll", request));
    // A cancelled list or an empty table leaves the form as it is.
    if (reply.status != 0 || reply.Field(1).empty()) return;
    state_.edtTable = reply.Field(1);
    Focus("edtDiscountRate");
    // Loads the chosen table as if the cashier had typed it and left the field.
    edtTableExit();
  });
}

void TFrm_Collect::BackToOrdinary() {
  EndRfRead();
  cmbxTypeChange(kOrdinaryItem);
}

void TFrm_Collect::cmbxTypeChange(int index) {
  EndRfRead();
  member_ = CollectMember{};
  state_.cmbxType = index;
  state_.page = CollectPage::kHistory;
  if (index == kGroupItem) {
    // The group type enables the money field only when the bill has table-set lines.
    if (totals_.TableSetCount > 0) state_.edtTableSetMoney_enabled = true;
  }
  if (index != kMemberItem) {
    RunHandler([&] { ComputeTotals(); });
    return;
  }
  RunHandler([&] {
    int method = 0;
    // A single configured method is used without asking. Otherwise qvCardTypes chooses, and a
    // reply that is no number gives -1, which identifies nobody.
    if (FCardInputModes_.size() == 1) {
      method = platform::text::StrToIntDefault(FCardInputModes_.front(), 0);
    } else {
      const Reply reply = ReadReply(services_.companions.Call(
          "qvCardTypes.dll", std::to_string(state_.FEntryMode) + ";1;"));
      if (reply.status != 0) return BackToOrdinary();
      method = platform::text::StrToIntDefault(reply.Field(1), -1);
    }
    // The method number is also what CollectBill receives as the card type.
    member_.FCardType = method;
    switch (method) {
      case 0:
      case 1:
        IdentifyByCompanion();
        break;
      case 2:
        StartRfRead();
        break;
      case 4:
      case 5:
        IdentifyOnline(method);
        break;
      default:  // 3, the IC card, is identified at checkout
        break;
    }
    // For an RF read the card is not known yet. CardReadTick recomputes once the read ends.
    ComputeTotals();
  });
}

void TFrm_Collect::IdentifyByCompanion() {
  const Reply reply = ReadReply(services_.companions.Call(
      "qvInputCard.dll", std::to_string(state_.FEntryMode) + ";1;"));
  // A cancelled or failed reply returns to the ordinary type, which also forgets the member.
  if (reply.status != 0) return BackToOrdinary();
  member_.FCardID = reply.Field(1);
  member_.FGuestID = reply.Field(2);
  // A positive number in the fourth field marks a VIP.
  member_.FIsVip = platform::text::StrToIntDefault(reply.Field(3), 0) > 0;
  member_.FGuestName = reply.Field(4);
}

void TFrm_Collect::ShowMemberWaiting() {
  state_.pnlInfos_visible = false;
  state_.lbInfo_visible = true;
  state_.lbInfo = "正在读取信息";
  state_.lbexpirydate_visible = false;
  state_.lbbalance_visible = false;
  state_.lbGuestInfo_visible = false;
  state_.page = CollectPage::kMember;
}

void TFrm_Collect::ShowMemberLabels() {
  state_.lbCardID = "会员号:  " + member_.FCardID;
  state_.lbGuestName = "会员姓名:" + member_.FGuestName;
  state_.lbVipPrice = std::string("会员价:  ") + (member_.FIsVip ? "是" : "否");
  state_.lbInfo_visible = false;
  state_.pnlInfos_visible = true;
}

void TFrm_Collect::IdentifyOnline(int method) {
  const Reply reply = ReadReply(services_.companions.Call(
      "qvInputCard.dll",
      std::to_string(state_.FEntryMode) + ";2;" + FDstCardID_ + ";"));
  if (reply.status != 0) return BackToOrdinary();
  std::string code(platform::text::TrimSpaces(reply.Field(1)));
  if (method == 4) code = PlatformMemberCode(code);
  ShowMemberWaiting();
  const common::ModuleSettings& settings = services_.dm.settings();
  const MemberAnswer answer =
      method == 4
          ? LookUpPlatformMember(settings.AppDir, conn(), code,
                                 server_clock_->Now(), services_.clock)
          : LookUpDc78Member(settings.AppDir, conn(), code,
                             server_clock_->Now(), params_.flags.On("SWx17"));
  if (!answer.found) {
    Info(answer.message, answer.caption);
    return BackToOrdinary();
  }
  member_.FCardID = answer.CardID;
  member_.FGuestID = answer.GuestID;
  member_.FGuestName = answer.GuestName;
  member_.FIsVip = answer.IsVip;
  ShowMemberLabels();
  state_.lbGuestID = "会员ID:  " + answer.shown_guest_id;
  // A missing balance counts as zero. The balance label is shown only when it is positive.
  const Money balance = answer.balance.value_or(Money());
  state_.lbbalance_visible = balance > Money();
  state_.lbbalance =
      (method == 4 ? "储值余额:" : "储值余额: ") + FormatMoney2(balance);
  state_.lbexpirydate_visible = !answer.expiry_date.empty();
  state_.lbexpirydate = "有效期至: " + answer.expiry_date + " ";
  state_.lbGuestInfo_visible = !answer.guest_info.empty();
  if (!answer.guest_info.empty()) state_.lbGuestInfo = answer.guest_info;
  // The member's own discount rate, when given, replaces the typed one.
  if (answer.discount_rate) {
    state_.edtDiscountRate = std::to_string(*answer.discount_rate);
  }
}

void TFrm_Collect::StartRfRead() {
  // Without a reader factory, method 2 cannot be used here.
  if (!services_.rf_reader) {
    Info("此读卡方式暂不能在此使用.", kErrorCaption);
    return BackToOrdinary();
  }
  ShowMemberWaiting();
  // The port comes from the ini file, with 2 as the default.
  rf_read_ = services_.rf_reader(FRfPort_);
  state_.card_waiting = true;
  // The first poll runs at once. Later polls come from the screen while card_waiting is set.
  CardReadTick();
}

void TFrm_Collect::CardReadTick() {
  if (!rf_read_) return;
  RunHandler([&] {
    // While the read runs, its latest status text is shown.
    if (!rf_read_->Done()) {
      const std::string status = rf_read_->StatusText();
      if (!status.empty()) state_.lbInfo = status;
      return;
    }
    const std::optional<RfMemberCard> card = rf_read_->Card();
    const std::string status = rf_read_->StatusText();
    // The read is released before its result is handled, so BackToOrdinary's EndRfRead does not
    // cancel a read that has finished.
    rf_read_.reset();
    state_.card_waiting = false;
    if (!card) {
      Info(status, kErrorCaption);
      state_.lbInfo = status;
      return BackToOrdinary();
    }
    const MemberAnswer answer = MemberOfRfCard(*card);
    member_.FCardID = answer.CardID;
    member_.FGuestID = answer.GuestID;
    member_.FGuestName = answer.GuestName;
    member_.FIsVip = answer.IsVip;
    ShowMemberLabels();
    state_.lbGuestID = "会员ID:  " + answer.GuestID;
    ComputeTotals();
  });
}

void TFrm_Collect::btnCancelReadClick() {
  // Cancelling only applies while a read is running.
  if (!rf_read_) return;
  BackToOrdinary();
}

void TFrm_Collect::EndRfRead() {
  state_.card_waiting = false;
  if (!rf_read_) return;
  rf_read_->Cancel();
  rf_read_.reset();
}

void TFrm_Collect::btnOkClick() { RunCollect(/*print=*/false); }

void TFrm_Collect::btnPrintClick() { RunCollect(/*print=*/true); }

void TFrm_Collect::RunCollect(bool print) {
  // Nothing is collected after the form has closed, or when the start data is missing.
  if (state_.closed || !server_clock_) return;
  // The buttons are re-enabled once CollectBill has returned, whatever its outcome.
  state_.buttons_enabled = false;
  DialogCollectInput input;
  input.BillID = FBillID_;
  input.TableText = state_.edtTable;
  input.DiscountRateText = state_.edtDiscountRate;
  input.AllDisCount = state_.ckbxDisCount;
  input.ServiceRate = platform::text::StrToIntDefault(state_.edtServiceRate, 0);
  input.BillTypeItem = state_.cmbxType;
  input.TableSetMoneyText = state_.edtTableSetMoney;
  input.BillGuid = FBillGuid_;
  input.CardID = member_.FCardID;
  input.GuestID = member_.FGuestID;
  input.GuestName = member_.FGuestName;
  input.IsVip = member_.FIsVip;
  input.CardType = member_.FCardType;
  input.LowDstRate = limits_.LowDstRate;
  input.LowAllBillDstRate = limits_.LowAllBillDstRate;
  input.PrecisionMode = counter_.PrecisionMode;
  input.CounterID = counter_.CounterID;
  input.CollectTime = server_clock_->Now();
  const DialogCollectOutcome outcome =
      CollectBill(services_.dm, params_.flags, input);
  state_.buttons_enabled = true;
  if (!outcome.ok) {
    Info(outcome.Msg, kErrorCaption);
    switch (outcome.form) {
      case FormAfterRefusal::kFocusTable:
        Focus("edtTable");
        break;
      case FormAfterRefusal::kResetDiscountRate:
        state_.edtDiscountRate = "100";
        Focus("edtDiscountRate");
        break;
      case FormAfterRefusal::kClearBill:
        // A stale or held bill empties the form and re-enables the table field for a new entry.
        state_.edtTable.clear();
        ClearBill();
        state_.edtTable_enabled = true;
        Focus("edtTable");
        break;
      case FormAfterRefusal::kNone:
        break;
    }
    return;
  }
  // Set before printing and the hand-over, so the dialog answers that a total was committed.
  state_.collected = true;
  if (print && services_.print) {
    std::string msg;
    services_.print(FBillID_, msg);
    // The print entry's message is shown only when it is not blank.
    if (!platform::text::TrimSpaces(msg).empty()) Info(msg, kErrorCaption);
  }
  // A type-3 table shows no success message, because the checkout takes over after the form
  // closes.
  if (FTableType_ == 3) {
    // The checkout opens once this form has closed (AfterClose).
    hand_over_ = FBillID_;
    FormClose();
    return;
  }
  // Printing replaces the success message.
  if (!print) Info(outcome.Msg, kInfoCaption);
  // With SC15 the dialog stays open and is ready for the next table.
  if (params_.flags.On("SC15")) {
    FBillID_.clear();
    state_.edtTable.clear();
    state_.edtTable_enabled = true;
    ClearBill();
    Focus("edtTable");
    return;
  }
  FormClose();
}

void TFrm_Collect::FormClose() {
  EndRfRead();
  state_.closed = true;
}

void TFrm_Collect::AfterClose() {
  if (hand_over_.empty()) return;
  // For example, mode 1 with bill 24010100001 sends "1;24010100001;". The bill is cleared before
  // the call, so a second AfterClose calls nothing.
  const std::string request =
      std::to_string(state_.FEntryMode) + ";" + hand_over_ + ";";
  hand_over_.clear();
  try {
    (void)services_.companions.Call("qvBillPay.dll", request);
  } catch (...) {  // the checkout's answer and failures are not ours
  }
}

}  // namespace backoffice::summary
