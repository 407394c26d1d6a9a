/*
 * Runs CallCompanion against a test companion copied into a fresh temporary folder for each test.
 * The companion echoes its arguments and a count of calls since it was loaded, so each reply shows
 * what arrived. The remaining tests cover the mapping from Windows to Linux library names and
 * SharedLibrary's export lookup.
 */
#include "platform/lib/companion_call.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/lib/shared_library.h"
#include "tests/build_tree.h"

namespace platform::lib {
namespace {

namespace fs = std::filesystem;

// A fresh program folder per test, holding a copy of the test companion.
class CompanionFolderTest : public testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the trailing XXXXXX in place, which is why the pattern is a writable
    // string.
    std::string pattern = (fs::path(testing::TempDir()) / "appdir-XXXXXX");
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    app_dir_ = pattern;
    // The copy gets the Linux name that "qvEcho.dll" maps to.
    fs::copy_file(QV_TEST_COMPANION, app_dir_ / "libqvEcho.so");
  }
  void TearDown() override { fs::remove_all(app_dir_); }

  // Each argument has a distinct value, so the echoed reply shows every one arrived in its place;
  // the non-ASCII cashier name checks that UTF-8 passes unchanged.
  static CompanionArgs Args(std::string params) {
    CompanionArgs args;
    args.app_handle = 4711;
    args.db_user = "sa";
    args.db_password = "pw";
    args.db_name = "PXCY";
    args.db_server = "counter1";
    args.cashier_id = "0001";
    args.cashier_name = "张三";
    args.skin_index = 3;
    args.params = std::move(params);
    return args;
  }

  fs::path app_dir_;
};

TEST_F(CompanionFolderTest,
       CallsTheEntryWithAllTenArgumentsAndReturnsItsReply) {
  const CompanionResult result =
      CallCompanion(app_dir_, "qvEcho.dll", "CallDllOperate", Args("1;2;"));
  EXPECT_EQ(result.status, CompanionStatus::kCalled);
  // The reply is "0;", then each argument in order, then the params, then "#1", the count of calls
  // since loading.
  EXPECT_EQ(result.reply, "0;4711;sa;pw;PXCY;counter1;0001;张三;3;1;2;#1");
}

TEST_F(CompanionFolderTest, FindsTheFileWithoutRegardToCase) {
  // "QVECHO.DLL" maps to libQVECHO.so, which finds libqvEcho.so only if the lookup ignores case.
  const CompanionResult result =
      CallCompanion(app_dir_, "QVECHO.DLL", "CallDllOperate", Args("1;"));
  EXPECT_EQ(result.status, CompanionStatus::kCalled);
}

TEST_F(CompanionFolderTest, LoadsTheLibraryForOneCallOnly) {
  // The companion counts its calls since it was loaded: each call starts
  // afresh because the library was unloaded after the one before.
  for (int i = 0; i < 2; ++i) {
    const std::string reply =
        CallCompanion(app_dir_, "qvEcho.dll", "CallDllOperate", Args("1;"))
            .reply;
    ASSERT_GE(reply.size(), 2u);
    EXPECT_EQ(reply.substr(reply.size() - 2), "#1");
  }
  const fs::path file = app_dir_ / "libqvEcho.so";
  // With RTLD_NOLOAD, dlopen returns null unless the library is already loaded, so null shows it
  // was unloaded.
  EXPECT_EQ(dlopen(file.c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr);
}

TEST_F(CompanionFolderTest, EveryEarlyEndReadsAsNotCalled) {
  // A file that is no library leads to kNotLoadable, while a folder with a library's name leads to
  // kNotFound.
  std::ofstream(app_dir_ / "libqvBroken.so") << "not a library";
  fs::create_directory(app_dir_ / "libqvFolder.so");
  fs::create_directory(app_dir_ / "sub");
  fs::copy_file(QV_TEST_COMPANION, app_dir_ / "sub" / "libqvDeep.so");
  struct Case {
    const char* library;
    const char* entry;
    CompanionStatus want;
  };
  const Case cases[] = {
      {"qvSq.dll", "CallDllOperate", CompanionStatus::kNotFound},
      {"qvFolder.dll", "CallDllOperate", CompanionStatus::kNotFound},
      // Names may not leave or descend from the program folder.
      {"../qvEcho.dll", "CallDllOperate", CompanionStatus::kNotFound},
      {"sub\\qvDeep.dll", "CallDllOperate", CompanionStatus::kNotFound},
      {"sub/libqvDeep.so", "CallDllOperate", CompanionStatus::kNotFound},
      {"qvBroken.dll", "CallDllOperate", CompanionStatus::kNotLoadable},
      {"qvEcho.dll", "NoSuchEntry", CompanionStatus::kNoEntry},
      // Called, but it answered nothing.
      {"qvEcho.dll", "CallDllOperate", CompanionStatus::kCalled},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.library) + " " + c.entry);
    // "silent;" makes the companion return without storing an answer.
    const std::string params =
        c.want == CompanionStatus::kCalled ? "1;silent;" : "1;";
    const CompanionResult result =
        CallCompanion(app_dir_, c.library, c.entry, Args(params));
    EXPECT_EQ(result.status, c.want);
    // Every case, including the silent call, keeps the default reply.
    EXPECT_EQ(result.reply, "1;no called;");
    // The arguments carry the password "pw", which must never appear in a detail.
    EXPECT_EQ(result.detail.find("pw;"), std::string::npos);
  }
}

// The mapping drops a .dll extension in any letter case, then adds the lib prefix and .so; a name
// already in lib*.so form is kept as it is.
TEST(LinuxLibraryNameTest, MapsWindowsNamesToLinuxFiles) {
  struct Case {
    const char* name;
    const char* want;
  };
  const Case cases[] = {
      {"qvSq.dll", "libqvSq.so"},
      {"CpApi.DLL", "libCpApi.so"},  // extension in any case
      {"CashBar_RTM.dll", "libCashBar_RTM.so"},
      {"qvTableList", "libqvTableList.so"},    // no extension
      {"libqvBillPay.so", "libqvBillPay.so"},  // already a Linux name
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const core::Result<std::string> name = LinuxLibraryName(c.name);
    ASSERT_TRUE(name.ok()) << name.reason();
    EXPECT_EQ(*name, c.want);
  }
}

TEST(LinuxLibraryNameTest, RefusesNamesThatAreNotPlainFileNames) {
  const std::string refused[] = {
      "",
      ".",
      "..",
      ".dll",
      "../qv.dll",
      "sub/qv.dll",
      "sub\\qv.dll",
      "C:qv.dll",
      "/lib/x.so",
      std::string("qv\0x.dll", 8),
  };
  for (const std::string& name : refused) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(LinuxLibraryName(name).ok());
  }
}

TEST(SharedLibraryTest, FindsExportsAndRefusesRelativePaths) {
  core::Result<SharedLibrary> library = SharedLibrary::Load(QV_TEST_COMPANION);
  ASSERT_TRUE(library.ok()) << library.reason();
  auto other = library->FindFunction<int (*)()>("OtherExport");
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(other(), 42);
  EXPECT_EQ(library->FindSymbol("Missing"), nullptr);

  // A bare file name is refused.
  EXPECT_FALSE(SharedLibrary::Load("libqvEcho.so").ok());
}

}  // namespace
}  // namespace platform::lib
