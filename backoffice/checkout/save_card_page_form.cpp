// The card-number page of TFrm_PayBill (stored-value cards typed or swiped
// on a magnetic reader): the card found in H_B_Card, the amount checked
// against its balance, one grid row per card; the settlement deducts it.
#include "backoffice/checkout/pay_bill_form.h"
#include "backoffice/common/host/message_box.h"
#include "platform/money/money_text.h"
#include "platform/text/trim.h"

namespace backoffice::checkout {

using common::kErrorCaption;
using common::kInfoCaption;
using platform::db::Row;
using platform::money::FormatMoney2;
using platform::money::Money;

namespace {

// Key codes tested in edtSaveCardIDKeyDown: Enter takes the typed card, while Up and Down move
// through the open search panel.
constexpr int kKeyEnter = 13;
constexpr int kKeyUp = 38;
constexpr int kKeyDown = 40;
// PayMode of a stored-value row; btnOk3Click merges only rows of this mode that carry the same
// card number.
constexpr int kModeStoredValue = 3;

}  // namespace

// Fills the search panel with this branch's cards that have no lost flag and a positive balance,
// ordered by card number and searchable by Card_ID, Guest_Name and tel. card_input_mode is kept
// for the new grid row's PayModeParam.
void TFrm_PayBill::OpenSaveCardPage(int card_input_mode) {
  RunHandler([&] {
    FCardNumberMode_ = card_input_mode;
    ResetSaveCardPage();
    search_panel_.Bind(
        {"Card_ID", "Guest_Name", "tel"},
        services_.conn.Query(
            "SELECT * FROM H_B_Card WHERE COALESCE(ifLost, 0) = 0 AND "
            "BranchID = ? AND SaveCardMoney > 0 ORDER BY Card_ID",
            {counter_.ShopBranchID}));
    state_.page = PayPage::kCardNumber;
    EnableEntryPanels(false);
    Focus("edtSaveCardID");
  });
}

void TFrm_PayBill::ResetSaveCardPage() {
  state_.edtSaveCardID.clear();
  // The amount box starts at the whole open rest, e.g. "88.50" while 88.50 is still owed.
  state_.edtSaveCardMoneys = FormatMoney2(OpenRest());
  state_.lbGuest = "客户姓名:";
  state_.lbSaveMoneys = "储值余额:";
}

void TFrm_PayBill::ShowSaveCardRow(const Row& card) {
  state_.edtSaveCardID = card.AsText("Card_ID");
  state_.lbGuest = "客户姓名:" + card.AsText("Guest_Name");
  const Money balance = card.AsMoney("SaveCardMoney");
  state_.lbSaveMoneys = "储值余额: " + FormatMoney2(balance);
  // Suggests the smaller of balance and open rest: a 70.00 card against 88.50 owed suggests 70.00,
  // and a 200.00 card suggests 88.50.
  state_.edtSaveCardMoneys = FormatMoney2(std::min(balance, OpenRest()));
}

void TFrm_PayBill::pnlGuestSaveClick(int shown_row) {
  search_panel_.SetCurrent(shown_row);
  const Row* card = search_panel_.CurrentRow();
  // A click that lands on no row leaves the page as it was and the panel open.
  if (card == nullptr) return;
  ShowSaveCardRow(*card);
  Focus("edtSaveCardMoneys");
  search_panel_.ClosePanel();
}

void TFrm_PayBill::edtSaveCardIDKeyUp(std::string_view text) {
  state_.edtSaveCardID = std::string(text);
  if (text.empty()) {
    search_panel_.ClearFilter();
    ResetSaveCardPage();
    return;
  }
  const std::string typed(text);
  // With SP33 on, typing keeps the panel closed and narrows its rows to card numbers that start
  // with the text (rfind at 0 tests the prefix). Otherwise the panel pops up and FilterCards does
  // the matching.
  if (params_.flags.On("SP33")) {
    search_panel_.ClosePanel();
    search_panel_.SetFilter([typed](const Row& card) {
      return card.AsText("Card_ID").rfind(typed, 0) == 0;
    });
    return;
  }
  search_panel_.Popup();
  FilterCards(typed);
}

void TFrm_PayBill::edtSaveCardIDKeyDown(int key) {
  // Up and Down reach the panel only while it is visible. Otherwise they fall through to the Enter
  // test and do nothing.
  if (key == kKeyUp && search_panel_.visible()) return search_panel_.PriorRow();
  if (key == kKeyDown && search_panel_.visible()) {
    return search_panel_.NextRow();
  }
  if (key != kKeyEnter) return;
  const Row* card = ChosenCard(state_.edtSaveCardID);
  if (card == nullptr) return;
  ShowSaveCardRow(*card);
  Focus("edtSaveCardMoneys");
}

void TFrm_PayBill::edtSaveCardIDExit() {
  if (search_panel_.visible()) search_panel_.ClosePanel();
  // Leaving the box empty restores the default labels and the full open rest.
  if (state_.edtSaveCardID.empty()) ResetSaveCardPage();
}

void TFrm_PayBill::edtSaveCardMoneysChange(std::string_view text) {
  state_.edtSaveCardMoneys = std::string(text);
}

void TFrm_PayBill::btnOk3Click() {
  // The checks run in this order, and each failure stops the click: a card found, no lost flag, no
  // lost-card record, a positive amount, no more than the open rest, and no more than the balance.
  RunHandler([&] {
    const std::string card_id = state_.edtSaveCardID;
    const Row* card = FindCreditCard(card_id);
    if (card == nullptr) {
      Info("客户信息错误，请重新输入.", kInfoCaption);
      return Focus("edtSaveCardID");
    }
    if (!card->IsNull("ifLost") && card->AsInt("ifLost") != 0) {
      Info("卡 " + card_id + " 已挂失,不能继续使用.", kInfoCaption);
      return Focus("edtSaveCardID");
    }
    if (services_.conn.QueryFirst(
            "SELECT 1 FROM H_S_LostCardRecord WHERE Card_ID = ?", {card_id})) {
      Info("卡 " + card_id + " 已被挂失.", kErrorCaption);
      return;
    }
    // Text that does not parse becomes −1 units, so it fails the positive test below with the same
    // message as zero.
    const Money amount =
        platform::money::ParseMoney(
            platform::text::TrimSpaces(state_.edtSaveCardMoneys))
            .value_or(Money::FromUnits(-1));
    if (amount <= Money()) {
      Info("付款金额错误.", kInfoCaption);
      return Focus("edtSaveCardMoneys");
    }
    if (amount > OpenRest()) {
      // An amount above the open rest is cut to the rest without a message, for the cashier to
      // confirm again.
      state_.edtSaveCardMoneys = FormatMoney2(OpenRest());
      return Focus("edtSaveCardMoneys");
    }
    const Money balance = card->AsMoney("SaveCardMoney");
    if (amount > balance) {
      Info("付款金额大于储值金额.", kInfoCaption);
      state_.edtSaveCardMoneys = FormatMoney2(amount);
      return Focus("edtSaveCardMoneys");
    }
    PaymentGridRow* same = nullptr;
    // A second payment by the same card adds to that card's row; if several rows match, the last
    // one is used. Example: 30.00 already on a 100.00 card plus 50.00 gives 80.00 paid and 20.00
    // after.
    for (PaymentGridRow& row : state_.dstPay) {
      if (row.PayMode == kModeStoredValue && row.Param1 == card_id) same = &row;
    }
    if (same != nullptr) {
      // The merged total must fit the balance, not just the new amount: 60.00 already on the row
      // plus 50.00 against 100.00 is refused.
      if (same->PayAmount + amount > balance) {
        Info("付款金额大于储值金额.", kInfoCaption);
        return;
      }
      same->PayAmount += amount;
      same->MoneyParam1 = balance;
      same->MoneyParam2 = balance - same->PayAmount;
    } else {
      PaymentGridRow row;
      row.PayMode = kModeStoredValue;
      row.PayModeName = SelectedName();
      row.PayAmount = amount;
      row.PayModeParam = FCardNumberMode_;
      row.PayModeparamName = card->AsText("Guest_ID");
      row.Param1 = card_id;
      row.Param2 = card->AsText("Guest_Name");
      row.MoneyParam1 = balance;
      row.MoneyParam2 = balance - amount;
      row.Remark = card->AsText("Guest_Name");
      state_.dstPay.push_back(std::move(row));
    }
    // FPaidAmount_ grows by the new amount only, also when that amount was merged into an existing
    // row.
    FPaidAmount_ += amount;
    ShowReturnAfterPage();
    state_.page = PayPage::kPayRows;
    EnableEntryPanels(true);
    search_panel_.ClosePanel();
    RecordPayment();
    // Focus goes to the first usable control of these three; if none is usable, it stays where it
    // was.
    for (const char* control : {"edtInvoiceMoney", "btnPrint", "btnOk"}) {
      if (Usable(control)) return Focus(control);
    }
  });
}

}  // namespace backoffice::checkout
