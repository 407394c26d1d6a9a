#include "platform/proc/computer_name.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

namespace platform::proc {
namespace {

TEST(ComputerNameTest, OverrideThenEnvironmentThenHostName) {
  ::unsetenv("QV_COMPUTER_NAME");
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

}  // namespace
}  // namespace platform::proc
