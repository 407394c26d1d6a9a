/*
 * Each test starts from a registry of A and B, where B's name "1" repeats A's handset, so B is
 * paused. Add uses a fresh TMobileMgr each call, so every command loads the saved file under a cap
 * of 2 with no handset count.
 */
#include "gateway/settings/handheld_commands.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "gateway/data/mobile_mgr.h"
#include "gateway/data/temp_app_dir_fake.h"

namespace gateway::settings {
namespace {

// A registry of A (001) and B, which an older build registered with A's
// handset (1, and so paused); MaxDevices 2.
class HandheldCommandsTest : public ::testing::Test {
 protected:
  // app_ is constructed before this body runs, so the registry saved here belongs to the test's
  // own directory.
  HandheldCommandsTest() {
    gateway::data::TMobileMgr devices;
    devices.AddDevice("A", "", "1");
    devices.AddDevice("B", "", "2");
    devices.Items(1).Name = "1";
    devices.SaveAll();
  }
  HandheldCommandResult Add(const char* uid, const char* name) {
    gateway::data::TMobileMgr devices;
    return AddHandheld(devices, uid, std::string_view(name), 2, std::nullopt);
  }

  gateway::data::TempAppDir app_;
};

TEST_F(HandheldCommandsTest, APausedHandheldTakesNoPlaceOfTheCap) {
  // C is added because paused B takes no place. D would then take place 2, which reaches the cap.
  const HandheldCommandResult added = Add("C", "002");
  EXPECT_EQ(added.exit_code, 0) << added.err;
  const HandheldCommandResult full = Add("D", "003");
  EXPECT_EQ(full.exit_code, 1);
  EXPECT_NE(full.err.find("设备数已达上限 2"), std::string::npos) << full.err;
}

TEST_F(HandheldCommandsTest, ANumberHeldIsRefusedNamingItsHandheld) {
  // "01" equals A's number by value, so the walk refuses it and the holder clause repeats "01" as
  // entered.
  const HandheldCommandResult refused = Add("C", "01");
  EXPECT_EQ(refused.exit_code, 1);
  EXPECT_EQ(refused.err,
            "ZQ: 设备名称(编号)重复，不能保存：01，手持设备 A 已用此编号 "
            "(terminal number 01 is held by handheld A)\n");
}

}  // namespace
}  // namespace gateway::settings
