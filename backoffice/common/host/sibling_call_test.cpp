/*
 * Checks the companion-call helpers against a companion library built with the tests, whose folder
 * comes from QV_TEST_QVSQ. It covers reply parsing case by case, a real call, a present library
 * without the entry, a missing library and its message, and how nested CompanionWindow scopes
 * choose the window handle that is sent. The calls in a test share one FakePrompts, so counts of
 * shown prompts add up across them.
 */
#include "backoffice/common/host/sibling_call.h"

#include <gtest/gtest.h>

#include "platform/prompt/prompts_fake.h"
#include "tests/build_tree.h"

namespace backoffice::common {
namespace {

TEST(ParseCompanionReplyTest, CodeAndFields) {
  struct Case {
    const char* reply;
    int code;
    std::vector<std::string> fields;
  };
  // Each case gives the parsed code and fields, and ok() must agree with code 0; so a reply whose
  // first field is not a number, like "x;A;", is never ok even though it has fields.
  const Case cases[] = {
      {"0;", 0, {}},
      {"0;A001;", 0, {"A001"}},
      {"0;;", 0, {""}},  // a table picker that chose nothing
      {"0;800001;G0001;1;赵会员;", 0, {"800001", "G0001", "1", "赵会员"}},
      {"1;no called;", 1, {"no called"}},
      {"0", -1, {}},  // no ";": the first field is empty
      {"", -1, {}},
      {"x;A;", -1, {"A"}},
      {"0;A001", 0, {"A001"}},  // a last field without its ";"
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reply);
    const CompanionReply reply = ParseCompanionReply(c.reply);
    EXPECT_EQ(reply.code, c.code);
    EXPECT_EQ(reply.fields, c.fields);
    EXPECT_EQ(reply.ok(), c.code == 0);
  }
  // Asking past the last field gives an empty text, not an error: "0;A001;" has one field, so
  // index 5 is out of range.
  EXPECT_EQ(ParseCompanionReply("0;A001;").field(5), "");
}

TEST(CallSiblingDllTest, CallsTheCompanionOrSaysItIsMissing) {
  ModuleSettings settings;
  settings.AppDir = std::filesystem::path(QV_TEST_QVSQ).parent_path();
  platform::prompt::FakePrompts prompts;
  // Starts as "stale" so the expectation below shows that the companion's answer replaced it.
  std::string reply = "stale";
  CallSiblingDll(settings, prompts, "qvSq.dll", kCallDllOperate,
                 "1;2;1;24010500001;ZK;折扣;85;", reply);
  EXPECT_EQ(reply, "0;");
  // Present but without the entry: silent, not called.
  CallSiblingDll(settings, prompts, "qvSq.dll", "NoSuchEntry", "1;", reply);
  EXPECT_EQ(reply, "1;no called;");
  EXPECT_TRUE(prompts.shown().empty());
  // Missing: the module message, once.
  CallSiblingDll(settings, prompts, "qvTableList.dll", kCallDllOperate, "1;2;;",
                 reply);
  EXPECT_EQ(reply, "1;no called;");
  // Exactly one prompt here also shows that the missing-entry call before it showed none.
  ASSERT_EQ(prompts.shown().size(), 1u);
  // It names the file looked for, as it is called on this system.
  EXPECT_EQ(prompts.shown()[0].text,
            "系统没有发现指定模块[" +
                (settings.AppDir / "libqvTableList.so").string() + "].");
  EXPECT_EQ(prompts.shown()[0].caption, "提示信息.");
}

TEST(MissingModuleTextTest, NamesTheLibraryFileInTheProgramFolder) {
  struct Case {
    const char* asked;
    const char* shown;
  };
  const Case cases[] = {
      {"qvSq.dll", "系统没有发现指定模块[/opt/qv/libqvSq.so]."},
      {"qvBillPay.dll", "系统没有发现指定模块[/opt/qv/libqvBillPay.so]."},
      {"qvSq", "系统没有发现指定模块[/opt/qv/libqvSq.so]."},  // one way
      {"libqvCollect.so", "系统没有发现指定模块[/opt/qv/libqvCollect.so]."},
      {"../x.dll", "系统没有发现指定模块[../x.dll]."},  // refused: as asked
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.asked);
    EXPECT_EQ(MissingModuleText("/opt/qv", c.asked), c.shown);
  }
}

TEST(CallSiblingDllTest, HandsOnTheCallingDialogsWindowWhileItIsOpen) {
  ModuleSettings settings;
  settings.AppDir = std::filesystem::path(QV_TEST_QVSQ).parent_path();
  settings.AppHandle = 4242;
  platform::prompt::FakePrompts prompts;
  std::string reply;
  // The test companion answers "1;window;" with the handle it was handed, as the expectations
  // show: 4242 outside any scope, the innermost scope's handle inside, and the outer one again
  // once the inner scope ends.
  CallSiblingDll(settings, prompts, "qvSq.dll", kCallDllOperate, "1;window;",
                 reply);
  EXPECT_EQ(reply, "0;4242;");
  {
    const CompanionWindow dialog(77);
    {
      const CompanionWindow inner(88);
      CallSiblingDll(settings, prompts, "qvSq.dll", kCallDllOperate,
                     "1;window;", reply);
      EXPECT_EQ(reply, "0;88;");
    }
    CallSiblingDll(settings, prompts, "qvSq.dll", kCallDllOperate, "1;window;",
                   reply);
    EXPECT_EQ(reply, "0;77;");
  }
  CallSiblingDll(settings, prompts, "qvSq.dll", kCallDllOperate, "1;window;",
                 reply);
  EXPECT_EQ(reply, "0;4242;");
}

}  // namespace
}  // namespace backoffice::common
