// The checkout dialog, its question box and the companions it calls.
#include <functional>

#include "app/screens.h"
#include "backoffice/checkout/checkout_companions.h"
#include "backoffice/checkout/pay_bill_form.h"
#include "backoffice/checkout/pay_bill_view.h"
#include "backoffice/checkout/query_dlg_view.h"
#include "backoffice/companions/card_types_view.h"
#include "backoffice/companions/input_card_view.h"
#include "backoffice/companions/sq_view.h"
#include "backoffice/companions/table_list_view.h"
#include "platform/prompt/headless_prompts.h"

namespace screens {
namespace {

namespace checkout = backoffice::checkout;
namespace companions = backoffice::companions;
using platform::money::Money;

}  // namespace

void CompanionScreens(const DemoSite& site, Shots& shots) {
  const companions::CallerDatabase database{"", "", "",
                                            site.connection_string()};
  companions::SqForm sq(database, "0001");
  sq.FormCreate("1;2;1;24060100001;ZK;折扣;85;");
  companions::SqView sq_view(sq);
  shots.Take("SqForm-request", sq_view);

  companions::CardTypesForm card_types(site.dir());
  card_types.FormCreate("1;2;");
  companions::CardTypesView card_types_view(card_types);
  shots.Take("CardTypesForm-methods", card_types_view);

  companions::InputCardForm input_card(database);
  input_card.FormCreate("1;1;");
  companions::InputCardView input_card_view(input_card);
  shots.Take("InputCardForm-card", input_card_view);

  companions::TableListForm table_list(database);
  table_list.FormCreate("1;2;;");
  companions::TableListView table_list_view(table_list);
  shots.Take("TableListForm-tables", table_list_view);
}

namespace {

// Companions answer as a missing library would: nobody authorises here.
class NoCompanions final : public checkout::CheckoutCompanions {
 public:
  std::string Call(std::string_view, std::string_view) override {
    return "1;no called;";
  }
  bool AskOtherUserAuth(int, int, std::string_view, std::string_view,
                        std::string_view, Money) override {
    return false;
  }
};

}  // namespace

void CheckoutScreens(const DemoSite& site, Shots& shots) {
  platform::db::Connection conn = site.Open();
  backoffice::common::ModuleSettings settings;
  settings.AppDir = site.dir();
  settings.CashierID = "9999";  // no discount or waiver limits
  settings.CashierName = "店长";
  settings.LocalComputer = "POS1";
  platform::prompt::HeadlessPrompts prompts([](std::string_view) {},
                                            platform::prompt::Answer::kYes);
  NoCompanions no_companions;
  const auto run =
      [&](int mode, const char* bill,
          const std::function<void(checkout::TFrm_PayBill&)>& steps,
          const std::string& name) {
        checkout::TFrm_PayBill form(
            checkout::CheckoutServices{.settings = settings,
                                       .conn = conn,
                                       .prompts = prompts,
                                       .companions = no_companions,
                                       .query = nullptr,
                                       .print = nullptr,
                                       .member_code = nullptr,
                                       .pause = nullptr});
        form.CreateForBill(bill, mode);
        steps(form);
        checkout::PayBillView view(form);
        if (mode != 1) {
          view.setWindowState(Qt::WindowNoState);
          view.resize(1180, 720);
        }
        view.Redraw();
        shots.Take(name, view);
        form.FormClose();
      };
  const auto nothing = [](checkout::TFrm_PayBill&) {};
  const auto choose = [](checkout::TFrm_PayBill& form, int index) {
    form.cmbxTypeChange(index);
    form.cmbxTypeExit();
  };
  run(2, "", nothing, "TFrm_PayBill-empty");
  run(2, "24060100001", nothing, "TFrm_PayBill-loaded");
  run(
      2, "24060100001",
      [&](checkout::TFrm_PayBill& form) {
        choose(form, 0);
        form.edtPayMoneyChange("200");
        form.edtPayMoneyKeyDown(13);
      },
      "TFrm_PayBill-paid");
  run(
      2, "24060100001", [&](checkout::TFrm_PayBill& form) { choose(form, 1); },
      "TFrm_PayBill-bankcard");
  run(
      2, "24060100001",
      [&](checkout::TFrm_PayBill& form) {
        choose(form, 4);
        form.edtGuestIDKeyUp("9");
      },
      "TFrm_PayBill-credit");
  run(
      2, "24060100001",
      [&](checkout::TFrm_PayBill& form) {
        choose(form, 5);
        (void)form.dbGrdMealTicketSetNums(0, "1");
      },
      "TFrm_PayBill-tickets");
  run(
      1, "24060100001",
      [&](checkout::TFrm_PayBill& form) { form.ControlEnter("edtPayMoney"); },
      "TFrm_PayBill-keypad");

  checkout::TFrm_QueryDlg query("是", "否", "付款不足,是否优惠?", "付款提示");
  checkout::QueryDlgView query_view(query);
  shots.Take("TFrm_QueryDlg-question", query_view);
}

}  // namespace screens
