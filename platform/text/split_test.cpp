/*
 * Checks in table form when SplitStr keeps empty pieces, and that a UTF-8 piece such as 红烧肉 is cut
 * only at the ASCII commas around it. A second test checks that the overload taking a list appends
 * to what the list already holds.
 */
#include "platform/text/split.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace platform::text {
namespace {

using Pieces = std::vector<std::string>;

TEST(SplitStrTest, EmptyPiecesOnlyWhenAsked) {
  struct Case {
    const char* text;
    bool keep_empty;
    Pieces want;
  };
  // A lone "," with keep_empty gives exactly one empty piece, the leading one; its trailing
  // position adds no second piece.
  const Case cases[] = {
      {"a,,b,", false, {"a", "b"}},
      {"a,,b,", true, {"a", "", "b"}},  // the trailing separator adds nothing
      {",a", true, {"", "a"}},          // a leading separator does
      {",a", false, {"a"}},
      {"a", false, {"a"}},
      {"", true, {}},
      {",", true, {""}},
      {"1,红烧肉,3", false, {"1", "红烧肉", "3"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(SplitStr(c.text, ',', c.keep_empty), c.want);
  }
}

TEST(SplitStrTest, AppendsToWhatTheListHolds) {
  Pieces list = {"x"};
  SplitStr("a;b", ';', list, false);
  EXPECT_EQ(list, (Pieces{"x", "a", "b"}));
}

}  // namespace
}  // namespace platform::text
