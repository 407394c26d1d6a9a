// The four companion libraries as built, loaded from a program folder the way
// the back-office libraries load them, one call each.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "backoffice/companions/companion_test_site.h"
#include "platform/lib/companion_call.h"
#include "tests/build_tree.h"

namespace backoffice::companions {
namespace {

namespace lib = platform::lib;

// The built file names of the four libraries. SetUp copies them into the site's folder and
// EachLibraryExportsItsEntryAlone inspects them, while Call passes the Windows names instead.
constexpr const char* kLibraries[] = {"libqvSq.so", "libqvCardTypes.so",
                                      "libqvInputCard.so", "libqvTableList.so"};

class CompanionLibraryTest : public testing::Test {
 protected:
  // Runs before every test, so each test starts with its own copies of the libraries, no display,
  // the offscreen Qt platform and no scripted mode carried over from an earlier test.
  void SetUp() override {
    // Copies: a library is never loaded through a link out of its folder.
    for (const char* name : kLibraries) {
      // copy_file with default options fails when the target exists; each TestSite starts from a
      // fresh scratch folder, so the target is always new.
      std::filesystem::copy_file(std::filesystem::path(QV_APP_DIR) / name,
                                 site_.app_dir() / name);
    }
    // Nobody at a screen.
    ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ::unsetenv("QV_COMPANION_SCRIPT");
  }
  // Cleared again so that a test which never calls Script runs unscripted even when this test set
  // the variable.
  void TearDown() override { ::unsetenv("QV_COMPANION_SCRIPT"); }

  // WriteFile stores the text as GBK with mode 0600, which LoadScriptSection demands.
  // AScriptOthersCouldChangeIsRefused relies on the file name written here.
  void Script(const char* text) {
    const auto file = site_.WriteFile("companion_script.ini", text);
    ::setenv("QV_COMPANION_SCRIPT", file.c_str(), 1);
  }

  // Calls the library by its Windows name, as CallSiblingDll does.
  std::string Call(const char* library, const char* params,
                   const char* cashier = "0001") const {
    // Every argument is fixed except the library, the params and the cashier, so a reply depends
    // only on the script, the params and the seeded rows.
    lib::CompanionArgs args;
    args.app_handle = 4242;
    args.db_user = "sa";
    args.db_password = "unused";
    args.db_name = "PXCY";
    // The full connection string of the site's database goes in the server field.
    args.db_server = site_.connection_string();
    args.cashier_id = cashier;
    args.cashier_name = "张三";
    args.skin_index = 3;
    args.params = params;
    const lib::CompanionResult result =
        lib::CallCompanion(site_.app_dir(), library, "CallDllOperate", args);
    // EXPECT rather than ASSERT, so the reply is still returned and compared; the library's detail
    // is printed when the call itself failed.
    EXPECT_EQ(result.status, lib::CompanionStatus::kCalled) << result.detail;
    return result.reply;
  }

