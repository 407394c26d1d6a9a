/*
 * Tests how RequestFields splits requests and reads numbers, and how replies clean their fields.
 */
#include "backoffice/companions/companion_fields.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace backoffice::companions {
namespace {

TEST(RequestFieldsTest, TakesOnlyFieldsClosedBySemicolons) {
  struct Case {
    const char* request;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {"1;2;", {"1", "2"}},
      {"1;2;;", {"1", "2", ""}},  // the table picker's empty third field
      {"1;2;800001;", {"1", "2", "800001"}},
      {"1;2", {"1"}},  // a value without its ";" is absent
      {"", {}},
      {"no separator", {}},
      {";;", {"", ""}},
      {"1;3;0;24010100001;ZK;折扣;85;",
       {"1", "3", "0", "24010100001", "ZK", "折扣", "85"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request);
    const RequestFields fields(c.request);
    // The size is checked first so the loop never reads past the fields, and Text one past the
    // last must give "".
    ASSERT_EQ(fields.size(), c.want.size());
    for (std::size_t i = 0; i < c.want.size(); ++i) {
      EXPECT_EQ(fields.Text(i), c.want[i]);
    }
    EXPECT_EQ(fields.Text(c.want.size()), "");  // beyond the last
  }
}

TEST(RequestFieldsTest, ReadsNumbersWithAFallback) {
  // Field 0 has blanks around 2, field 1 is not a number, field 2 is empty, and index 4 is past
  // the four fields.
  const RequestFields fields(" 2 ;x;;-3;");
  EXPECT_EQ(fields.Number(0, -1), 2);
  EXPECT_EQ(fields.Number(1, -1), -1);  // not a number
  EXPECT_EQ(fields.Number(2, -1), -1);  // empty
  EXPECT_EQ(fields.Number(3, -1), -3);
  EXPECT_EQ(fields.Number(4, 7), 7);  // missing
}

TEST(ReplyTextTest, AValueCanNeverAddOrSplitAField) {
  EXPECT_EQ(AcceptedReply({"A001"}), "0;A001;");
  EXPECT_EQ(AcceptedReply({"800001", "G0001", "1", "赵会员"}),
            "0;800001;G0001;1;赵会员;");
  // The ";" becomes "," and the newline a blank, so two values stay two fields.
  EXPECT_EQ(AcceptedReply({"a;b", "c\nd"}), "0;a,b;c d;");
  EXPECT_EQ(AcceptedReply({""}), "0;;");
  EXPECT_EQ(RefusedReply(), "1;cancelled;");
  EXPECT_EQ(RefusedReply("工号或者密码错误."), "1;工号或者密码错误.;");
  // A reason with ";" inside still yields exactly one reason field.
  EXPECT_EQ(RefusedReply("x;0;"), "1;x,0,;");
}

}  // namespace
}  // namespace backoffice::companions
