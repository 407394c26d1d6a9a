/*
 * Tests HandSetMenus against real run list, request log and handset list objects. A fake prompt
 * answers No unless an answer is queued, and the update and close callbacks bump counters.
 */
#include "backend/forms/hand_set_menus.h"

#include <gtest/gtest.h>

#include "backend/service/hand_set_list.h"
#include "backend/service/request_log.h"
#include "backend/service/run_list.h"
#include "platform/prompt/prompts_fake.h"

namespace backend {
namespace {

struct Service {
  RunList run_list{platform::core::SystemClock::Instance()};
  RequestLog request_log;
  HandSetList hand_sets;
  HandSetSettings settings;
  int updates = 0;
  int closes = 0;
  // parts refers to the members declared above it; declaration order guarantees those members are
  // built first.
  HandSetScreenParts parts{
      run_list,  request_log,           hand_sets,           settings,
      "/opt/qv", [this] { ++updates; }, [this] { ++closes; }};
};

TEST(HandSetMenusTest, MenuCommandsReachTheService) {
  Service service;
  platform::prompt::FakePrompts prompts;
  HandSetMenus menus(service.parts, prompts, "1.0.0.0");
  EXPECT_EQ(menus.state().status_version, "  版本 : V1.0.0.0");
  EXPECT_FALSE(menus.state().log_visible);
  menus.mbtnLogViewClick();
  EXPECT_TRUE(menus.state().log_visible);
  menus.N2Click();
  EXPECT_EQ(service.updates, 1);

  service.run_list.AddRunInfo("系统", "start");
  service.request_log.Append("DL   1");
  menus.mbtnClearLogClick();
  EXPECT_TRUE(service.run_list.rows().empty());
  EXPECT_TRUE(service.request_log.text().empty());
  service.run_list.AddRunInfo("系统", "again");
  EXPECT_EQ(service.run_list.rows().back().number, 1);  // numbered anew

  // The expected path is app_dir joined with SystemSet/handSet.ini, using forward slashes.
  EXPECT_EQ(menus.SettingsServices().ini_file, "/opt/qv/SystemSet/handSet.ini");
}

TEST(HandSetMenusTest, QuitClosesTheServiceOnlyWhenConfirmed) {
  Service service;
  platform::prompt::FakePrompts prompts;
  HandSetMenus menus(service.parts, prompts, "1.0.0.0");
  menus.mbtnCloseMClick();  // answered No
  EXPECT_EQ(service.closes, 0);
  // QueueAnswer makes the next Ask return Yes.
  prompts.QueueAnswer(platform::prompt::Answer::kYes);
  menus.mbtnCloseMClick();
  EXPECT_EQ(service.closes, 1);
  // Both prompts are recorded, the declined one first.
  ASSERT_EQ(prompts.shown().size(), 2u);
  EXPECT_EQ(prompts.shown()[1].text, "确定要退出PAD服务吗?");
  EXPECT_EQ(prompts.shown()[1].caption, "PAD SERVER");
}

}  // namespace
}  // namespace backend
