/*
 * Checks LoadScriptSection and ScriptFromEnvironment against script files written by TestSite,
 * which stores them as GBK with mode 0600. The cases cover section and key names in any case, a
 * missing key or section, Cancel, and the refusals for open modes, links, folders and missing
 * files.
 */
#include "backoffice/companions/companion_script.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>

#include "backoffice/companions/companion_test_site.h"

namespace backoffice::companions {
namespace {

// CRLF line ends and a lower-case key, so that both are shown to read like the other lines.
constexpr char kScript[] =
    "[qvSq]\r\nemployee=9999\r\nPassword=8888\r\n"
    "[qvInputCard]\r\nCard=赵会员\r\n"
    "[qvTableList]\r\nCancel=1\r\n";

TEST(ScriptSectionTest, ReadsTheCompanionsSectionWithoutRegardToCase) {
  const TestSite site;
  const auto file = site.WriteFile("script.ini", kScript);

  // The section is asked for as "qvsq" although the file writes "[qvSq]".
  const auto sq = LoadScriptSection(file, "qvsq");
  ASSERT_TRUE(sq.ok()) << sq.reason();
  EXPECT_TRUE(sq->present());
  EXPECT_EQ(sq->Value("Employee"), "9999");
  EXPECT_EQ(sq->Value("PASSWORD"), "8888");
  EXPECT_FALSE(sq->Value("Card").has_value());
  EXPECT_FALSE(sq->cancel());

  const auto card = LoadScriptSection(file, "qvInputCard");
  ASSERT_TRUE(card.ok());
  EXPECT_EQ(card->Value("Card"), "赵会员");  // GBK on disk, UTF-8 here

  const auto tables = LoadScriptSection(file, "qvTableList");
  ASSERT_TRUE(tables.ok());
  EXPECT_TRUE(tables->cancel());

  // No [qvCardTypes] section: the load still succeeds, but present() is false.
  const auto none = LoadScriptSection(file, "qvCardTypes");
  ASSERT_TRUE(none.ok());
  EXPECT_FALSE(none->present());
}

TEST(ScriptSectionTest, RefusesAFileOthersCouldReadOrChange) {
  const TestSite site;
  const auto file = site.WriteFile("script.ini", kScript);
  // Each of these modes sets at least one group or other bit, and each must be refused.
  for (const mode_t mode : {0644, 0660, 0602, 0640}) {
    SCOPED_TRACE(mode);
    ASSERT_EQ(::chmod(file.c_str(), mode), 0);
    EXPECT_FALSE(LoadScriptSection(file, "qvSq").ok());
  }
  // 0400 keeps only the owner's read bit, so it passes the 077 check.
  ASSERT_EQ(::chmod(file.c_str(), 0400), 0);
  EXPECT_TRUE(LoadScriptSection(file, "qvSq").ok());

  const auto link = site.app_dir() / "link.ini";
  std::filesystem::create_symlink(file, link);
  // The link's target loads on its own, so this refusal can only come from the link itself.
  EXPECT_FALSE(LoadScriptSection(link, "qvSq").ok());
  // A folder passes the ownership check but fails the regular-file test.
  EXPECT_FALSE(LoadScriptSection(site.app_dir(), "qvSq").ok());  // a folder
  EXPECT_FALSE(LoadScriptSection(site.app_dir() / "none.ini", "qvSq").ok());
}

TEST(ScriptFromEnvironmentTest, ScriptedModeOnlyWhenTheVariableNamesAFile) {
  ::unsetenv(kScriptVariable);
  EXPECT_FALSE(ScriptFromEnvironment("qvSq").has_value());
  ::setenv(kScriptVariable, "", 1);
  EXPECT_FALSE(ScriptFromEnvironment("qvSq").has_value());

  const TestSite site;
  const auto file = site.WriteFile("script.ini", kScript);
  ::setenv(kScriptVariable, file.c_str(), 1);
  // The variable is unset before the assertions, so a failed assertion cannot leave it set for
  // later tests.
  const auto script = ScriptFromEnvironment("qvSq");
  ::unsetenv(kScriptVariable);
  ASSERT_TRUE(script.has_value());
  ASSERT_TRUE(script->ok());
  EXPECT_EQ(script->value().Value("Employee"), "9999");
}

}  // namespace
}  // namespace backoffice::companions
