// The checkout dialog, its question box and the companions it calls.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "app/screens.h"
#include "backoffice/checkout/checkout_companions.h"
#include "backoffice/checkout/member_code_view.h"
#include "backoffice/checkout/pay_bill_form.h"
#include "backoffice/checkout/pay_bill_view.h"
#include "backoffice/checkout/query_dlg_view.h"
#include "backoffice/common/crypto/des.h"
#include "backoffice/companions/card_types_view.h"
#include "backoffice/companions/input_card_view.h"
#include "backoffice/companions/sq_view.h"
#include "backoffice/companions/table_list_view.h"
#include "platform/card/mifare_card_sim.h"
#include "platform/net/http_server_fake.h"
#include "platform/prompt/headless_prompts.h"
#include "platform/text/cp936.h"

namespace screens {
namespace {

namespace checkout = backoffice::checkout;
namespace companions = backoffice::companions;
using platform::money::Money;

}  // namespace

// Draws the same four companion dialogs twice, windowed then touch, and then one authorisation
// dialog with a caller's skin. Picture names get the "-touch" suffix only when look.touch() holds.
void CompanionScreens(const DemoSite& site, Shots& shots) {
  // Of the database fields, only the connection string is filled, taken from the demo site; the
  // first three are left empty.
  const companions::CallerDatabase database{"", "", "",
                                            site.connection_string()};
  // Mode 2 is the windowed dialog, mode 1 the full-screen touch layout.
  for (const int mode : {2, 1}) {
    const companions::CompanionLook look{mode, 0, 0};
    const std::string state = look.touch() ? "-touch" : "";
    // Each form goes through the same order: construction, FormCreate with its semicolon-separated
    // argument string, SetLook, and only then its view.
    companions::SqForm sq(database, "0001");
    sq.FormCreate("1;2;1;24060100001;ZK;折扣;85;");
    sq.SetLook(look);
    companions::SqView sq_view(sq);
    shots.Take("SqForm-request" + state, sq_view);

    companions::CardTypesForm card_types(site.dir());
    card_types.FormCreate("1;2;");
    card_types.SetLook(look);
    companions::CardTypesView card_types_view(card_types);
    shots.Take("CardTypesForm-methods" + state, card_types_view);

    companions::InputCardForm input_card(database);
    input_card.FormCreate("1;1;");
    input_card.SetLook(look);
    companions::InputCardView input_card_view(input_card);
    shots.Take("InputCardForm-card" + state, input_card_view);

    companions::TableListForm table_list(database, "POS1");
    table_list.FormCreate("1;2;;");
    table_list.SetLook(look);
    companions::TableListView table_list_view(table_list);
    shots.Take("TableListForm-tables" + state, table_list_view);
  }

  // A caller's skin: the authorisation in the blue one.
  companions::SqForm skinned(database, "0001");
  skinned.FormCreate("2;3;1;24060100001;QDZK;全单折扣;90;");
  // Same windowed mode as the loop's first pass, with the look's second field set to 1 instead of
  // 0.
  skinned.SetLook({2, 1, 0});
  companions::SqView skinned_view(skinned);
  shots.Take("SqForm-skin", skinned_view);
}

namespace {

// Companions answer as a missing library would: nobody authorises here.
class NoCompanions final : public checkout::CheckoutCompanions {
 public:
  // Every call, whatever its two arguments, returns the same fixed answer string.
  std::string Call(std::string_view, std::string_view) override {
    return "1;no called;";
  }
  bool AskOtherUserAuth(int, int, std::string_view, std::string_view,
                        std::string_view, Money) override {
    // Returns false for every request, so no other user's authorisation is ever granted during
    // these shots.
    return false;
  }
};

// The demo member card 800001 in the RF reader on COM2, with its keys.
struct DemoCardReader {
  // Builds the card and the checkout's keys together. The checkout key for each sector is
  // DesEncryptHex over the card's sector key and that sector's password, so both sides match. For
  // sector 0 the card key is "FFFFFFFFFF10" and the password is "demo10".
  DemoCardReader() {
    checkout::CardKeys keys;
    platform::card::MifareCard card;
    card.serial = 0x5A01;
    // The sixteen sectors give suffixes 10 to 25, so every suffix has two digits and every sector
    // key has the same length.
    for (int i = 0; i < 16; ++i) {
      card.sector_keys[i] = "FFFFFFFFFF" + std::to_string(10 + i);
      keys.RfSectorPasswords[i] = "demo" + std::to_string(10 + i);
      keys.RfSectorKeys[i] = backoffice::common::DesEncryptHex(
          card.sector_keys[i], keys.RfSectorPasswords[i]);
    }
    keys.CardBalanceKey = "D2024";
    card.SetBlock(1, "QW0001");
    card.SetBlock(2, "      01");
    card.SetBlock(4, "800001" + platform::text::ToGbk("赵会员").bytes());
    card.SetBlock(5, "G0001   123456");
    card.SetBlock(6, "13800000001");
    // Blocks 16 and 17 get an encrypted zero amount and block 18 gets 500 yuan, all three
    // encrypted under CardBalanceKey.
    for (const int block : {16, 17}) {
      card.SetBlockHex(block, backoffice::common::EncryptMoneyHex(
                                  Money(), keys.CardBalanceKey));
    }
    card.SetBlockHex(18, backoffice::common::EncryptMoneyHex(
                             Money::FromYuan(500), keys.CardBalanceKey));
    // demo_card keeps an unchanged copy, so the card can be placed again after RemoveCard and
    // altered copies can be made from it.
    demo_card = card;
    reader.PlaceCard(card);
    // `readers` points at this object's own `reader`. A copy of the struct would keep pointing at
    // the original's reader, so the object must stay where it was built while forms use `readers`.
    readers.rf = &reader;
    readers.timing = platform::card::CardTiming::None();
    readers.keys = keys;
  }
  platform::card::SimulatedRfReader reader{2};
  platform::card::MifareCard demo_card;
  checkout::CardReaders readers;
};

// Shows the reader's status until `done` holds (a generous deadline).
void TickUntil(checkout::TFrm_PayBill& form,
               const std::function<bool()>& done) {
  // The deadline lets the loop end even if `done` never holds, so a picture is still taken instead
  // of the run hanging.
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // `done` is checked before each tick. The yield gives other threads a turn between timer ticks.
  while (!done() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::yield();
    // The form's timer handler is called by hand; nothing else drives it here.
    form.Timer1Timer();
  }
}

}  // namespace

// Draws the pay-bill dialog in many states over one connection, one set of settings, prompts and
// card reader, then the question box and the member code dialog. Database rows and the ini file it
// changes along the way are restored or removed before later shots rely on them.
void CheckoutScreens(const DemoSite& site, Shots& shots) {
  platform::db::Connection conn = site.Open();
  backoffice::common::ModuleSettings settings;
  settings.AppDir = site.dir();
  // Cashier 9999 comes with the comment "no discount or waiver limits", so the shots don't stop on
  // a limit.
  settings.CashierID = "9999";  // no discount or waiver limits
  settings.CashierName = "店长";
  settings.LocalComputer = "POS1";
  // The prompts discard their text and answer with Answer::kYes.
  platform::prompt::HeadlessPrompts prompts([](std::string_view) {},
                                            platform::prompt::Answer::kYes);
  NoCompanions no_companions;
  DemoCardReader card_reader;
  // Only the member code callback differs between forms. Passing nullptr leaves it empty, and
  // query, print and pause are always null here.
  const auto services =
      [&](std::function<void(checkout::TFrm_wshPsd&)> member_code) {
        return checkout::CheckoutServices{.settings = settings,
                                          .conn = conn,
                                          .prompts = prompts,
                                          .companions = no_companions,
                                          .query = nullptr,
                                          .print = nullptr,
                                          .card_readers = &card_reader.readers,
                                          .member_code = std::move(member_code),
                                          .pause = nullptr};
      };
  // Each shot gets a fresh form, so only the database and the card reader carry state from one
  // shot to the next.
  const auto run =
      [&](int mode, const char* bill,
          const std::function<void(checkout::TFrm_PayBill&)>& steps,
          const std::string& name) {
        checkout::TFrm_PayBill form(services(nullptr));
        form.CreateForBill(bill, mode);
        steps(form);
        // `mode` goes both to CreateForBill and to TakeBillDialog, so the picture is drawn in the
        // layout the form was created for.
        shots.TakeBillDialog<checkout::PayBillView>(form, mode, name);
      };
  const auto nothing = [](checkout::TFrm_PayBill&) {};
  // Fires the change event and then the exit event, the pair a combo box sends when a row is
  // picked and focus leaves it.
  const auto choose = [](checkout::TFrm_PayBill& form, int index) {
    form.cmbxTypeChange(index);
    form.cmbxTypeExit();
  };
  // An empty bill number opens the dialog with no bill loaded.
  run(2, "", nothing, "TFrm_PayBill-empty");
  run(2, "24060100001", nothing, "TFrm_PayBill-loaded");
  run(
      2, "24060100001",
      [&](checkout::TFrm_PayBill& form) {
        choose(form, 0);
        form.edtPayMoneyChange("200");
        // Key code 13 (Enter) commits the 200 typed into the amount field.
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
  // The touch layout after the cash was handed over: the payment row, the
  // amount tendered and the change.
  run(
      1, "24060100001",
      [&](checkout::TFrm_PayBill& form) {
        choose(form, 0);
        form.edtPayMoneyChange("200");
        form.edtPayMoneyKeyDown(13);
      },
      "TFrm_PayBill-touchpaid");
  // Long names beside wide prices on the touch screen: every name still
  // tells its dish from the others.
  run(
      1, "24060100002",
      [&](checkout::TFrm_PayBill& form) { form.ControlEnter("edtPayMoney"); },
      "TFrm_PayBill-touchwide");

  // The stored-value card by the RF reader: this counter has it alone.
  const std::filesystem::path local_ini =
      site.dir() / "SystemSet" / "LocalSysInfo.ini";
  std::filesystem::create_directories(local_ini.parent_path());
  // The temporary stream is closed at the end of the statement, so the file is complete before any
  // form reads it. Any earlier content is overwritten.
  std::ofstream(local_ini) << "[JieZhang]\r\nShePinKaJi=1\r\n";
  constexpr int kStoredValue = 2;
  // After the page is chosen, this waits for the reader and then ticks once, so the card's
  // contents are on the page.
  const auto read_card = [&](checkout::TFrm_PayBill& form) {
    choose(form, kStoredValue);
    form.card_reader().WaitForReader();
    form.Timer1Timer();
  };
  // With no card in the reader, the page can only reach its waiting message.
  card_reader.reader.RemoveCard();
  run(
      2, "24060100001",
      [&](checkout::TFrm_PayBill& form) {
        choose(form, kStoredValue);
        TickUntil(form, [&] {
          // Ticks until the reader shows this exact waiting text; TickUntil gives up after 30
          // seconds.
          return form.card_reader().state().lblCardInfo == "请将卡放于工作区.";
        });
      },
      "TFrm_PayBill-cardwaiting");
  // The card goes back for every following shot.
  card_reader.reader.PlaceCard(card_reader.demo_card);
  run(2, "24060100001", read_card, "TFrm_PayBill-cardread");
  run(
      2, "24060100001",
      [&](checkout::TFrm_PayBill& form) {
        read_card(form);
        // Another terminal took money off the card meanwhile.
        platform::card::MifareCard changed = card_reader.demo_card;
        // Block 18 is rewritten to 300 yuan under the same "D2024" key as CardBalanceKey. The
        // confirm click then meets a card whose balance differs from the one just read.
        changed.SetBlockHex(18, backoffice::common::EncryptMoneyHex(
                                    Money::FromYuan(300), "D2024"));
        card_reader.reader.PlaceCard(changed);
        form.btnCardOkClick();
        form.card_reader().WaitForReader();
        form.Timer1Timer();
      },
      "TFrm_PayBill-carddebitfailed");
  // With SP19 the card page asks for the card password in the member code
  // dialog, masked.
  const auto sp19 = conn.QueryFirst(
      "SELECT Selected FROM H_S_Character WHERE Character_ID = 'SP19'");
  conn.Execute(
      "UPDATE H_S_Character SET Selected = 1 WHERE Character_ID = 'SP19'");
  {
    // The callback runs when the form opens the member code dialog. It types six keys, draws the
    // dialog, then cancels it, so the checkout goes on without a password.
    checkout::TFrm_PayBill form(services([&](checkout::TFrm_wshPsd& dialog) {
      for (const char key : std::string("123456")) dialog.edtInputKeyPress(key);
      checkout::MemberCodeView view(dialog);
      shots.Take("TFrm_wshPsd-cardpassword", view);
      dialog.btnCancelsClick();
    }));
    form.CreateForBill("24060100001", 2);
    read_card(form);
    form.btnCardOkClick();
    // FormClose is called by hand because this form never passes through `run`.
    form.FormClose();
  }
  conn.Execute(
      "UPDATE H_S_Character SET Selected = ? WHERE Character_ID = 'SP19'",
      {sp19 ? sp19->AsInt(0) : 0});
  // Removing the ini turns the RF reader setting off for the rest of the shots.
  std::filesystem::remove(local_ini);
  run(
      2, "24060100001",
      [&](checkout::TFrm_PayBill& form) {
        form.OpenSaveCardPage(0);
        form.edtSaveCardIDKeyUp("800001");
        // The card number is typed on key-up, then key code 13 submits it.
        form.edtSaveCardIDKeyDown(13);
      },
      "TFrm_PayBill-cardnumber");

  checkout::TFrm_QueryDlg query("是", "否", "付款不足,是否优惠?", "付款提示");
  checkout::QueryDlgView query_view(query);
  shots.Take("TFrm_QueryDlg-question", query_view);

  // The platform pages, read from loopback stand-ins of the platforms.
  platform::net::FakeHttpServer platforms(
      [](const platform::net::FakeHttpRequest& request) {
        const std::string path = request.path();
        if (path == "/user/account") {
          return platform::net::FakeHttpAnswer{
              200,
              R"({"errcode":0,"res":[{"uno":"U1001","uid":88,"name":"李女士",)"
              R"("balance":35650,"credit":1200,"coupons":[)"
              R"({"title":"20元代金券","deno":20,"failure_time":"2099-12-31",)"
              R"("coupon_ids":["C101","C102"],"products":[]},)"
              R"({"title":"招牌菜品券","deno":0,"failure_time":"2099-06-30",)"
              R"("coupon_ids":["C201"],"products":["02101"]}]}]})"};
        }
        if (path == "/Api/mb_check") {
          return platform::net::FakeHttpAnswer{
              200,
              R"({"status":1,"state":1,"mbno":"600123","id":"77",)"
              R"("name":"王先生","phone":"13900000077","balance":"260.00",)"
              R"("points":"15.50","server_time":"2024-06-01 12:00:00",)"
              R"("colist":[{"vdate":"20240501-20240630","name":"满100减10",)"
              R"("coid":"K11","cono":"N11","cash":10,"requireamt":100,)"
              R"("info":"周末可用"}]})"};
        }
        if (path == "/Api/cash_cancel_pay") {
          return platform::net::FakeHttpAnswer{200, R"({"status":1})"};
        }
        // The auth code sits in the query, so the full target is searched rather than the path.
        // 134567890123456789 doesn't match; 134999999999999999 does.
        if (request.target.find("auth_code=134999") != std::string::npos) {
          return platform::net::FakeHttpAnswer{
              502, "<html>502 Bad Gateway</html>", "text/html"};
        }
        return platform::net::FakeHttpAnswer{
            200, R"({"status":0,"state":"WAIT","payid":"P20240601"})"};
      });
  conn.Execute(
      "UPDATE H_B_PaymentMode SET ifUse = 1 WHERE PaymentIndex IN "
      "(12, 31)");
  // The member platform is pointed at the fake server's loopback address.
  conn.Execute(
      "UPDATE H_S_VipInf SET LocalAddr = ?, apiID = 'APP1', apiKey = 'KEY1' "
      "WHERE ID = 1",
      {platforms.base_url()});
  conn.Execute("UPDATE H_S_WxDc SET apiNo = 'M1', apiKey = 'K1' WHERE ID = 1");
  const std::filesystem::path ini =
      site.dir() / "SystemSet" / "LocalSysInfo.ini";
  std::filesystem::create_directories(ini.parent_path());
  // Append mode creates the file again, since it was removed above, so it now holds only the Dc78
  // section.
  std::ofstream(ini, std::ios::app)
      << "\r\n[Dc78]\r\nApiUrl=" << platforms.base_url() << "\r\n";
  // Picks a payment page by its shown name, so the shots don't depend on where the newly enabled
  // modes land in the list.
  const auto choose_named = [](checkout::TFrm_PayBill& form,
                               const std::string& name) {
    const auto& names = form.state().pay_mode_names;
    const auto at = std::find(names.begin(), names.end(), name);
    form.cmbxTypeChange(static_cast<int>(at - names.begin()));
    form.cmbxTypeExit();
  };
  run(
      2, "24060100001",
      [&](checkout::TFrm_PayBill& form) {
        choose_named(form, "会员平台");
        form.edtWshCodeChange("13800000088");
        form.btnWshReadClick();
        form.dbGrdWshUsedClick(0);
        form.edtWshCzjeChange("50.00");
      },
      "TFrm_PayBill-memberplatform");
  run(
      2, "24060100001",
      [&](checkout::TFrm_PayBill& form) {
        choose_named(form, "在线会员卡");
        form.edtOnLineCardIDChange("600123");
        form.btnOnLineReadClick();
        form.edtOnLineCzJeChange("80.00");
      },
      "TFrm_PayBill-onlinecard");
  // A scan the customer has to confirm; then 停止等待, which the platform
  // answers by closing the trade, and the page takes the next scan. Each
  // starts without the trades the one before left in the database.
  const auto forget_scans = [&conn] {
    conn.Execute("DELETE FROM H_C_ScanTrade WHERE Bill_ID = '24060100001'");
  };
  // The first pass leaves the scan waiting; the second also presses stop.
  for (const bool stop : {false, true}) {
    forget_scans();
    run(
        2, "24060100001",
        [&](checkout::TFrm_PayBill& form) {
          choose_named(form, "扫码支付");
          form.edtScanChange("134567890123456789");
          form.btnScanOkClick();
          if (stop) form.btnScanStopClick();
        },
        stop ? "TFrm_PayBill-scanstopped" : "TFrm_PayBill-scanwaiting");
  }
  // A charge whose answer was lost on the way (a 502 page): the page stays
  // locked until 停止等待 has asked the platform.
  forget_scans();
  run(
      2, "24060100001",
      [&](checkout::TFrm_PayBill& form) {
        choose_named(form, "扫码支付");
        form.edtScanChange("134999999999999999");
        form.btnScanOkClick();
      },
      "TFrm_PayBill-scanunknown");
  // That checkout was gone before the trade was settled: the bill's next
  // checkout, at any counter, opens on the page locked on it.
  run(2, "24060100001", nothing, "TFrm_PayBill-scanresumed");
  forget_scans();

  checkout::TFrm_wshPsd code =
      checkout::TFrm_wshPsd::CreateVerify(1, Money::FromYuan(80), "600123", 1);
  code.FormShow(false);
  code.edtInputChange("4321");
  checkout::MemberCodeView code_view(code);
  shots.Take("TFrm_wshPsd-verifycode", code_view);
  checkout::TFrm_wshPsd amount;
  // Caption and group box get the same prompt, and FShowKind 3 chooses the amount kind.
  amount.caption = amount.grpbx1 = "请输入菜品券金额.";
  amount.FShowKind = 3;
  amount.FormShow(false);
  amount.edtInputChange("0");
  // "0" is entered and confirmed before the shot, so the picture shows the dialog's answer to a
  // zero amount.
  amount.btnOkClick();
  checkout::MemberCodeView amount_view(amount);
  shots.Take("TFrm_wshPsd-amount", amount_view);
}

}  // namespace screens