  TestSite site_;
};

// Each case rewrites the same script file before its call. The reply is "0;" followed by the
// employee number and name when the right is granted, or "1;" followed by a refusal.
TEST_F(CompanionLibraryTest, QvSqAuthorisesOnlyARealPasswordWithTheRight) {
  struct Case {
    const char* why;
    const char* script;
    const char* reply;
  };
  // 9999 holds the ZK right with Pr_A 1 in SeedCompanionRows, 0002 holds it with Pr_A 0, and 7777
  // is never seeded, so it gets the same reply as a wrong password.
  const Case cases[] = {
      {"right password and right", "[qvSq]\nEmployee=9999\nPassword=8888\n",
       "0;9999;店长;"},
      {"wrong password", "[qvSq]\nEmployee=9999\nPassword=1234\n",
       "1;工号或者密码错误.;"},
      {"missing right", "[qvSq]\nEmployee=0002\nPassword=5678\n",
       "1;工号 0002 没有 折扣 权限.;"},
      {"unknown user", "[qvSq]\nEmployee=7777\nPassword=7777\n",
       "1;工号或者密码错误.;"},
      {"cancelled", "[qvSq]\nCancel=1\n", "1;cancelled;"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    Script(c.script);
    // All cases share one request for the ZK module on the seeded open bill 24010100001.
    EXPECT_EQ(Call("qvSq.dll", "1;2;1;24010100001;ZK;折扣;85;"), c.reply);
  }
}

TEST_F(CompanionLibraryTest, ChoiceLibrariesAnswerInTheirCallersFormats) {
  // The settings file is written before the calls that read it.
  site_.WriteFile("SystemSet/LocalSysInfo.ini",
                  "[JieZhang]\nShouGongShuRu=1\nShePinKaJi=1\n");
  // One script holds a section per library; each library reads its own section only.
  Script(
      "[qvCardTypes]\nMethod=2\n"
      "[qvInputCard]\nCard=800001\n"
      "[qvTableList]\nTable=B001\n");
  EXPECT_EQ(Call("qvCardTypes.dll", "1;2;"), "0;2;");
  EXPECT_EQ(Call("qvInputCard.dll", "1;1;"), "0;800001;G0001;1;赵会员;");
  EXPECT_EQ(Call("qvInputCard.dll", "1;2;800001;"), "0;800001;");
  // The same scripted table B001 is accepted when the second field is 4 and refused as not listed
  // when it is 3.
  EXPECT_EQ(Call("qvTableList.dll", "1;4;;"), "0;B001;");
  EXPECT_EQ(Call("qvTableList.dll", "1;3;;"), "1;桌台 B001 不在列表中.;");
}

// No Script call here, so the dialogs have neither a script nor a screen to answer them.
TEST_F(CompanionLibraryTest, WithNobodyToAnswerEveryDialogCancelsAtOnce) {
  const char* requests[][2] = {
      {"qvSq.dll", "1;2;1;24010100001;ZK;折扣;85;"},
      {"qvCardTypes.dll", "1;2;"},
      {"qvInputCard.dll", "1;1;"},
      {"qvTableList.dll", "1;2;;"},
  };
  for (const auto& request : requests) {
    SCOPED_TRACE(request[0]);
    // Called twice to check that the library holds no state between calls.
    EXPECT_EQ(Call(request[0], request[1]), "1;cancelled;");
    // Loaded for each call and unloaded: a second call is the same.
    EXPECT_EQ(Call(request[0], request[1]), "1;cancelled;");
  }
}

// The script is written with mode 0600, and adding others' write permission must make the library
// refuse it.
TEST_F(CompanionLibraryTest, AScriptOthersCouldChangeIsRefused) {
  Script("[qvSq]\nEmployee=9999\nPassword=8888\n");
  std::filesystem::permissions(site_.app_dir() / "companion_script.ini",
                               std::filesystem::perms::others_write,
                               std::filesystem::perm_options::add);
  const std::string reply = Call("qvSq.dll", "1;2;1;24010100001;ZK;折扣;85;");
  // rfind(..., 0) == 0 tests for a prefix: the refusal from LoadScriptSection comes back inside a
  // "1;" reply.
  EXPECT_EQ(reply.rfind("1;script file ", 0), 0u) << reply;
}

// Inspects the built libraries, not the copies, with nm; -D --defined-only lists the dynamic
// symbols each library defines.
TEST_F(CompanionLibraryTest, EachLibraryExportsItsEntryAlone) {
  for (const char* name : kLibraries) {
    SCOPED_TRACE(name);
    const std::string command =
        "nm -D --defined-only " +
        (std::filesystem::path(QV_APP_DIR) / name).string() + " 2>&1";
    // pclose as the deleter closes the pipe on every exit, including a failed ASSERT.
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"),
                                               &::pclose);
    ASSERT_NE(pipe, nullptr);
    std::vector<std::string> symbols;
    std::array<char, 512> line{};
    while (std::fgets(line.data(), line.size(), pipe.get()) != nullptr) {
      std::string text(line.data());
      while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
        text.pop_back();
      }
      // The symbol is the last space-separated field of the line. With no space, npos + 1 wraps to
      // 0 and the whole line is kept, so an error line from nm also makes the comparison fail.
      symbols.push_back(text.substr(text.rfind(' ') + 1));
    }
    // Exactly one defined dynamic symbol per library.
    EXPECT_EQ(symbols, std::vector<std::string>{"CallDllOperate"});
  }
}

}  // namespace
}  // namespace backoffice::companions
