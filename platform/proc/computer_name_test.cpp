/*
 * Checks the order of the name sources: an override, then $QV_COMPUTER_NAME, then the host name.
 * The second test writes variants of handSet.ini into a temporary program folder and checks which
 * name SiteComputerName returns for each.
 */
#include "platform/proc/computer_name.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/files/atomic_file.h"

namespace platform::proc {
namespace {

TEST(ComputerNameTest, OverrideThenEnvironmentThenHostName) {
  ::unsetenv("QV_COMPUTER_NAME");
  // The expected host name is read the same way ComputerName reads it.
  char host[256] = {};
  ASSERT_EQ(::gethostname(host, sizeof(host) - 1), 0);
  EXPECT_EQ(ComputerName(), host);
  EXPECT_EQ(ComputerName("COUNTER-2"), "COUNTER-2");

  ::setenv("QV_COMPUTER_NAME", "COUNTER-1", 1);
  EXPECT_EQ(ComputerName(), "COUNTER-1");
  EXPECT_EQ(ComputerName("COUNTER-2"), "COUNTER-2");  // the setting wins
  ::setenv("QV_COMPUTER_NAME", "", 1);
  EXPECT_EQ(ComputerName(), host);
  ::unsetenv("QV_COMPUTER_NAME");
}

// ComputerName= of the folder's handSet.ini comes before the environment and
// the host name.
TEST(SiteComputerNameTest, TheSiteSettingThenEnvironmentThenHostName) {
  namespace fs = std::filesystem;
  std::string pattern = (fs::path(testing::TempDir()) / "name-XXXXXX");
  ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
  const fs::path app = pattern;
  char host[256] = {};
  ASSERT_EQ(::gethostname(host, sizeof(host) - 1), 0);
  struct Case {
    const char* why;
    const char* file;         // nullptr: no handSet.ini
    const char* environment;  // nullptr: unset
    std::string want;
  };
  // The lower-case case shows that section and key match regardless of case, and that blanks
  // around the value are trimmed. The GBK case expects the same name as the UTF-8 cases.
  const Case cases[] = {
      {"no settings file", nullptr, nullptr, host},
      {"no key", "[HandSetInfo]\r\nStartWait=0\r\n", nullptr, host},
      {"the setting", "[HandSetInfo]\r\nComputerName=POS1\r\n", nullptr,
       "POS1"},
      {"the setting before the environment",
       "[handsetinfo]\r\ncomputername = POS1 \r\n", "COUNTER-9", "POS1"},
      {"a blank setting leaves the environment",
       "[HandSetInfo]\r\nComputerName=\r\n", "COUNTER-9", "COUNTER-9"},
      {"another section is no setting", "[Printers]\r\nComputerName=POS1\r\n",
       nullptr, host},
      {"a Chinese name in GBK",
       "[HandSetInfo]\r\nComputerName=\xCA\xD5\xD2\xF8\xD2\xBB\r\n", nullptr,
       "收银一"},
      {"a Chinese name in UTF-8", "[HandSetInfo]\nComputerName=收银一\n",
       nullptr, "收银一"},
      {"a Chinese name in UTF-8 after a byte-order mark",
       "\xEF\xBB\xBF[HandSetInfo]\r\nComputerName=收银一\r\n", nullptr,
       "收银一"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    // Each case starts with no SystemSet folder, so one case's file cannot leak into the next.
    fs::remove_all(app / "SystemSet");
    if (c.file) {
      files::WriteFileAtomically(app / "SystemSet" / "handSet.ini", c.file);
    }
    if (c.environment) {
      ::setenv("QV_COMPUTER_NAME", c.environment, 1);
    } else {
      ::unsetenv("QV_COMPUTER_NAME");
    }
    EXPECT_EQ(SiteComputerName(app), c.want);
  }
  ::unsetenv("QV_COMPUTER_NAME");
  fs::remove_all(app);
}

}  // namespace
}  // namespace platform::proc
