/*
 * Tests the order of sources for the computer name — argument, then QV_COMPUTER_NAME, then host
 * name — and the 20-character limit.
 */
#include "gateway/data/computer_name.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

namespace gateway::data {
namespace {

TEST(GetComputerNameStrTest, OverrideThenSettingThenHostName) {
  unsetenv("QV_COMPUTER_NAME");
  char host[256] = {};
  ASSERT_EQ(gethostname(host, sizeof host - 1), 0);
  const std::string host_name = host;
  // A host name over 20 characters is expected as empty.
  EXPECT_EQ(GetComputerNameStr(), host_name.size() <= 20 ? host_name : "");
  setenv("QV_COMPUTER_NAME", "COUNTER-01", 1);
  EXPECT_EQ(GetComputerNameStr(), "COUNTER-01");
  EXPECT_EQ(GetComputerNameStr("PAD-SERVER"), "PAD-SERVER");
  // Unset again so later tests see the host name.
  unsetenv("QV_COMPUTER_NAME");
}

TEST(GetComputerNameStrTest, NameLongerThanTwentyIsEmpty) {
  EXPECT_EQ(GetComputerNameStr(std::string(20, 'n')), std::string(20, 'n'));
  // 20 characters pass; 21 give empty.
  EXPECT_EQ(GetComputerNameStr(std::string(21, 'n')), "");
}

}  // namespace
}  // namespace gateway::data
