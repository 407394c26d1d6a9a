/*
 * Drives TFrm_wshPsd with no screen. Each test sets the public fields a caller would, runs
 * FormShow, feeds input and checks the result and the messages. The last test replaces dc78 with a
 * lambda that records each request as one line and answers by the current value of answer. That
 * lets success, refusal and a thrown failure each be seen in turn.
 */
#include "backoffice/checkout/member_code_form.h"

#include <gtest/gtest.h>

#include "platform/core/error.h"

namespace backoffice::checkout {
namespace {

TEST(MemberCodeDialogTest, AmountsMustBeAboveZeroCodesOnlyGiven) {
  struct Case {
    int show_kind;
    const char* typed;
    bool ok;
    const char* message;
  };
  // The empty cases expect the grpbx1 text, because FormShow copies it as the empty-input prompt.
  // Kind 0 skips the money check, so "0" is accepted as a code.
  const Case cases[] = {
      {3, "12.5", true, ""},
      {3, "0", false, "错误的金额,请重新录入."},
      {3, "1..2", false, "错误的金额,请重新录入."},
      {3, "", false, "请输入菜品券金额."},
      {0, "0", true, ""},
      {0, "", false, "请输入菜品券金额."},
  };
  for (const Case& c : cases) {
    // Names the failing case by its typed text and kind.
    SCOPED_TRACE(std::string(c.typed) + " kind " + std::to_string(c.show_kind));
    TFrm_wshPsd dialog;
    dialog.grpbx1 = "请输入菜品券金额.";
    dialog.FShowKind = c.show_kind;
    dialog.FormShow(false);
    dialog.edtInputChange(c.typed);
    dialog.btnOkClick();
    EXPECT_EQ(dialog.ok(), c.ok);
    EXPECT_EQ(dialog.lbInfos(), c.message);
  }
}

TEST(MemberCodeDialogTest, KeypadTypesLikeTheKeyboard) {
  TFrm_wshPsd code;
  code.FormShow(/*SP23=*/true);
  EXPECT_TRUE(code.masked());
  EXPECT_FALSE(code.dot_enabled());
  // Traced: 49 and 50 give "12"; 190 is ignored with amount entry off; 51 gives "123"; 8 drops the
  // 3; 52 gives "124".
  for (int tag : {49, 50, 190, 51, 8, 52}) code.spdbtnOneClick(tag);
  EXPECT_EQ(code.edtInput(), "124");  // the period key is off for codes
  // A letter is not a key the form takes.
  EXPECT_FALSE(code.edtInputKeyPress('a'));
  code.spdbtnOneClick(13);
  EXPECT_TRUE(code.ok());
  EXPECT_EQ(code.edtInput(), "124");  // the plain text, whatever is shown

  TFrm_wshPsd amount;
  amount.FShowKind = 3;
  amount.FormShow(false);
  // With FShowKind 3, FormShow turned amount entry on, so the period key types.
  for (int tag : {49, 190, 53}) amount.spdbtnOneClick(tag);
  EXPECT_EQ(amount.edtInput(), "1.5");
  TFrm_wshPsd cancelled;
  // Esc needs no FormShow: it only sets the result.
  cancelled.edtInputKeyPress(27);
  EXPECT_EQ(cancelled.modal_result(), TFrm_wshPsd::kCancel);
}

TEST(MemberCodeDialogTest, AsksThePlatformToSendTheCode) {
  TFrm_wshPsd dialog = TFrm_wshPsd::CreateVerify(
      1, platform::money::Money::FromUnits(1234500), "6001", 1);
  EXPECT_TRUE(dialog.btnVericode_visible());
  std::vector<std::string> sent;
  int answer = 0;
  dialog.dc78 = [&](std::string_view name, common::NameValueList params) {
    std::string line(name);
    for (const std::string& param : params.lines()) line += " " + param;
    sent.push_back(line);
    if (answer == 2) throw platform::core::FormatError("no answer");
    // Status 1 is taken as success and 0 as a refusal whose info becomes the message, as the
    // expectations below show; 2 throws.
    return nlohmann::json{{"status", answer}, {"info", "卡已冻结"}};
  };
  answer = 1;
  dialog.btnVericodeClick();
  EXPECT_EQ(dialog.lblInfos(), "推送验证码成功.");
  answer = 0;
  dialog.btnVericodeClick();  // twice: two requests
  EXPECT_EQ(dialog.lblInfos(), "卡已冻结");
  answer = 2;
  dialog.btnVericodeClick();
  // The failure text is the fixed prefix followed by PlatformFailureText of the thrown error, here
  // just its message.
  EXPECT_EQ(dialog.lblInfos(), "推送验证码失败,no answer");
  // The button is enabled again after a thrown request as well.
  EXPECT_TRUE(dialog.btnVericode_enabled());
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[0], "mb_vericode amt=123.45 mbno=6001 action=1");
}

}  // namespace
}  // namespace backoffice::checkout
