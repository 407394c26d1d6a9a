/*
 * Tests the member-card model through its public calls, with no view. CardNumberFromInput is
 * checked on typed and swiped texts. The mode-1 cases run once per store, SQLite and, when
 * QV_TEST_PG is set, PostgreSQL, against a TestSite holding the cards used. Mode-2 and script
 * tests need no database, so their forms get an empty CallerDatabase. Each case types with
 * edtCardChange, presses btnOkClick and compares reply() and message().
 */
#include "backoffice/companions/input_card_form.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "backoffice/companions/companion_test_site.h"

namespace backoffice::companions {
namespace {

TEST(CardNumberFromInputTest, TakesTheNumberOfATypedOrSwipedCard) {
  struct Case {
    const char* input;
    const char* want;
  };
  const Case cases[] = {
      {"800001", "800001"},
      {"  800001 ", "800001"},
      {";800001=4912?", "800001"},           // track 2 of a swipe
      {";800001?", "800001"},                // track 2 without a separator
      {"%B800001^ZHAO/HY^4912?", "800001"},  // track 1
      {";800001", ";800001"},                // no end sentinel: as typed
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(CardNumberFromInput(c.input), c.want);
  }
}

class InputCardFormTest : public testing::TestWithParam<SiteStore> {
 protected:
  void SetUp() override {
    // The PostgreSQL instance is skipped rather than failed when no server is configured.
    if (GetParam() == SiteStore::kPostgresql &&
        !TestSite::PostgresqlAvailable()) {
      GTEST_SKIP() << "QV_TEST_PG is not set";
    }
    // gtest builds a new fixture per test, so the ifLost update of one test never reaches another.
    site_ = std::make_unique<TestSite>(GetParam());
  }
  std::unique_ptr<InputCardForm> NewForm(const char* params) const {
    auto form = std::make_unique<InputCardForm>(
        CallerDatabase{"", "", "", site_->connection_string()});
    form->FormCreate(params);
    return form;
  }
  std::unique_ptr<TestSite> site_;
};

TEST_P(InputCardFormTest, AMemberCardMustBeKnownAndNotLost) {
  struct Case {
    const char* why;
    const char* typed;
    const char* reply;  // "" while the dialog stays open
    const char* message;
  };
  const Case cases[] = {
      {"a member card", "800001", "0;800001;G0001;1;赵会员;", ""},
      {"swiped", ";800001=4912?", "0;800001;G0001;1;赵会员;", ""},
      {"a guest-credit card has no member prices", "900001",
       "0;900001;G0003;0;王老板;", ""},
      {"reported lost", "800002", "", "卡 800002 已挂失,不能继续使用."},
      {"unknown", "123456", "", "卡号 123456 不存在."},
      {"nothing typed", "  ", "", "请输入会员卡号."},
      {"a separator cannot pass", "80;0001", "", "卡号 80,0001 不正确."},
      {"too long for a card number", "123456789012345678901", "",
       "卡号 123456789012345678901 不正确."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    // A new form per case, so a message left by one case cannot reach the next.
    auto form = NewForm("1;1;");
    form->edtCardChange(c.typed);
    form->btnOkClick();
    // reply() stays "" while the dialog is open, so the refused cases are told apart by message()
    // alone.
    EXPECT_EQ(form->reply(), c.reply);
    EXPECT_EQ(form->message(), c.message);
  }
}

// Card 800001 is accepted in the test above and so has no lost-card record; the refusal here can
// come only from the ifLost flag.
TEST_P(InputCardFormTest, ALostCardByTheFlagIsRefusedToo) {
  site_->Open().Execute("UPDATE H_B_Card SET ifLost=1 WHERE Card_ID=?",
                        {"800001"});
  auto form = NewForm("1;1;");
  form->edtCardChange("800001");
  form->btnOkClick();
  // A refusal leaves the dialog open; only the cancel writes the reason into the reply as
  // "1;reason;".
  EXPECT_FALSE(form->closed());
  form->btnCancelClick();
  EXPECT_EQ(form->reply(), "1;卡 800001 已挂失,不能继续使用.;");
}

INSTANTIATE_TEST_SUITE_P(Stores, InputCardFormTest,
                         testing::Values(SiteStore::kSqlite,
                                         SiteStore::kPostgresql));

TEST(InputCardCodeTest, AMemberCodeIsPrefilledWithTheBillsCard) {
  // Mode 2 never opens a connection, so an empty CallerDatabase is enough.
  InputCardForm form({});  // the code needs no database
  // Field 2 prefills the code, so OK with nothing typed answers "M0000123".
  form.FormCreate("1;2;M0000123;");
  EXPECT_EQ(form.state().card_text, "M0000123");
  form.btnOkClick();
  EXPECT_EQ(form.reply(), "0;M0000123;");
}

TEST(InputCardCodeTest, AMemberCodeIsOneFieldOfAtMostSixtyFourCharacters) {
  struct Case {
    std::string typed;
    std::string reply;  // "" while the dialog stays open
    const char* message;
  };
  const std::string code30 = "123456789012345678901234567890";
  const Case cases[] = {
      {code30, "0;" + code30 + ";", ""},  // the caller cuts a 30-digit code
      {" 6200 ", "0;6200;", ""},
      {"", "", "请输入会员号."},
      {"12;34", "", "会员号不正确."},
      {std::string(64, '9'), "0;" + std::string(64, '9') + ";", ""},
      {std::string(65, '9'), "", "会员号不正确."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    InputCardForm form({});
    // An empty field 2 leaves the prefill empty before each case types.
    form.FormCreate("1;2;;");
    form.edtCardChange(c.typed);
    form.btnOkClick();
    EXPECT_EQ(form.reply(), c.reply);
    EXPECT_EQ(form.message(), c.message);
  }
}

TEST(InputCardCodeTest, TheScriptTypesTheCodeAndAnUnknownModeOnlyCancels) {
  InputCardForm scripted({});
  scripted.FormCreate("1;2;;");
  scripted.AnswerFromScript(ScriptAnswers({{"Card", "6200"}}));
  EXPECT_EQ(scripted.reply(), "0;6200;");

  InputCardForm unknown({});
  // Mode 3 is refused by FormCreate, so the script's OK is ignored and only its cancel replies,
  // carrying the refusal reason.
  unknown.FormCreate("1;3;");
  EXPECT_FALSE(unknown.state().can_ok);
  unknown.AnswerFromScript(ScriptAnswers({{"Card", "6200"}}));
  EXPECT_EQ(unknown.reply(), "1;会员卡请求不正确.;");
}

}  // namespace
}  // namespace backoffice::companions
