#include "backoffice/common/data/privilege.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "backoffice/common/data/demo_database.h"
#include "platform/money/money_text.h"
#include "platform/prompt/prompts_fake.h"
#include "tests/build_tree.h"

namespace backoffice::common {
namespace {

using platform::money::Money;
using platform::money::ParseMoney;
using platform::prompt::Answer;
using platform::prompt::FakePrompts;

TEST(HasPrivilegeTest, ReadsTheRightColumnOfTheOperatorsRow) {
  const auto db = testing::DemoDatabase::Make(platform::db::Backend::kSqlite);
  platform::db::Connection conn = db->Open();
  // 0002 holds only Pr_A of 0300, 0301 and 0303; rights of 0 or below do
  // not grant, and rows of other operate types do not count.
  conn.Execute(
      "INSERT INTO H_S_Privilege (OperateID, ModuleID, OperateType, Pr_A, "
      "Pr_B, Pr_C) VALUES ('0002', '0331', 1, 0, -1, 2)");
  conn.Execute(
      "INSERT INTO H_S_Privilege (OperateID, ModuleID, OperateType, Pr_A) "
      "VALUES ('0002', 'ZK', 2, 1)");
  struct Case {
    const char* operate_id;
    const char* module_id;
    int index;
    bool want;
  };
  const Case cases[] = {
      {"0001", "0300", 0, true},  // granted
      {"0001", "0305", 9, true},  // the last column, Pr_J
      {"0002", "0300", 0, true},
      {"0002", "0300", 1, false},             // Pr_B of the row is 0
      {"0002", "0304", 0, false},             // no row for the module
      {"0003", "0300", 0, false},             // no such operator
      {"0002", "0331", 0, false},             // 0
      {"0002", "0331", 1, false},             // negative
      {"0002", "0331", 2, true},              // 2 grants as 1 does
      {"0002", "ZK", 0, false},               // only operate type 1 is read
      {"0001' OR '1'='1", "0300", 0, false},  // an id is a value, not SQL
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.operate_id) + " " + c.module_id + " " +
                 std::to_string(c.index));
    EXPECT_EQ(HasPrivilege(conn, c.operate_id, c.module_id, c.index), c.want);
  }
  for (int index : {-1, 10, 26}) {
    SCOPED_TRACE(index);
    EXPECT_THROW(HasPrivilege(conn, "0001", "0300", index), std::out_of_range);
  }
}

TEST(OtherUserAuthRequestTest, FormatsTheQvSqRequest) {
  struct Case {
    int kind;
    int index;
    const char* amount;
    const char* want;
  };
  const Case cases[] = {
      {2, 0, "85", "1;2;1;24010500001;ZK;折扣;85;"},  // 85 % sent as 85
      {4, 0, "0.5", "1;4;1;24010500001;ZK;折扣;0.5;"},
      {1, 9, "128.30", "1;1;10;24010500001;ZK;折扣;128.3;"},  // Pr_J is 10
  };
  for (const Case& c : cases) {
    EXPECT_EQ(OtherUserAuthRequest(1, c.kind, c.index, "24010500001", "ZK",
                                   "折扣", *ParseMoney(c.amount)),
              c.want);
  }
  EXPECT_THROW(OtherUserAuthRequest(1, 2, 10, "B", "ZK", "折扣", Money()),
               std::out_of_range);
}

class AskOtherUserAuthTest : public ::testing::Test {
 protected:
  AskOtherUserAuthTest() {
    settings_.AppDir = std::filesystem::path(QV_TEST_QVSQ).parent_path();
    settings_.CallMode = 1;
  }
  bool Ask(std::string_view bill_id, const char* amount) {
    return AskOtherUserAuth(settings_, prompts_, 2, 0, bill_id, "ZK", "折扣",
                            *ParseMoney(amount));
  }
  ModuleSettings settings_;
  FakePrompts prompts_;
};

TEST_F(AskOtherUserAuthTest, AnotherUserAuthorisesAfterYes) {
  prompts_.QueueAnswer(Answer::kYes);
  EXPECT_TRUE(Ask("24010500001", "85"));
  ASSERT_EQ(prompts_.shown().size(), 1u);
  EXPECT_EQ(prompts_.shown()[0].text,
            "您没有权限进行此操作,是否通过其他用户进行此操作?");
  EXPECT_EQ(prompts_.shown()[0].caption, "提示信息.");
}

TEST_F(AskOtherUserAuthTest, RefusalsAnswerFalse) {
  // No: qvSq is not asked (it would grant this request).
  prompts_.QueueAnswer(Answer::kNo);
  EXPECT_FALSE(Ask("24010500001", "85"));
  // qvSq refuses another amount.
  prompts_.QueueAnswer(Answer::kYes);
  EXPECT_FALSE(Ask("24010500001", "80"));
  // A field with ";" would shift the fields qvSq reads.
  prompts_.QueueAnswer(Answer::kYes);
  EXPECT_FALSE(Ask("24010500001;ZK", "85"));
  EXPECT_TRUE(prompts_.infos().empty());
}

TEST_F(AskOtherUserAuthTest, MissingQvSqShowsTheModuleMessage) {
  const auto db = testing::DemoDatabase::Make(platform::db::Backend::kSqlite,
                                              /*seed=*/false);
  settings_.AppDir = db->dir();  // a folder without qvSq
  prompts_.QueueAnswer(Answer::kYes);
  EXPECT_FALSE(Ask("24010500001", "85"));
  ASSERT_EQ(prompts_.infos().size(), 1u);
  EXPECT_EQ(
      prompts_.infos()[0],
      "系统没有发现指定模块[" + (db->dir() / "libqvSq.so").string() + "].");
}

}  // namespace
}  // namespace backoffice::common
