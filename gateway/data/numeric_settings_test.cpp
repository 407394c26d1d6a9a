#include "gateway/data/numeric_settings.h"

#include <gtest/gtest.h>

#include "gateway/data/temp_app_dir_fake.h"
#include "platform/files/atomic_file.h"
#include "platform/files/ini_file.h"

namespace gateway::data {
namespace {

TEST(ReadNumericSettingTest, OutOfRangeOrNoNumberReadsAsTheDefaultWithANotice) {
  TempAppDir app;
  struct Case {
    const char* line;  // the [KESTRIM] line, "" for none
    int value;
    bool notice;
  };
  const Case cases[] = {
      {"", 1000, false},                   // missing: the default, quietly
      {"MaxDevices=20", 20, false},        // inside the range
      {"MaxDevices=1", 1, false},          // its lower end
      {"MaxDevices=10000", 10000, false},  // its upper end
      {"MaxDevices=0x10", 16, false},      // the hexadecimal form INI allows
      {"MaxDevices=1000", 1000, false},    // the default written out
      {"MaxDevices=-1", 1000, true},       // the lock-out of every handheld
      {"MaxDevices=0", 1000, true},
      {"MaxDevices=10001", 1000, true},
      {"MaxDevices=99999999999", 1000, true},  // beyond 32 bits
      {"MaxDevices=many", 1000, true},         // no number
      {"MaxDevices=", 1000, true},             // empty
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    platform::files::WriteFileAtomically(
        app.path() / "zqkvr.ini",
        std::string("[KESTRIM]\r\n") + c.line + "\r\n");
    const platform::files::IniFile ini(app.path() / "zqkvr.ini");
    const NumericValue read = ReadNumericSetting(ini, kMaxDevicesSetting);
    EXPECT_EQ(read.value, c.value);
    EXPECT_EQ(!read.notice.empty(), c.notice) << read.notice;
    if (c.notice) {
      EXPECT_NE(read.notice.find(c.line), std::string::npos) << read.notice;
      EXPECT_NE(read.notice.find("默认值 1000"), std::string::npos);
    }
  }
}

}  // namespace
}  // namespace gateway::data
