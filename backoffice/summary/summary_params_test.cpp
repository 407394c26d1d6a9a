/*
 * Checks that LoadSystemParams keeps only the Selected switches, and that a failure reaches the
 * person once and ends in SilentAbort.
 */
#include "backoffice/summary/summary_params.h"

#include <gtest/gtest.h>

#include "backoffice/common/data/demo_database.h"
#include "backoffice/common/host/message_box.h"
#include "platform/prompt/prompts_fake.h"

namespace backoffice::summary {
namespace {

TEST(SummaryLoadSystemParamsTest, ReadsOnlyTheSwitches) {
  const auto db =
      common::testing::DemoDatabase::Make(platform::db::Backend::kSqlite);
  platform::db::Connection conn = db->Open();
  // Sets Param1 and Waitnum so the zero checks below show this library ignores them.
  conn.Execute(
      "UPDATE H_S_Character SET Selected = 1, Param1 = 1, Waitnum = 20 "
      "WHERE Character_ID = 'SWx13'");
  // A row added at run time must appear among the flags too.
  conn.Execute(
      "INSERT INTO H_S_Character (Character_ID, Selected) VALUES ('SC30', 1)");
  platform::prompt::FakePrompts prompts;
  const common::SystemParams params =
      LoadSystemParams(conn, db->dir(), prompts);
  EXPECT_EQ(params.ZsColor, 15921906);
  EXPECT_EQ(params.id_lengths.DishTypeLen, 2);
  EXPECT_TRUE(params.flags.On("SB02"));
  EXPECT_TRUE(params.flags.On("SC30"));
  EXPECT_TRUE(params.flags.On("SWx13"));
  EXPECT_EQ(params.flags.SWx13Param1(), 0);  // this library reads no numbers
  EXPECT_EQ(params.flags.SWx13Waitnum(), 0);
  EXPECT_TRUE(prompts.shown().empty());

  // Without this table loading fails, so exactly one prompt must be recorded.
  conn.Execute("DROP TABLE H_S_IDNumSet");
  EXPECT_THROW(LoadSystemParams(conn, db->dir(), prompts), common::SilentAbort);
  ASSERT_EQ(prompts.shown().size(), 1u);
  EXPECT_EQ(prompts.shown()[0].caption, "错误信息");
}

}  // namespace
}  // namespace backoffice::summary
