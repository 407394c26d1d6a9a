// The summary dialog: empty, a bill loaded, a member found, and an RF card
// read that waits for its card.
#include <functional>

#include "app/screens.h"
#include "backoffice/common/data/dm.h"
#include "backoffice/common/host/companions.h"
#include "backoffice/summary/collect_card_read.h"
#include "backoffice/summary/collect_form.h"
#include "backoffice/summary/collect_view.h"
#include "platform/card/mifare_card_sim.h"
#include "platform/files/ini_file.h"
#include "platform/prompt/headless_prompts.h"

namespace screens {
namespace {

namespace summary = backoffice::summary;
using platform::money::Money;

// A card dialog that answers with a VIP member; nobody else answers.
class MemberCompanions final : public backoffice::common::Companions {
 public:
  std::string Call(std::string_view library, std::string_view) override {
    if (library == "qvCardTypes.dll") return "0;0;";
    if (library == "qvInputCard.dll") return "0;8001;G0001;1;王五;";
    return "1;no called;";
  }
  bool AskOtherUserAuth(int, int, std::string_view, std::string_view,
                        std::string_view, Money) override {
    return false;
  }
};

}  // namespace

void SummaryScreens(const DemoSite& site, Shots& shots) {
  backoffice::common::ModuleSettings settings;
  settings.AppDir = site.dir();
  settings.CashierID = "9999";
  settings.CashierName = "店长";
  settings.LocalComputer = "POS1";
  platform::prompt::HeadlessPrompts prompts([](std::string_view) {},
                                            platform::prompt::Answer::kNo);
  backoffice::common::TDm dm(settings, site.Open(), prompts);
  MemberCompanions companions;
  platform::card::SimulatedRfReader reader(2);  // no card in its field
  const summary::CollectServices services{
      .dm = dm,
      .companions = companions,
      .rf_reader =
          [&](int port) {
            return summary::StartRfCardRead(reader, site.dir(), port, "QW0001",
                                            platform::card::CardTiming::None());
          },
      .print = nullptr};
  const auto run = [&](const char* bill,
                       const std::function<void(summary::TFrm_Collect&)>& steps,
                       const std::string& name, int mode = 2) {
    summary::TFrm_Collect form(services);
    form.CreateForBill(bill, mode);
    steps(form);
    shots.TakeBillDialog<summary::CollectView>(form, mode, name);
  };
  run(
      "", [](summary::TFrm_Collect&) {}, "TFrm_Collect-empty");
  run(
      "24060100001",
      [](summary::TFrm_Collect& form) {
        form.edtDiscountRateChange("90");
        form.edtServiceRateExit();
      },
      "TFrm_Collect-loaded");
  run(
      "24060100001",
      [](summary::TFrm_Collect& form) { form.cmbxTypeChange(2); },
      "TFrm_Collect-member");
  // Only the RF reader enabled: the read waits for a card.
  {
    platform::files::IniFile ini(site.dir() / "SystemSet" / "LocalSysInfo.ini");
    ini.WriteString("HuiZong", "ShePinKaJi", "1");
  }
  run(
      "24060100001",
      [](summary::TFrm_Collect& form) { form.cmbxTypeChange(2); },
      "TFrm_Collect-cardwait");
  platform::files::IniFile(site.dir() / "SystemSet" / "LocalSysInfo.ini")
      .WriteString("HuiZong", "ShePinKaJi", "0");
  // Totalled once at 90 %, then opened in the touch layout (the whole 800 x
  // 800 screen): the history holds the total, the keypad is out.
  {
    summary::TFrm_Collect form(services);
    form.CreateForBill("24060100001", 2);
    form.edtDiscountRateChange("90");
    form.edtServiceRateExit();
    form.btnOkClick();
  }
  run(
      "24060100001",
      [](summary::TFrm_Collect& form) { form.edtDiscountRateEnter(); },
      "TFrm_Collect-touch", 1);
  // Long names beside wide prices: every name still tells its dish.
  run(
      "24060100002",
      [](summary::TFrm_Collect& form) { form.edtDiscountRateEnter(); },
      "TFrm_Collect-touchwide", 1);
}

}  // namespace screens
