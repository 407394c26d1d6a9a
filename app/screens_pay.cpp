// The payment settings dialog in its main states and the wait window.
#include <QTabWidget>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "app/screens.h"
#include "gateway/data/app_dir.h"
#include "gateway/pay_forms/pay_settings_dialog.h"
#include "gateway/pay_forms/pay_settings_view.h"
#include "gateway/pay_forms/wait_view.h"
#include "platform/files/app_dir.h"
#include "platform/files/ini_file.h"
#include "platform/prompt/headless_prompts.h"
#include "platform/secret/secret_box.h"

namespace screens {
namespace {

namespace pay_forms = gateway::pay_forms;

// A shop on dc78 for Alipay and the relay for WeChat, its keys stored.
void WritePaySettings(const std::filesystem::path& ini_file) {
  platform::files::IniFile ini(ini_file);
  // Two keys are stored through SecretBox::Protect rather than written as plain text, so the
  // dialog has protected values to read.
  const platform::secret::SecretBox box;
  const auto text = [&](const char* key, const char* value) {
    ini.WriteString("KESTRIM", key, value);
  };
  text("OrderTitle", "老王饭店");
  text("LocalShopid", "S01");
  text("AliShopID", "2088102146225135");
  text("AliAppID", "2016073100129537");
  text("WXShopID", "1230000109");
  text("WXAPPID", "wx8888888888888888");
  text("IWSTOREUID", "M100");
  text("WSSTOREID", "852100210000005");
  text("WSAPPID", "30051039");
  ini.WriteString("KESTRIM", "WXShopKey", box.Protect("shop-key"));
  ini.WriteString("KESTRIM", "IWAPPKEY", box.Protect("dc78-key"));
  text("AliPay_Mod", "1");
  text("WeiXPay_Mod", "0");
  text("LocalPrint", "1");
}

}  // namespace

void PayScreens(const DemoSite& site, Shots& shots) {
  // The program folder is set before IniFilePath is called, so the settings file lands in the demo
  // site.
  const platform::files::ScopedAppDir app_dir(site.dir());
  WritePaySettings(gateway::data::IniFilePath());
  // The prompts only discard their text; no answer is given here.
  platform::prompt::HeadlessPrompts prompts([](std::string_view) {});
  // Each shot builds a fresh dialog from the ini. FormShow runs before the view is built, the
  // steps act on both, and Redraw brings their changes into the picture.
  const auto run =
      [&](const std::function<void(pay_forms::PaySettingsDialog&,
                                   pay_forms::PaySettingsView&)>& steps,
          const std::string& name) {
        pay_forms::PaySettingsDialog form(prompts);
        form.FormShow();
        pay_forms::PaySettingsView view(form);
        steps(form, view);
        view.Redraw();
        shots.Take(name, view);
      };
  const auto tab = [](pay_forms::PaySettingsView& view, int index) {
    // Switches the first QTabWidget inside the view to the given index.
    view.findChild<QTabWidget*>()->setCurrentIndex(index);
  };
  run([](pay_forms::PaySettingsDialog&, pay_forms::PaySettingsView&) {},
      "TfrmCashMain-defaultkey");
  run([](pay_forms::PaySettingsDialog& form,
         pay_forms::PaySettingsView&) { form.cbUseDefautRSAClick(false); },
      "TfrmCashMain-ownkey");
  run([&](pay_forms::PaySettingsDialog&,
          pay_forms::PaySettingsView& view) { tab(view, 1); },
      "TfrmCashMain-wechat");
  run(
      [&](pay_forms::PaySettingsDialog& form,
          pay_forms::PaySettingsView& view) {
        // Choosing this WeChat channel first is what the third tab's picture is taken after.
        form.cbPayModClick(pay_forms::ChannelBox::cbLcWeiXin);
        tab(view, 2);
      },
      "TfrmCashMain-lcsw");
  run([&](pay_forms::PaySettingsDialog&,
          pay_forms::PaySettingsView& view) { tab(view, 3); },
      "TfrmCashMain-dc78");
  // A folder upgraded from the builds that shared one default pair.
  platform::files::IniFile(gateway::data::IniFilePath())
      .WriteYes("KESTRIM", "AliDefaultRsaKeyRenewed", true);
  // This dialog reads the ini after the flag was written, so its picture differs from the first
  // shot only by that flag.
  run([](pay_forms::PaySettingsDialog&, pay_forms::PaySettingsView&) {},
      "TfrmCashMain-renewedkey");

  pay_forms::WaitView wait;
  // The waiting text is shown before the shot.
  wait.ShowWaiting("等待客人完成支付...3");
  shots.Take("TfrmWait-waiting", wait);
}

}  // namespace screens
