// What a settings form works on in a test: its own registry, payment list,
// request lock and scripted prompts, two printers and an autostart folder
// of the test's own. Tests only; one thread.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "gateway/data/mobile_mgr.h"
#include "gateway/settings/zq_settings_form.h"
#include "platform/prompt/prompts_fake.h"

namespace gateway::settings {

struct SettingsPeersFake {
  gateway::data::TMobileMgr devices;
  gateway::data::TSubjectList subjects;
  platform::core::Mutex lock;
  platform::prompt::FakePrompts prompts;
  int pay_dialogs = 0;  // times the payment settings were opened

  // Peers over these; the autostart entry goes to `app_dir`/autostart.
  ZqSettingsPeers Peers(const std::filesystem::path& app_dir) {
    ZqSettingsPeers peers;
    peers.devices = &devices;
    peers.subjects = &subjects;
    peers.request_lock = &lock;
    peers.prompts = &prompts;
    peers.printers = [] { return std::vector<std::string>{"pxqt", "kitchen"}; };
    peers.autostart_folder = app_dir / "autostart";
    peers.program = "/opt/qvhandset/ZQ";
    peers.open_pay_settings = [this] { ++pay_dialogs; };
    return peers;
  }
};

}  // namespace gateway::settings
