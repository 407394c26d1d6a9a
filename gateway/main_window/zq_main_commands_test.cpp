/*
 * Drives ZqMainCommands against a temporary application directory, a real registry and fake
 * prompts. request_close only counts calls, so nothing is really stopped. The tests cover settings
 * with OK, with cancel and with a changed USERID, the exit question, the kvrSETUP.bin marker, and
 * the four log items at a fixed date.
 */
#include "gateway/main_window/zq_main_commands.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>

#include "gateway/data/mobile_mgr.h"
#include "gateway/data/temp_app_dir_fake.h"
#include "platform/files/atomic_file.h"
#include "platform/files/ini_file.h"
#include "platform/prompt/prompts_fake.h"

namespace gateway::main_window {
namespace {

namespace fs = std::filesystem;
using platform::prompt::Answer;

class ZqMainCommandsTest : public ::testing::Test {
 protected:
  // Each call builds fresh commands whose peers point at the fixture's members. Tablet mode is on
  // so the settings callable can check that it is passed through, and the default 5 matches
  // SetUserId("5").
  ZqMainCommands Commands(std::int64_t store_no = 5) {
    ZqMainPeers peers;
    peers.devices = &devices_;
    peers.request_lock = &lock_;
    peers.prompts = &prompts_;
    peers.request_close = [this] { ++closes_; };
    peers.store_no = store_no;
    peers.tablet_mode = true;
    return ZqMainCommands(std::move(peers));
  }
  // The settings command reads USERID from this file in the test's application directory, as the
  // change detection below relies on.
  void SetUserId(const char* value) {
    platform::files::IniFile(app_.path() / "zqkvr.ini")
        .WriteString("KESTRIM", "USERID", value);
  }

  gateway::data::TempAppDir app_;
  gateway::data::TMobileMgr devices_;
  platform::core::Mutex lock_;
  platform::prompt::FakePrompts prompts_;
  int closes_ = 0;
};

TEST_F(ZqMainCommandsTest,
       SettingsOkReloadsTheRegistryAndAnAccountChangeStops) {
  SetUserId("5");
  ZqMainCommands commands = Commands();
  // A dialog that registers a device and ends with OK.
  const auto settings_ok = [this](bool tablet_mode) {
    EXPECT_TRUE(tablet_mode);
    gateway::data::TMobileMgr other;
    other.AddDevice("U1", "", "1");
    other.SaveAll();
    return true;
  };
  commands.sb_xitszClick(settings_ok);
  EXPECT_EQ(devices_.IndexOfUid("U1"), 0);
  EXPECT_EQ(closes_, 0);
  EXPECT_TRUE(prompts_.infos().empty());

  // Cancelled: nothing is read again.
  devices_.Clear();
  commands.sb_xitszClick([](bool) { return false; });
  EXPECT_EQ(devices_.Count(), 0);

  // USERID now differs from the 5 held since start, so the next OK shows the notice once and
  // closes once.
  SetUserId("6");
  commands.sb_xitszClick(settings_ok);
  ASSERT_EQ(prompts_.infos().size(), 1u);
  EXPECT_EQ(prompts_.infos()[0],
            "账号已变更，需要重新启动接口程序！\r\n并重新同步vortaPad菜谱数据");
  EXPECT_EQ(closes_, 1);
}

TEST_F(ZqMainCommandsTest, ExitStopsOnlyOnYes) {
  ZqMainCommands commands = Commands();
  prompts_.QueueAnswer(Answer::kNo);
  commands.sb_ExitClick();
  EXPECT_EQ(closes_, 0);
  prompts_.QueueAnswer(Answer::kYes);
  commands.sb_ExitClick();
  EXPECT_EQ(closes_, 1);
  EXPECT_EQ(prompts_.shown().back().text, "你确定要退出接口程序吗？");
}

TEST_F(ZqMainCommandsTest, TheMenuBoardStaysShutWhileTheSetupMarkerIsThere) {
  ZqMainCommands commands = Commands();
  int opened = 0;
  commands.sb_TileClick([&] { ++opened; });
  // Once the marker file exists, the second click must not open the board, so the count stays at
  // one.
  platform::files::WriteFileAtomically(app_.path() / "kvrSETUP.bin", "");
  commands.sb_TileClick([&] { ++opened; });
  EXPECT_EQ(opened, 1);
}

TEST_F(ZqMainCommandsTest, LogItemsNameTodaysAndYesterdaysFiles) {
  // Local noon with tm_isdst = -1 lets mktime pick the offset, and going back 24 hours still lands
  // on the previous calendar day.
  std::tm noon{};
  noon.tm_year = 2026 - 1900;
  noon.tm_mon = 0;
  noon.tm_mday = 1;
  noon.tm_hour = 12;
  noon.tm_isdst = -1;
  const auto now = std::chrono::system_clock::from_time_t(std::mktime(&noon));
  fs::create_directories(app_.path() / "log");
  const struct {
    LogItem item;
    const char* name;
  } cases[] = {{LogItem::kToday, "KESTRIM20260101.log"},
               {LogItem::kTodayDebug, "KESTRIM20260101.log"},
               {LogItem::kYesterday, "KESTRIM20251231.log"},
               {LogItem::kYesterdayDebug, "DEBUG20251231.log"}};
  for (const auto& [item, name] : cases) {
    SCOPED_TRACE(name);
    EXPECT_EQ(LogFileOf(item, now), app_.path() / "log" / name);
  }
}

}  // namespace
}  // namespace gateway::main_window
