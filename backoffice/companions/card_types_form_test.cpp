/*
 * Tests CardTypesForm against settings files written into a fresh TestSite: which methods each
 * caller's section enables, the replies for OK, list clicks and cancel, what a script may choose,
 * and that an unknown caller can only be cancelled.
 */
#include "backoffice/companions/card_types_form.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "backoffice/companions/companion_test_site.h"

namespace backoffice::companions {
namespace {

// Collects the offered method numbers in list order, so a case compares the whole list at once.
std::vector<int> Numbers(const CardTypesForm& form) {
  std::vector<int> numbers;
  for (const CardMethod& method : form.state().methods) {
    numbers.push_back(method.number);
  }
  return numbers;
}

TEST(CardTypesFormTest, OffersTheMethodsTheCallersSettingsEnable) {
  struct Case {
    const char* why;
    const char* settings;
    const char* request;
    std::vector<int> want;
  };
  // In the checkout case Weish is on but above 3, and CiTiaoKaJi is on only in [HuiZong], so both
  // are left out; in the summary case field 0 is the call mode 2 and field 1 picks caller 1.
  const Case cases[] = {
      {"checkout: its section, methods 0-3",
       "[JieZhang]\nShouGongShuRu=1\nShePinKaJi=1\nIcKaJi=1\nWeish=1\n"
       "[HuiZong]\nCiTiaoKaJi=1\n",
       "1;2;",
       {0, 2, 3}},
      {"summary: its section, methods 0-5",
       "[JieZhang]\nShouGongShuRu=1\n"
       "[HuiZong]\nCiTiaoKaJi=1\nShePinKaJi=1\nWeish=1\nWXHY=1\n",
       "2;1;",
       {1, 2, 4, 5}},
      {"nothing switched on: manual entry alone",
       "[JieZhang]\nIcKaJi=0\n",
       "1;2;",
       {0}},
      {"no settings file", nullptr, "1;1;", {0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const TestSite site;
    if (c.settings != nullptr) {
      site.WriteFile("SystemSet/LocalSysInfo.ini", c.settings);
    }
    CardTypesForm form(site.app_dir());
    form.FormCreate(c.request);
    EXPECT_EQ(Numbers(form), c.want);
    EXPECT_TRUE(form.state().can_ok);
    EXPECT_EQ(form.state().selected, 0);
  }
}

TEST(CardTypesFormTest, RepliesTheChosenMethodsNumber) {
  const TestSite site;
  // The file name of a Windows install, in another case.
  site.WriteFile("SystemSet/localsysinfo.INI",
                 "[JieZhang]\nShouGongShuRu=1\nShePinKaJi=1\nIcKaJi=1\n");
  CardTypesForm first(site.app_dir());
  first.FormCreate("1;2;");
  first.btnOkClick();
  EXPECT_EQ(first.reply(), "0;0;");

  CardTypesForm chosen(site.app_dir());
  chosen.FormCreate("1;2;");
  // The methods are 0, 2 and 3, so index 2 replies number 3; this also shows that the file whose
  // name differs only in case was read.
  chosen.lstMethodsClick(2);
  chosen.lstMethodsClick(7);  // no such line: the choice stays
  chosen.btnOkClick();
  EXPECT_EQ(chosen.reply(), "0;3;");

  CardTypesForm cancelled(site.app_dir());
  cancelled.FormCreate("1;2;");
  cancelled.btnCancelClick();
  EXPECT_EQ(cancelled.reply(), "1;cancelled;");
}

TEST(CardTypesFormTest, TheScriptMayChooseOnlyAnOfferedMethod) {
  const TestSite site;
  // [HuiZong] enables 0 and 4, which caller 1 may offer; 2 is in range for that caller but
  // switched off.
  site.WriteFile("SystemSet/LocalSysInfo.ini",
                 "[HuiZong]\nShouGongShuRu=1\nWeish=1\n");
  struct Case {
    ScriptSection script;
    const char* reply;
  };
  const Case cases[] = {
      {ScriptAnswers({{"Method", "4"}}), "0;4;"},
      {ScriptAnswers({{"Method", "0"}}), "0;0;"},
      {ScriptAnswers({{"Method", "2"}}), "1;读卡方式 2 未启用.;"},
      {ScriptAnswers({{"Method", "x"}}), "1;读卡方式 x 未启用.;"},
      {ScriptAnswers({{"Method", "4"}, {"Cancel", "1"}}), "1;cancelled;"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reply);
    CardTypesForm form(site.app_dir());
    form.FormCreate("1;1;");
    form.AnswerFromScript(c.script);
    EXPECT_EQ(form.reply(), c.reply);
  }
}

TEST(CardTypesFormTest, AnUnknownCallerCanOnlyBeCancelled) {
  const TestSite site;
  // Caller 3, no field 1, an empty request and a non-numeric caller all fail the caller check.
  for (const char* request : {"1;3;", "1;", "", "1;x;"}) {
    SCOPED_TRACE(request);
    CardTypesForm form(site.app_dir());
    form.FormCreate(request);
    EXPECT_FALSE(form.state().can_ok);
    form.btnOkClick();
    EXPECT_FALSE(form.closed());
    form.btnCancelClick();
    EXPECT_EQ(form.reply(), "1;读卡方式请求不正确.;");
  }
}

}  // namespace
}  // namespace backoffice::companions
