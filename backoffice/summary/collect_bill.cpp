/*
 * Checks and writes one collection requested by the summary dialog. CheckForm handles what needs
 * no database: a bill must be given, the rate must lie in 0..100, and a rate below the operator's
 * limit needs another user's consent. CollectBill then parses the table-set money and opens a
 * transaction. It locks H_C_BillInfo, re-reads the open bill and compares its guid, checks the
 * group-bill rules, a new guid, any checkout hold and the lines, and finally builds TCollectParams
 * for WriteCollection. Every refusal returns before Commit. A Refusal or other exception that is
 * thrown becomes the outcome's text.
 */
#include "backoffice/summary/collect_bill.h"

#include <exception>
#include <optional>

#include "backoffice/common/data/bill_guid.h"
#include "backoffice/common/data/privilege.h"
#include "backoffice/common/host/error_text.h"
#include "backoffice/summary/collect_store.h"
#include "platform/core/error.h"
#include "platform/db/transaction.h"
#include "platform/money/money_text.h"
#include "platform/text/number_text.h"

namespace backoffice::summary {

using platform::core::Refusal;
using platform::money::Money;

namespace {

// Item indices of the form's bill-type combo box. Item 0 is the ordinary bill.
constexpr int kGroupItem = 1;
constexpr int kMemberItem = 2;

// A refusal that also tells the form what to do.
struct FormRefusal {
  std::string Msg;
  FormAfterRefusal form;
};

// Steps that need no database: the bill, the rate, the operator's limit.
std::optional<FormRefusal> CheckForm(common::TDm& dm,
                                     const DialogCollectInput& input,
                                     int rate) {
  // An empty bill id means no bill is shown. The form then puts the focus back on the table field.
  if (input.BillID.empty()) {
    return FormRefusal{"请输入汇总桌号", FormAfterRefusal::kFocusTable};
  }
  // Text that is no number arrives here as 100, because of the default in CollectBill. Text such
  // as "150" parses and is refused here, and the form then resets the field to 100.
  if (rate < 0 || rate > 100) {
    return FormRefusal{
        "折扣 " + input.DiscountRateText + " 录入错误,请重新录入.",
        FormAfterRefusal::kResetDiscountRate};
  }
  // A whole-bill discount is held to the whole-bill limit. For example, rate 90 against
  // LowAllBillDstRate 80 passes without a question, while rate 80 against 85 asks for consent.
  const int lowest =
      input.AllDisCount ? input.LowAllBillDstRate : input.LowDstRate;
  if (rate >= lowest) return std::nullopt;
  // When another user consents, the low rate goes through. The requested rate is passed as a Money
  // value built from the percentage.
  const bool consent = common::AskOtherUserAuth(
      dm.settings(), dm.prompts(), input.AllDisCount ? 3 : 2, 0, input.BillID,
      "QDZK", input.AllDisCount ? "全单折扣" : "折扣", Money::FromYuan(rate));
  if (consent) return std::nullopt;
  // For example, rate 80 against a partial limit of 90 gives "当前折扣 80% 超限,最低折扣 90% .", and the
  // form's fields stay as they are.
  const std::string text =
      "当前折扣 " + std::to_string(rate) + "%" +
      (input.AllDisCount ? " 超限,全单最低折扣 " : " 超限,最低折扣 ") +
      std::to_string(lowest) + "% .";
  return FormRefusal{text, FormAfterRefusal::kNone};
}

}  // namespace

DialogCollectOutcome CollectBill(common::TDm& dm,
                                 const common::SystemFlags& flags,
                                 const DialogCollectInput& input) {
  DialogCollectOutcome outcome;
  try {
    // A discount text that is no number counts as 100, which means no discount.
    const int rate =
        platform::text::StrToIntDefault(input.DiscountRateText, 100);
    if (const auto refusal = CheckForm(dm, input, rate)) {
      outcome.Msg = refusal->Msg;
      outcome.form = refusal->form;
      return outcome;
    }
    // A table-set money that is no number, or 0 or less, is none.
    Money table_money =
        platform::money::ParseMoney(input.TableSetMoneyText).value_or(Money());
    if (table_money < Money()) table_money = Money();

    platform::db::Connection& conn = dm.Conn();
    // The exclusive lock is taken inside the transaction, so the header read, the checks and the
    // write below all run with the bill table locked.
    platform::db::Transaction tx(conn);
    conn.LockTableExclusive("H_C_BillInfo");
    const std::optional<CollectHeader> header =
        ReadOpenBill(conn, input.BillID);
    // The guid read when the bill was shown must still be the bill's guid. A bill that is no
    // longer open and a changed guid get the same answer, and the form is cleared.
    if (!header || header->Bill_Guidcode != input.BillGuid) {
      outcome.Msg = std::string(kBillChangedMessage);
      outcome.form = FormAfterRefusal::kClearBill;
      return outcome;
    }
    // Counted once and used twice: for the group checks and to choose the collect kind below.
    const bool has_table_set = CountTableSetLines(conn, input.BillID) > 0;
    if (input.BillTypeItem == kGroupItem) {
      if (!has_table_set) {
        outcome.Msg =
            "此台未设置包桌/团体商品,\r\r请设置包桌/"
            "团体商品或者选择其他单据类型.";
        return outcome;
      }
      if (table_money.IsZero()) {
        outcome.Msg = "此台设置了包桌/团体商品,请设置包桌/团体金额.";
        return outcome;
      }
    }
    std::string new_guid;
    // The bill gets a new guid on every collection. Any form still holding the old guid is refused
    // as stale on its next attempt.
    if (!common::NewGuidString(header->Bill_Guidcode, new_guid)) {
      outcome.Msg = std::string(kNoGuidMessage);
      return outcome;
    }
    if (const auto held = HeldBillMessage(*header, CollectRoad::kDialog)) {
      outcome.Msg = *held;
      outcome.form = FormAfterRefusal::kClearBill;
      return outcome;
    }
    // Returns the text of every faulty line, or an empty text when all lines pass. The SC33 flag
    // decides whether price is checked as well as quantity.
    outcome.Msg = LineComplaints(conn, input.BillID, flags.On("SC33"),
                                 CollectRoad::kDialog);
    if (!outcome.Msg.empty()) return outcome;

    TCollectParams params;
    params.BillID = input.BillID;
    params.TableText = input.TableText;
    // A member bill needs item 2, a card id and VIP. Item 2 without either is collected as
    // ordinary. Item 1 reaches the group kind only with table-set lines, which were already
    // required above.
    if (input.BillTypeItem == kMemberItem && !input.CardID.empty() &&
        input.IsVip) {
      params.CollectType = CollectKind::kMember;
    } else if (input.BillTypeItem != kGroupItem || !has_table_set) {
      params.CollectType = CollectKind::kOrdinary;
    } else {
      params.CollectType = CollectKind::kGroup;
    }
    params.AllDisCount = input.AllDisCount;
    params.DiscountRate = rate;
    // A negative service rate counts as 0.
    params.ServiceRate = input.ServiceRate < 0 ? 0 : input.ServiceRate;
    params.TableMealMoney = table_money;
    params.CardID = input.CardID;
    params.GuestID = input.GuestID;
    params.GuestName = input.GuestName;
    params.IsVip = input.IsVip;
    params.CardType = input.CardType;
    params.PrecisionMode = input.PrecisionMode;
    params.CounterID = input.CounterID;
    params.CollectTime = input.CollectTime;
    outcome.totals = WriteCollection(conn, params, CollectSwitches::From(flags),
                                     *header, new_guid);
    // Commit is reached only when WriteCollection returned. A throw anywhere before it leaves the
    // transaction uncommitted.
    tx.Commit();
    outcome.ok = true;
    outcome.Msg = input.TableText + " 汇总完成!";
  } catch (const Refusal& refusal) {
    outcome.Msg = refusal.what();
    // A thrown refusal with the bill-changed text clears the form, just like the guid check above.
    if (outcome.Msg == kBillChangedMessage) {
      outcome.form = FormAfterRefusal::kClearBill;
    }
  } catch (const std::exception& error) {
    // Any other failure becomes a cashier-readable text, which may use the program folder.
    outcome.Msg = common::ErrorTextForCashier(error, dm.settings().AppDir);
  }
  return outcome;
}

}  // namespace backoffice::summary
