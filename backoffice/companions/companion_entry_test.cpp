/*
 * Tests RunCompanion and AnswerCallDllOperate with EchoForm, which accepts a chosen value plus the
 * call's params, cashier and server joined by "|". The cases check which road answers, the look
 * the screen sees, script refusals, exception text, and the export body's handling of null texts.
 */
#include "backoffice/companions/companion_entry.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <stdexcept>
#include <string>

#include "backoffice/companions/companion_test_site.h"
#include "platform/lib/c_export.h"

namespace backoffice::companions {
namespace {

// A form that consents with the value its script or its screen gives.
class EchoForm final : public CompanionForm {
 public:
  explicit EchoForm(std::string params) : params_(std::move(params)) {}
  // The reply is "0;" + value + ";" + params_ + ";", and ReplyField turns the ";" in params "1;2;"
  // into ",", giving "0;A001;1,2,|0001|POS1;".
  void Choose(const std::string& value) { Accept({value, params_}); }
  void AnswerFromScript(const ScriptSection& script) override {
    if (const auto value = script.Value("Value")) Choose(*value);
    // Cancels after any choice, so without a Value key it replies "1;cancelled;" and after a
    // choice the accepted reply stays.
    btnCancelClick();
  }

 private:
  std::string params_;
};

FormFactory MakeEcho() {
  return [](const CompanionCall& call) {
    return std::make_unique<EchoForm>(call.params + "|" + call.cashier_id +
                                      "|" + call.database.server);
  };
}

class RunCompanionTest : public testing::Test {
 protected:
  // Unsetting the variable before and after each test keeps the surrounding environment, or an
  // earlier test's script, from answering instead of the screen.
  void SetUp() override { ::unsetenv(kScriptVariable); }
  void TearDown() override { ::unsetenv(kScriptVariable); }
  CompanionCall Call() const {
    CompanionCall call;
    call.params = "1;2;";
    call.cashier_id = "0001";
    call.database.server = "POS1";
    return call;
  }
  TestSite site_;
};

TEST_F(RunCompanionTest, WithoutScriptOrScreenCancelsAtOnce) {
  bool shown = false;
  const ScreenRoad no_screen{[] { return false; },
                             [&](CompanionForm&) { shown = true; }};
  EXPECT_EQ(RunCompanion("qvEcho", Call(), MakeEcho(), no_screen),
            "1;cancelled;");
  EXPECT_FALSE(shown);
  // An empty road, as from a build without views, also cancels.
  EXPECT_EQ(RunCompanion("qvEcho", Call(), MakeEcho(), ScreenRoad{}),
            "1;cancelled;");
}

TEST_F(RunCompanionTest, AScreenShowsTheFormAndAWindowLeftOpenCancels) {
  const ScreenRoad choosing{
      [] { return true; },
      [](CompanionForm& form) { static_cast<EchoForm&>(form).Choose("A001"); }};
  EXPECT_EQ(RunCompanion("qvEcho", Call(), MakeEcho(), choosing),
            "0;A001;1,2,|0001|POS1;");
  // A screen that returns without a choice leaves the form open, and RunCompanion then cancels it.
  const ScreenRoad closed_box{[] { return true; }, [](CompanionForm&) {}};
  EXPECT_EQ(RunCompanion("qvEcho", Call(), MakeEcho(), closed_box),
            "1;cancelled;");
}

TEST_F(RunCompanionTest, TheScreenGetsTheCallsModeSkinAndWindow) {
  struct Case {
    const char* params;
    int mode;
    bool touch;
  };
  // The call mode is field 0 of params; "x" and an empty request read as 0, and among these cases
  // touch holds only for mode 1.
  const Case cases[] = {{"1;2;", 1, true},
                        {"2;2;", 2, false},
                        {"x;2;", 0, false},
                        {"", 0, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.params);
    CompanionCall call = Call();
    call.params = c.params;
    call.skin_index = 3;
    call.app_handle = 4711;
    CompanionLook seen;
    const ScreenRoad looking{[] { return true; },
                             [&](CompanionForm& form) { seen = form.look(); }};
    RunCompanion("qvEcho", call, MakeEcho(), looking);
    EXPECT_EQ(seen.call_mode, c.mode);
    EXPECT_EQ(seen.touch(), c.touch);
    EXPECT_EQ(seen.skin_index, 3);
    EXPECT_EQ(seen.host_window, 4711);
  }
}

TEST_F(RunCompanionTest, AScriptAnswersInsteadOfTheScreen) {
  const auto file = site_.WriteFile("script.ini", "[qvEcho]\nValue=B001\n");
  ::setenv(kScriptVariable, file.c_str(), 1);
  bool shown = false;
  const ScreenRoad screen{[] { return true; },
                          [&](CompanionForm&) { shown = true; }};
  EXPECT_EQ(RunCompanion("qvEcho", Call(), MakeEcho(), screen),
            "0;B001;1,2,|0001|POS1;");
  EXPECT_FALSE(shown);
  // No section for this companion: cancelled.
  EXPECT_EQ(RunCompanion("qvOther", Call(), MakeEcho(), screen),
            "1;cancelled;");
  // A script others may change is refused, and the dialog with it.
  ASSERT_EQ(::chmod(file.c_str(), 0666), 0);
  // After chmod 0666 the script is writable by others; the refusal starts with "1;script file "
  // and the screen is still not shown.
  const std::string refused =
      RunCompanion("qvEcho", Call(), MakeEcho(), screen);
  EXPECT_EQ(refused.rfind("1;script file ", 0), 0u) << refused;
  EXPECT_FALSE(shown);
}

TEST_F(RunCompanionTest, AFailureBecomesARefusalNotAnException) {
  const FormFactory failing =
      [](const CompanionCall&) -> std::unique_ptr<CompanionForm> {
    throw std::runtime_error("no database; here");
  };
  // The ";" in the exception text becomes "," so it cannot split the reply.
  EXPECT_EQ(RunCompanion("qvEcho", Call(), failing, ScreenRoad{}),
            "1;no database, here;");
}

// AnswerCallDllOperate takes plain function pointers, so these wrap the lambda-based factory and
// road.
std::unique_ptr<CompanionForm> MakeEchoForm(const CompanionCall& call) {
  return MakeEcho()(call);
}
ScreenRoad Choosing() {
  return {
      [] { return true; },
      [](CompanionForm& form) { static_cast<EchoForm&>(form).Choose("x"); }};
}

TEST_F(RunCompanionTest,
       TheExportBodyCopiesNullTextsAsEmptyAndMallocsTheReply) {
  char* result = nullptr;
  AnswerCallDllOperate(&result, 0, nullptr, nullptr, nullptr, nullptr, nullptr,
                       nullptr, 0, nullptr, "qvEcho", MakeEchoForm, Choosing);
  // Each null text was copied as "", so params, cashier and server join to "||"; TakeCText takes
  // back the malloc'd reply.
  EXPECT_EQ(platform::lib::TakeCText(result), "0;x;||;");
  // No place for the reply: nothing is written, nothing breaks.
  AnswerCallDllOperate(nullptr, 0, "", "", "", "", "", "", 0, "", "qvEcho",
                       MakeEchoForm, Choosing);
}

}  // namespace
}  // namespace backoffice::companions
