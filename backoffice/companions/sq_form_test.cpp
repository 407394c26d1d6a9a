/*
 * Exercises SqForm, the model of the other-user authorisation dialog, through the calls its view
 * makes: FormCreate with a request, then edtEmpIDChange, edtPasswordChange, btnOkClick,
 * btnCancelClick or AnswerFromScript. The parameterised suite builds a TestSite per test, on
 * SQLite and, when configured, on PostgreSQL, so the lookups of rights and limits are checked on
 * both stores. The plain TEST cases use no site, because either the request is refused before any
 * database work or the database cannot be opened. Each case reads the outcome back through reply,
 * closed, accepted, message and state.
 */
#include "backoffice/companions/sq_form.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "backoffice/companions/companion_test_site.h"

namespace backoffice::companions {
namespace {

// A line-discount request (kind 2) asking for right column 1 at rate 85, which most cases reuse;
// the fields are mode, kind, column, bill, module, operation text and amount, each ended by ';'.
constexpr char kDiscount[] = "1;2;1;24010100001;ZK;折扣;85;";

// Every case on the demo restaurant, on SQLite and on PostgreSQL.
class SqFormTest : public testing::TestWithParam<SiteStore> {
 protected:
  // PostgreSQL cases are skipped rather than failed when the environment provides no server, so
  // the suite still passes where only SQLite exists.
  void SetUp() override {
    if (GetParam() == SiteStore::kPostgresql &&
        !TestSite::PostgresqlAvailable()) {
      GTEST_SKIP() << "QV_TEST_PG is not set";
    }
    site_ = std::make_unique<TestSite>(GetParam());
  }
  // Only the connection string of CallerDatabase is filled; the operator defaults to 0001.
  // FormCreate runs here so the form is ready for input, as a view expects.
  std::unique_ptr<SqForm> NewForm(const std::string& params,
                                  const std::string& cashier = "0001") const {
    auto form = std::make_unique<SqForm>(
        CallerDatabase{"", "", "", site_->connection_string()}, cashier);
    form->FormCreate(params);
    return form;
  }
  std::unique_ptr<TestSite> site_;
};

// The expected message shows which check refused: empty inputs, then credentials, then
// self-authorisation, then the right for the module in the asked column. An empty employee number
// is reported even though the password is empty too.
TEST_P(SqFormTest, ConsentsOnlyToTheRightPasswordAndTheRightAskedFor) {
  struct Case {
    const char* why;
    const char* params;
    const char* cashier;
    const char* emp;
    const char* password;
    const char* reply;    // "" while the dialog stays open
    const char* message;  // the status line then
  };
  const Case cases[] = {
      {"the manager authorises a discount", kDiscount, "0001", "9999", "8888",
       "0;9999;店长;", ""},
      {"blanks around the typed number", kDiscount, "0001", " 9999 ", "8888",
       "0;9999;店长;", ""},
      {"wrong password", kDiscount, "0001", "9999", "888", "",
       "工号或者密码错误."},
      {"another employee's password", kDiscount, "0001", "9999", "5678", "",
       "工号或者密码错误."},
      {"unknown employee", kDiscount, "0001", "8888", "8888", "",
       "工号或者密码错误."},
      {"right value 0", kDiscount, "0001", "0002", "5678", "",
       "工号 0002 没有 折扣 权限."},
      {"negative right", "1;3;1;24010100001;QDZK;全单折扣;80;", "0001", "0002",
       "5678", "", "工号 0002 没有 全单折扣 权限."},
      {"no row for the module", "1;1;1;24010100001;0331;招待跑单;120.5;",
       "0001", "0002", "5678", "", "工号 0002 没有 招待跑单 权限."},
      {"a right of another OperateType only", kDiscount, "9999", "0001", "1234",
       "", "工号 0001 没有 折扣 权限."},
      {"the column asked for: Pr_B is 0", "1;2;2;24010100001;ZK;折扣;85;",
       "0001", "9999", "8888", "", "工号 9999 没有 折扣 权限."},
      {"the column asked for: Pr_J is 2", "1;2;10;24010100001;ZK;折扣;85;",
       "0001", "9999", "8888", "0;9999;店长;", ""},
      {"an employee without a password", kDiscount, "0001", "0003", "x", "",
       "工号或者密码错误."},
      {"the operator cannot authorise himself", kDiscount, "9999", "9999",
       "8888", "", "请由其他用户授权."},
      {"nothing typed", kDiscount, "0001", "", "", "", "请输入工号."},
      {"no password typed", kDiscount, "0001", "9999", "", "", "请输入密码."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    auto form = NewForm(c.params, c.cashier);
    form->edtEmpIDChange(c.emp);
    form->edtPasswordChange(c.password);
    form->btnOkClick();
    EXPECT_EQ(form->reply(), c.reply);
    // A consent closes the dialog with its reply at once; a refusal leaves it open, the reply
    // empty and the reason in the status line.
    EXPECT_EQ(form->closed(), *c.reply != '\0');
    EXPECT_EQ(form->message(), c.message);
  }
}

// Each case types the employee number as the password as well, so employees 0005 to 0007 pass the
// credential check and only their limits decide.
TEST_P(SqFormTest, TheAuthorisingUsersOwnLimitsBoundTheRequest) {
  // 0005: line discounts down to 80 %, whole-bill ones down to 90 %, up to
  // 20.00 of underpayment; 0006 has no limits row; 0007 a row of zeros.
  struct Case {
    const char* why;
    const char* params;
    const char* emp;
    const char* message;  // "" when the dialog consents
  };
  const Case cases[] = {
      {"rate above the lowest", "1;2;1;B1;ZK;折扣;85;", "0005", ""},
      {"rate at the lowest", "1;2;1;B1;ZK;折扣;80;", "0005", ""},
      {"rate below the lowest", "1;2;1;B1;ZK;折扣;79.5;", "0005",
       "工号 0005 最低只能授权 80% 的折扣."},
      {"whole bill at its own lowest", "1;3;1;B1;QDZK;全单折扣;90;", "0005",
       ""},
      {"whole bill below its own lowest", "1;3;1;B1;QDZK;全单折扣;85;", "0005",
       "工号 0005 最低只能授权 90% 的全单折扣."},
      {"the summary's whole-bill discount", "1;2;1;B1;QDZK;全单折扣;85;",
       "0005", "工号 0005 最低只能授权 90% 的全单折扣."},
      {"no limits row: any rate", "1;2;1;B1;ZK;折扣;10;", "0006", ""},
      {"no limits row: any favour", "1;4;1;B1;YHSQ;优惠金额;5000;", "0006", ""},
      {"favour within the most", "1;4;1;B1;YHSQ;优惠金额;20;", "0005", ""},
      {"favour above the most", "1;4;1;B1;YHSQ;优惠金额;20.01;", "0005",
       "工号 0005 最多只能授权 20 的优惠金额."},
      {"favour limit 0 is none", "1;4;1;B1;YHSQ;优惠金额;5000;", "0007", ""},
      {"rate limit 0 is none", "1;3;1;B1;QDZK;全单折扣;1;", "0007", ""},
      {"a free meal has no limit", "1;1;1;B1;0331;招待跑单;5000;", "0005", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    auto form = NewForm(c.params);
    form->edtEmpIDChange(c.emp);
    form->edtPasswordChange(c.emp);
    form->btnOkClick();
    EXPECT_EQ(form->message(), c.message);
    // A limit refusal costs an attempt like a wrong password, leaving kMaxAttempts - 1.
    EXPECT_EQ(form->accepted(), *c.message == '\0');
    if (*c.message != '\0') {
      EXPECT_EQ(form->state().attempts_left, SqForm::kMaxAttempts - 1);
    }
  }
}

// Each refused check lowers attempts_left by one and clears the password. After the last one the
// dialog closes with the refusal as its reply, and later input cannot change that reply.
TEST_P(SqFormTest, ThreeRefusedChecksEndTheDialogRefused) {
  auto form = NewForm(kDiscount);
  form->edtEmpIDChange("9999");
  for (int attempt = 1; attempt <= SqForm::kMaxAttempts; ++attempt) {
    SCOPED_TRACE(attempt);
    EXPECT_FALSE(form->closed());
    form->edtPasswordChange("0000");
    form->btnOkClick();
    // With three attempts: 2 remain after the first check, 1 after the second, 0 after the third,
    // and the dialog closes.
    EXPECT_EQ(form->state().attempts_left, SqForm::kMaxAttempts - attempt);
    EXPECT_TRUE(form->state().password_empty);  // not kept after a check
  }
  EXPECT_TRUE(form->closed());
  EXPECT_EQ(form->reply(), "1;工号或者密码错误.;");
  // The right password comes too late.
  form->edtPasswordChange("8888");
  form->btnOkClick();
  EXPECT_EQ(form->reply(), "1;工号或者密码错误.;");
}

// A refusal does not end the dialog: retyping the right password and pressing OK again still
// consents. A cancel after a refusal replies with that refusal's message instead of "cancelled".
TEST_P(SqFormTest, ARefusalCanBeMendedOrCancelled) {
  auto mended = NewForm(kDiscount);
  mended->edtEmpIDChange("9999");
  mended->edtPasswordChange("1111");
  mended->btnOkClick();
  mended->edtPasswordChange("8888");
  mended->btnOkClick();
  EXPECT_EQ(mended->reply(), "0;9999;店长;");

  auto cancelled = NewForm(kDiscount);
  cancelled->btnCancelClick();
  EXPECT_EQ(cancelled->reply(), "1;cancelled;");

  auto after_refusal = NewForm(kDiscount);
  after_refusal->edtEmpIDChange("0002");
  after_refusal->edtPasswordChange("5678");
  after_refusal->btnOkClick();
  after_refusal->btnCancelClick();
  EXPECT_EQ(after_refusal->reply(), "1;工号 0002 没有 折扣 权限.;");
}

// The script's Employee and Password answers go through the same checks, and the dialog always
// ends with a reply. A refusal becomes the reply at once, while a Cancel key or an empty script
// cancels even when the credentials would consent.
TEST_P(SqFormTest, TheScriptedPersonTypesAndIsCheckedAlike) {
  struct Case {
    ScriptSection script;
    const char* reply;
  };
  const Case cases[] = {
      {ScriptAnswers({{"Employee", "9999"}, {"Password", "8888"}}),
       "0;9999;店长;"},
      {ScriptAnswers({{"Employee", "9999"}, {"Password", "1"}}),
       "1;工号或者密码错误.;"},
      {ScriptAnswers({{"Employee", "0002"}, {"Password", "5678"}}),
       "1;工号 0002 没有 折扣 权限.;"},
      {ScriptAnswers(
           {{"Employee", "9999"}, {"Password", "8888"}, {"Cancel", "1"}}),
       "1;cancelled;"},
      {ScriptAnswers({}), "1;cancelled;"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reply);
    auto form = NewForm(kDiscount);
    form->AnswerFromScript(c.script);
    EXPECT_EQ(form->reply(), c.reply);
  }
}

// Every TEST_P above runs once per store.
INSTANTIATE_TEST_SUITE_P(Stores, SqFormTest,
                         testing::Values(SiteStore::kSqlite,
                                         SiteStore::kPostgresql));

// A malformed request leaves can_ok false and the request error in the status line. OK then does
// nothing even with valid credentials; only cancel closes, carrying that error in the reply. A
// database failure would have shown a different message.
TEST(SqFormRequestTest, AnUnreadableRequestCanOnlyBeCancelled) {
  const char* requests[] = {
      "1;2;0;24010100001;ZK;折扣;85;",        // column below 1
      "1;2;11;24010100001;ZK;折扣;85;",       // column above 10
      "1;2;x;24010100001;ZK;折扣;85;",        // column not a number
      "1;2;1;24010100001;;折扣;85;",          // no module
      "1;2;1;24010100001;ZK;折扣;85",         // the amount without its ";"
      "1;2;1;24010100001;ZK;折扣;abc;",       // a rate that is no number
      "1;4;1;24010100001;YHSQ;优惠金额;-5;",  // a negative underpayment
      "",
  };
  for (const char* request : requests) {
    SCOPED_TRACE(request);
    // The database is never reached.
    SqForm form({"", "", "", "Provider=SQLite;Data Source=/nonexistent/x.db"},
                "0001");
    form.FormCreate(request);
    EXPECT_FALSE(form.state().can_ok);
    EXPECT_EQ(form.message(), "授权请求不正确.");
    form.edtEmpIDChange("9999");
    form.edtPasswordChange("8888");
    form.btnOkClick();
    EXPECT_FALSE(form.closed());
    form.btnCancelClick();
    EXPECT_EQ(form.reply(), "1;授权请求不正确.;");
  }
}

// The request is parsed without any database. Kinds 2 and 3 show the amount as a rate with a '%'
// appended ("85" shows "85%"), kinds 1 and 4 as a money amount with its own label.
TEST(SqFormRequestTest, ShowsTheOperationWithItsAmountOrRate) {
  struct Case {
    const char* request;
    const char* label;
    const char* amount;
  };
  const Case cases[] = {
      {"1;1;1;24010100001;0331;招待跑单;120.5;", "金额：", "120.5"},
      {"1;2;1;24010100001;ZK;折扣;85;", "折扣率：", "85%"},
      {"1;3;1;24010100001;QDZK;全单折扣;80;", "折扣率：", "80%"},
      {"1;4;1;24010100001;YHSQ;优惠金额;0.5;", "金额：", "0.5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request);
    SqForm form({}, "0001");
    form.FormCreate(c.request);
    EXPECT_TRUE(form.state().can_ok);
    EXPECT_EQ(form.state().bill_id, "24010100001");
    EXPECT_EQ(form.state().amount_label, c.label);
    EXPECT_EQ(form.state().amount_text, c.amount);
  }
}

// When the database cannot be opened, the message starts with the check-failure prefix and never
// contains the typed password. No attempt is used up, yet the password is cleared as after any
// check.
TEST(SqFormDatabaseTest,
     AnUnreachableDatabaseCountsNoAttemptAndHidesThePassword) {
  SqForm form({"sa", "dbsecret", "PXCY",
               "Provider=SQLite;Data Source=/nonexistent/dir/x.db"},
              "0001");
  form.FormCreate(kDiscount);
  form.edtEmpIDChange("9999");
  form.edtPasswordChange("8888");
  form.btnOkClick();
  EXPECT_FALSE(form.closed());
  EXPECT_EQ(form.message().rfind("授权检查失败,", 0), 0u) << form.message();
  EXPECT_EQ(form.message().find("8888"), std::string::npos);
  EXPECT_EQ(form.state().attempts_left, SqForm::kMaxAttempts);
  EXPECT_TRUE(form.state().password_empty);
}

}  // namespace
}  // namespace backoffice::companions
