/*
 * Checks IniToJsonFile against a fresh temporary app folder for each test. One test writes a GBK
 * INI holding secrets, a code-pay section and an empty section, then compares the exact JSON. The
 * other checks that a missing INI writes nothing.
 */
#include "gateway/protocol/settings_export.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/files/app_dir.h"
#include "platform/files/atomic_file.h"
#include "platform/text/cp936.h"

namespace gateway::protocol {
namespace {

namespace fs = std::filesystem;

class IniToJsonFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name keep concurrent runs and tests apart, and remove_all then
    // clears whatever an earlier aborted run left.
    dir_ = fs::temp_directory_path() /
           ("qv-settings-export-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "caippic");  // the folder in another case
    app_dir_.emplace(dir_);
  }
  void TearDown() override {
    // The app folder override is dropped before its directory is deleted.
    app_dir_.reset();
    fs::remove_all(dir_);
  }
  fs::path dir_;
  std::optional<platform::files::ScopedAppDir> app_dir_;
};

TEST_F(IniToJsonFileTest, WritesSectionsAsObjectsWithoutSecretsOrCodePay) {
  const std::string ini =
      "[KESTRIM]\r\nTITLE=电子菜谱\r\nUSERID=12\r\nAliShopKey=secret-one\r\n"
      // The reverse proxy's address of an older file is no secret, but the
      // tablets are not told it either.
      "ProxyServerAddress=secret-6.example\r\n"
      "iboxmd5KEY=secret-two\r\n[EMPTY]\r\n[CODEPAY]\r\n28001=paying\r\n"
      "[pay]\r\nUpayPasswd=secret-3\r\nWSAPPKEY=secret-4\r\n"
      "ProxyToken=secret-5\r\nN=1\r\n";
  platform::files::WriteFileAtomically(dir_ / "zqkvr.ini",
                                       platform::text::ToGbk(ini).bytes());

  IniToJsonFile(dir_ / "zqkvr.ini", "CaipPic\\");

  const std::string json =
      platform::files::ReadFile(dir_ / "caippic" / "zqkvr.txt");
  EXPECT_EQ(json,
            "{\"KESTRIM\":{\"TITLE\":\"\\u7535\\u5b50\\u83dc\\u8c31\","
            "\"USERID\":\"12\"},"
            "\"EMPTY\":{},\"pay\":{\"N\":\"1\"}}");
  EXPECT_EQ(json.find("secret"), std::string::npos);
  EXPECT_EQ(json.find("paying"), std::string::npos);
}

TEST_F(IniToJsonFileTest, MissingIniWritesNothing) {
  IniToJsonFile(dir_ / "zqkvr.ini", "CaipPic\\");
  EXPECT_TRUE(fs::is_empty(dir_ / "caippic"));
}

}  // namespace
}  // namespace gateway::protocol
