#include "backoffice/common/host/name_value_list.h"

#include <gtest/gtest.h>

namespace backoffice::common {
namespace {

TEST(NameValueListTest, FindsNamesWithoutRegardToCaseFirstLineWins) {
  const NameValueList list({"Type=ali", "type=wx", "empty=", "bare", "a=b=c"});
  EXPECT_EQ(list.Value("TYPE"), "ali");
  EXPECT_EQ(list.Value("empty"), "");
  EXPECT_EQ(list.Value("bare"), "");
  EXPECT_EQ(list.Value("a"), "b=c");  // the value runs past a second "="
  EXPECT_EQ(list.Value("missing"), "");
  EXPECT_EQ(list.IndexOfName("Bare"), 3u);
  EXPECT_EQ(list.IndexOfName("ty"), std::nullopt);  // a prefix is no match
}

TEST(NameValueListTest, SetValueReplacesAppendsOrRemoves) {
  NameValueList list({"amt=1", "TABLE=12", "amt=2"});
  list.SetValue("table", "0000");  // replaced in place, new spelling
  list.SetValue("nonce", "7");     // appended
  list.SetValue("amt", "");        // removes the first "amt" only
  list.SetValue("none", "");       // nothing to remove
  EXPECT_EQ(list.lines(),
            (std::vector<std::string>{"table=0000", "amt=2", "nonce=7"}));
}

}  // namespace
}  // namespace backoffice::common
