// The gateway's main window and its settings dialog, over a gateway program
// folder of its own inside the demo site.
#include <QApplication>
#include <filesystem>
#include <string>
#include <vector>

#include "app/screens.h"
#include "gateway/data/mobile_mgr.h"
#include "gateway/data/subject_list.h"
#include "gateway/main_window/zq_main_view.h"
#include "gateway/settings/zq_settings_form.h"
#include "gateway/settings/zq_settings_view.h"
#include "platform/files/app_dir.h"
#include "platform/files/atomic_file.h"
#include "platform/files/ini_file.h"
#include "platform/msg/window.h"
#include "platform/prompt/prompts_fake.h"
#include "platform/text/cp936.h"

namespace screens {
namespace {

namespace fs = std::filesystem;

// A gateway folder with settings, four handhelds and a statement template.
void MakeGatewayFolder(const fs::path& dir,
                       gateway::data::TMobileMgr& devices) {
  // Both subfolders are made first, because mod1.txt is written into CaipPic at the end.
  fs::create_directories(dir / "CaipPic");
  fs::create_directories(dir / "txt");
  platform::files::IniFile ini(dir / "zqkvr.ini");
  ini.WriteString("KESTRIM", "PadPhone", "010-88886666");
  ini.WriteString("KESTRIM", "WMZUOT", "W01");
  ini.WriteString("KESTRIM", "POSFUNC", ",Order,CheckOut,Payment");
  ini.WriteString("KESTRIM", "DelSend", "YES");
  const char* names[][2] = {{"PDA-8A31F0", "001,A01,1001,1234,全部"},
                            {"PDA-8A31F1", "002,,1002,,堂食"},
                            {"PDA-8A31F2", "003,B05,,,外卖"},
                            {"PAD-22C901", "004,,1004,9999,推荐"}};
  int id = 0;
  for (const auto& [uid, name] : names) {
    // Devices get ids 1 to 4 from the pre-increment. AddDevice returns the index used to set each
    // Name, and SaveAll writes all four at once.
    const int index = devices.AddDevice(uid, "", std::to_string(++id));
    devices.Items(index).Name = name;
  }
  devices.SaveAll();
  // The template mixes raw escape bytes with GBK text. The three-argument std::string keeps its
  // embedded zero byte, which a plain string literal would end at.
  platform::files::WriteFileAtomically(
      dir / "CaipPic" / "mod1.txt",
      "\x1b@\x1b\x61\x01" + platform::text::ToGbk("对账单\r\n").bytes() +
          std::string("\x1b\x61\x00", 3) +
          platform::text::ToGbk("台号：[台号]\r\n").bytes());
}

}  // namespace

void GatewayScreens(const DemoSite& site, Shots& shots) {
  const fs::path dir = site.dir() / "gateway";
  fs::create_directories(dir);
  // Every path the gateway code resolves from its program folder lands inside `dir` for the rest
  // of this function.
  const platform::files::ScopedAppDir app_dir(dir);
  gateway::data::TMobileMgr devices;
  MakeGatewayFolder(dir, devices);

  platform::msg::Window window = platform::msg::Window::Create();
  gateway::data::TMobileMgr relay_devices;
  gateway::server::ZqProgramValues values;
  // A port override of 0 is passed in the program values.
  values.port_override = 0;
  gateway::server::TfrmZQMain main_form(window, devices, relay_devices, values,
                                        {});
  main_form.FormCreate();
  main_form.FormShow();  // writes the payment methods the settings show
  main_form.AddClientRow("192.168.1.31", "活动");
  main_form.AddClientRow("192.168.1.32", "");
  main_form.AddRequestLine("10:02:11.305,192.168.1.31,登录1001");
  main_form.AddRequestLine("10:02:40.118,192.168.1.31,开台A01");
  main_form.AddRequestLine("10:03:05.772,192.168.1.32,下单A01 4道");

  platform::prompt::FakePrompts prompts;
  gateway::main_window::ZqMainViewHooks hooks;
  hooks.prompts = &prompts;
  gateway::main_window::ZqMainView main_view(main_form, devices, hooks);
  // Refresh is needed after adding the client rows and request lines, so the view shows them
  // before the shot.
  main_view.Refresh();
  shots.Take("TfrmZQMain-running", main_view);

  gateway::settings::ZqSettingsPeers peers;
  peers.devices = &devices;
  peers.subjects = &gateway::data::GetSubjectList();
  peers.request_lock = &main_form.request_lock();
  peers.prompts = &prompts;
  // The printer list is fixed, so the settings pages show the same two printers on every run.
  peers.printers = [] { return std::vector<std::string>{"pxqt", "kitchen"}; };
  peers.autostart_folder = dir / "autostart";
  gateway::settings::TfrmZQset settings(std::move(peers));
  settings.FormShow();
  gateway::settings::ZqSettingsView settings_view(settings);
  // The names are matched to pages 0 to 3 by index, so the loop count of 4 must match the array.
  const char* pages[] = {"devices", "other", "paycard", "cloudpos"};
  for (int page = 0; page < 4; ++page) {
    settings_view.ShowPage(page);
    shots.Take(std::string("TfrmZQset-") + pages[page], settings_view);
  }
}

}  // namespace screens
