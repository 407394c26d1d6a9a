// The back-end's main form and its settings dialog.
#include "app/screens.h"
#include "backend/forms/base_info_form.h"
#include "backend/forms/base_info_view.h"
#include "backend/forms/hand_set_menus.h"
#include "backend/forms/hand_set_view.h"
#include "backend/service/hand_set_list.h"
#include "backend/service/request_log.h"
#include "backend/service/run_list.h"
#include "platform/core/clock.h"
#include "platform/files/atomic_file.h"
#include "platform/prompt/prompts_fake.h"

namespace screens {

// Builds a back end from in-memory lists and settings and draws its main form twice, before and
// after the log view is chosen. It then draws the settings dialog twice over the same `settings`,
// the second time after a connection string has been set.
void BackendScreens(const DemoSite& site, Shots& shots) {
  backend::RunList run_list(platform::core::SystemClock::Instance());
  backend::RequestLog request_log;
  backend::HandSetList hand_sets;
  backend::HandSetSettings settings;
  settings.ServerName = "192.168.1.20";
  settings.UserID = "qv";
  settings.Psd = "s3cret";
  settings.AutoUpdateDishs = true;
  // Three handhelds are listed. The two RecordLogin calls below record logins for two of them, so
  // the running picture shows logged-in and idle rows side by side.
  hand_sets.Reset({{"1", "", "", "1"}, {"2", "", "", "1"}, {"3", "", "", "2"}});
  hand_sets.RecordLogin(1, "0001", "1001");
  hand_sets.RecordLogin(3, "0003", "1002");
  run_list.AddRunInfo("系统", "数据库已连接,启动数据已载入");
  run_list.AddRunInfo("系统", "菜品资料已更新 (12 张表)");
  run_list.AddRunInfo("1", "1001 登录成功");
  run_list.AddRunInfo("3", "A001 点菜 4 道, 厨房单已打印");
  request_log.Append("DL   0001\r\nZMT0101010 1001 ********");
  request_log.Append("DC   0003\r\nA001\r\n02101  1  份");
  // The last two members are left default-constructed.
  const backend::HandSetScreenParts parts{
      run_list, request_log, hand_sets, settings, site.dir(), {}, {}};
  platform::prompt::FakePrompts prompts;
  backend::HandSetMenus menus(parts, prompts, "1.0.0.0");
  backend::HandSetView main_view(menus);
  shots.Take("TfrmHandSet-running", main_view);
  // The click only changes the menus' state, so Redraw is needed before the second shot or the
  // view would still show the running page.
  menus.mbtnLogViewClick();
  main_view.Redraw();
  shots.Take("TfrmHandSet-log", main_view);

  const std::filesystem::path ini = site.dir() / "SystemSet" / "handSet.ini";
  // The dialog is given this ini path, so a file holding only the section header is written first.
  // The dialog then has a file to read but finds no keys in it.
  platform::files::WriteFileAtomically(ini, "[HandSetInfo]\r\n");
  // The dialog over `settings` as they stand, drawn as `name`.
  const auto take_settings = [&](const char* name) {
    // Each call builds a fresh form and view, so the picture shows `settings` as they are at that
    // call. FormCreate runs before the view is built over the form.
    backend::TfrmBaseInfo form(
        settings,
        {ini, site.dir() / "SystemSet" / "qvsecret.key", site.dir(),
         site.dir() / "QvHandSet", site.dir() / "autostart", prompts});
    form.FormCreate();
    backend::BaseInfoView dialog(form);
    shots.Take(name, dialog);
  };
  take_settings("TfrmBaseInfo-settings");
  // A site on PostgreSQL: the connection string it runs on, its password
  // masked.
  settings.ConnString =
      "Provider=PostgreSQL;Data Source=dbhost;Port=5432;Initial Catalog=qv;"
      "User ID=qv";
  // The lambda captures `settings` by reference, so this second dialog sees the new ConnString.
  take_settings("TfrmBaseInfo-connstring");
}

}  // namespace screens
