/*
 * Checks that Utf8Prefix counts characters, not bytes, with Chinese text of three bytes per
 * character; a count of 0 or past the end is also checked.
 */
#include "platform/text/utf8_prefix.h"

#include <gtest/gtest.h>

namespace platform::text {
namespace {

TEST(Utf8PrefixTest, CutsWholeCharacters) {
  struct Case {
    std::string_view text;
    std::size_t chars;
    std::string_view want;
  };
  const Case cases[] = {
      {"012,T1", 3, "012"}, {"点菜机x", 3, "点菜机"},
      {"a点b", 2, "a点"},   {"ab", 5, "ab"},
      {"点", 0, ""},        {"", 3, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Utf8Prefix(c.text, c.chars), c.want) << c.text;
  }
}

}  // namespace
}  // namespace platform::text
