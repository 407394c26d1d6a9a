#include "backoffice/common/data/bill_guid.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>

namespace backoffice::common {
namespace {

TEST(NewGuidStringTest, RegistryFormNeverTheOldOne) {
  const std::regex registry_form(
      "\\{[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-"
      "[0-9A-F]{12}\\}");
  std::set<std::string> seen;
  std::string guid = "{00000000-0000-0000-0000-000000000000}";
  for (int i = 0; i < 100; ++i) {
    const std::string old = guid;
    ASSERT_TRUE(NewGuidString(old, guid));
    EXPECT_EQ(guid.size(), 38u);
    EXPECT_TRUE(std::regex_match(guid, registry_form)) << guid;
    EXPECT_NE(guid, old);
    seen.insert(guid);
  }
  EXPECT_EQ(seen.size(), 100u);
}

}  // namespace
}  // namespace backoffice::common
