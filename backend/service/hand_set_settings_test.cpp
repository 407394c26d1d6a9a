/*
 * Tests of the settings reader, the settings-file check and the gateway program name, each run
 * against files in a fresh temporary folder. The fixture makes one folder per test, points the ini
 * and key paths into its SystemSet subfolder, and removes the whole folder afterwards. WriteIni
 * replaces the ini file whole. The tests cover the defaults, key reading, protecting a plain
 * password on its first read, start-up faults that name the key file but never a password, and the
 * mapping of gateway names.
 */
#include "backend/service/hand_set_settings.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <vector>

#include "backend/service/startup_error.h"
#include "platform/core/error.h"
#include "platform/files/atomic_file.h"
#include "platform/files/ini_file.h"

namespace backend {
namespace {

namespace fs = std::filesystem;

class HandSetSettingsTest : public testing::Test {
 protected:
  HandSetSettingsTest() {
    std::string pattern =
        (fs::temp_directory_path() / "qv-settings-XXXXXX").string();
    // mkdtemp fills in the six X of `pattern` in place, so `pattern` must be a writable copy and
    // not a literal.
    dir_ = ::mkdtemp(pattern.data());
    ini_ = dir_ / "SystemSet" / "handSet.ini";
    key_ = dir_ / "SystemSet" / "qvsecret.key";
  }
  ~HandSetSettingsTest() override { fs::remove_all(dir_); }

  void WriteIni(std::string_view text) {
    platform::files::WriteFileAtomically(ini_, text);
  }

  fs::path dir_, ini_, key_;
};

TEST_F(HandSetSettingsTest, AMissingFileGivesTheDefaults) {
  const HandSetSettings settings = ReadHandSetSettings(ini_, key_);
  EXPECT_EQ(settings.ServerName, ".");
  EXPECT_EQ(settings.UserID, "sa");
  EXPECT_EQ(settings.Psd, "");
  EXPECT_EQ(settings.ZqName, "ZQ.EXE");
  EXPECT_FALSE(settings.AutoRun);
  EXPECT_FALSE(settings.AutoUpdateDishs);
  EXPECT_FALSE(settings.ShowVipPrice);
  EXPECT_EQ(settings.StartWait, 5);
  EXPECT_EQ(settings.LogKeepDays, 90);
  EXPECT_FALSE(fs::exists(key_));  // no password, no key made
}

TEST_F(HandSetSettingsTest, ReadsEveryKeyOfHandSetInfo) {
  // The ServerName under [Other] must be ignored, and the lower-case "handsetinfo" must still
  // match the section.
  WriteIni(
      "[Other]\r\nServerName=wrong\r\n"
      "[handsetinfo]\r\nServerName=POS1\\SQL\r\nUserID=cashier\r\n"
      "ZqName=zq2.exe\r\nAutoRun=1\r\nAutoUpdateDishs=1\r\nShowVipPrice=0\r\n"
      "StartWait=0\r\n");
  const HandSetSettings settings = ReadHandSetSettings(ini_, key_);
  EXPECT_EQ(settings.ServerName, "POS1\\SQL");
  EXPECT_EQ(settings.UserID, "cashier");
  EXPECT_EQ(settings.ZqName, "zq2.exe");
  EXPECT_TRUE(settings.AutoRun);
  EXPECT_TRUE(settings.AutoUpdateDishs);
  EXPECT_FALSE(settings.ShowVipPrice);
  EXPECT_EQ(settings.StartWait, 0);
}

TEST_F(HandSetSettingsTest, APlainPasswordIsTakenAndStoredProtected) {
  // StartWait=-3 exercises the clamp to zero. The first read writes Psd back protected, so the
  // second read takes the OpenPsd path with the key that the first read made.
  WriteIni("[HandSetInfo]\r\nPsd=pa55word\r\nStartWait=-3\r\n");
  EXPECT_EQ(ReadHandSetSettings(ini_, key_).Psd, "pa55word");
  const platform::files::IniFile ini(ini_);
  const std::string stored = ini.ReadString("HandSetInfo", "Psd", "");
  // rfind with position 0 equal to 0 means the stored value begins with "ENC1:".
  EXPECT_EQ(stored.rfind("ENC1:", 0), 0u) << stored;
  const HandSetSettings again = ReadHandSetSettings(ini_, key_);
  EXPECT_EQ(again.Psd, "pa55word");
  EXPECT_EQ(again.StartWait, 0);  // a negative wait is none
}

// The line a start-up fault of the settings gives, "" when none.
std::string StartFault(const fs::path& ini, const fs::path& key) {
  // Only StartupError becomes a line here. Any other exception propagates and fails the calling
  // test.
  try {
    (void)ReadHandSetSettings(ini, key);
  } catch (const StartupError& error) {
    return error.Line();
  }
  return "";
}

// A stored password that cannot be opened, or a key file that holds no key,
// ends the start with the line naming the key file, instead of the service
// running on with a wrong password or a new key made behind its back.
TEST_F(HandSetSettingsTest, AKeyThatCannotOpenThePasswordEndsTheStart) {
  WriteIni("[HandSetInfo]\r\nPsd=pa55word\r\n");
  // This first read makes the key file and stores the password protected. `stored` and `key` keep
  // both, so the cases below can replay them.
  ASSERT_EQ(ReadHandSetSettings(ini_, key_).Psd, "pa55word");
  const std::string stored =
      platform::files::IniFile(ini_).ReadString("HandSetInfo", "Psd", "");
  const std::string key = platform::files::ReadFile(key_);
  const std::string conn_password =
      "[HandSetInfo]\r\nConnString=Provider=PostgreSQL;Data Source=db1;"
      "Initial Catalog=qv;User ID=qv;Password=s3cret\r\n";
  struct Case {
    const char* why;
    std::string ini;
    std::optional<std::string> key;  // nullopt: no key file
    std::vector<std::string> said;
  };
  // Expected fragments per case. 32 bytes of 'k' make a key that loads but did not store the
  // value. In the 7-byte case the ConnString password makes `clear` true, so the line also says
  // the password stays in the clear. The last case fails even with no password, because any key
  // file that exists is opened.
  const Case cases[] = {
      {"the key file is lost",
       "[HandSetInfo]\r\nPsd=" + stored + "\r\n",
       std::nullopt,
       {"Psd 无法解密", "不存在", "is missing", key_.string()}},
      {"another machine's key",
       "[HandSetInfo]\r\nPsd=" + stored + "\r\n",
       std::string(32, 'k'),
       {"Psd", "not the key it was stored with", key_.string()}},
      {"a damaged value",
       "[HandSetInfo]\r\nPsd=ENC1:AAAA\r\n",
       key,
       {"Psd", "damaged", key_.string()}},
      {"a key file of 7 bytes, a password in ConnString",
       conn_password,
       std::string("\x13\x99\x02\xfe\x55\x00\x7f", 7),
       {key_.string(), "无法使用", "does not hold a key",
        "stays in the clear in " + ini_.string()}},
      {"an empty key file, a plain Psd",
       "[HandSetInfo]\r\nPsd=pa55word\r\n",
       std::string(),
       {key_.string(), "stays in the clear"}},
      {"an empty key file and no password at all",
       "[HandSetInfo]\r\n",
       std::string(),
       {key_.string(), "cannot be used"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    WriteIni(c.ini);
    fs::remove(key_);
    if (c.key) platform::files::WriteFileAtomically(key_, *c.key);
    const std::string line = StartFault(ini_, key_);
    for (const std::string& part : c.said) {
      EXPECT_NE(line.find(part), std::string::npos) << part << " in " << line;
    }
    EXPECT_EQ(line.find("pa55word"), std::string::npos) << line;
    EXPECT_EQ(line.find("s3cret"), std::string::npos) << line;
    EXPECT_EQ(fs::exists(key_), c.key.has_value());  // no key made
  }
  // A key file that cannot be read is one too.
  WriteIni("[HandSetInfo]\r\nPsd=" + stored + "\r\n");
  fs::remove(key_);
  // A directory at the key path exists but cannot be read as a key.
  fs::create_directories(key_);
  EXPECT_NE(StartFault(ini_, key_).find(key_.string()), std::string::npos);
}

// A password the service cannot store protected is still used, and the line
// for the run list says that it stays in the clear.
TEST_F(HandSetSettingsTest, APasswordLeftInTheClearIsSaid) {
  WriteIni("[HandSetInfo]\r\nPsd=pa55word\r\n");
  // No key there, and none can be made (not even by root).
  const fs::path no_key = "/proc/qvsecret.key";
  const HandSetSettings settings = ReadHandSetSettings(ini_, no_key);
  EXPECT_EQ(settings.Psd, "pa55word");
  EXPECT_NE(settings.PsdNotice.find("stays in the clear in " + ini_.string()),
            std::string::npos)
      << settings.PsdNotice;
  EXPECT_NE(settings.PsdNotice.find("仍为明文"), std::string::npos);
  EXPECT_EQ(settings.PsdNotice.find("pa55word"), std::string::npos);
  // With a writable key path, the plain Psd left by the failed store is now protected, and the
  // notice stays empty.
  EXPECT_EQ(ReadHandSetSettings(ini_, key_).PsdNotice, "");  // stored now
}

TEST_F(HandSetSettingsTest, ASettingsFileTheServiceCannotRunWithIsNamed) {
  // Gives the StartupError line, or "" when the file passes every check.
  const auto refusal = [this]() -> std::string {
    try {
      CheckHandSetIni(ini_);
    } catch (const StartupError& error) {
      return error.Line();
    }
    return "";
  };
  EXPECT_NE(refusal().find(ini_.string() + " 不存在"), std::string::npos);
  EXPECT_NE(refusal().find("is missing"), std::string::npos);
  WriteIni("[Printers]\r\n*=folder:prints\r\n");
  EXPECT_NE(refusal().find("[HandSetInfo]"), std::string::npos) << refusal();
  fs::remove(ini_);
  // A directory passes the existence check, but reading it as an ini file throws, so the line says
  // it cannot be read.
  fs::create_directories(ini_);  // there, but no file that can be read
  EXPECT_NE(refusal().find("无法读取"), std::string::npos) << refusal();
  fs::remove(ini_);
  // The section name matches regardless of case, so this file passes.
  WriteIni("[handsetinfo]\r\nLogKeepDays=30\r\n");
  EXPECT_EQ(refusal(), "");
  EXPECT_EQ(ReadHandSetSettings(ini_, key_).LogKeepDays, 30);
}

TEST_F(HandSetSettingsTest, TakesAConnStringAndMovesItsPasswordToPsd) {
  WriteIni(
      "[HandSetInfo]\r\nConnString=Provider=SQLite;Data Source=qvdemo.db\r\n");
  HandSetSettings settings = ReadHandSetSettings(ini_, key_);
  EXPECT_EQ(settings.ConnString, "Provider=SQLite;Data Source=qvdemo.db");
  EXPECT_EQ(settings.Psd, "");
  EXPECT_FALSE(fs::exists(key_));  // nothing secret, nothing rewritten

  // Both Psd and a ConnString password are present. The ConnString password wins, because
  // TakePasswordOutOfConnString runs after the Psd branch and overwrites settings.Psd.
  WriteIni(
      "[HandSetInfo]\r\nPsd=old\r\nConnString=Provider=PostgreSQL;Data "
      "Source=db1;Initial Catalog=qv;User ID=qv;Password=s3cret\r\n");
  settings = ReadHandSetSettings(ini_, key_);
  EXPECT_EQ(settings.Psd, "s3cret");
  EXPECT_EQ(settings.ConnString.find("s3cret"), std::string::npos);
  const platform::files::IniFile ini(ini_);
  const std::string conn = ini.ReadString("HandSetInfo", "ConnString", "");
  EXPECT_EQ(conn.find("s3cret"), std::string::npos) << conn;
  EXPECT_NE(conn.find("Data Source=db1"), std::string::npos) << conn;
  EXPECT_EQ(ini.ReadString("HandSetInfo", "Psd", "").rfind("ENC1:", 0), 0u);
  // ConnString no longer holds a password and Psd is now protected, so the second read returns the
  // same values without rewriting either key.
  const HandSetSettings again = ReadHandSetSettings(ini_, key_);
  EXPECT_EQ(again.Psd, "s3cret");
  EXPECT_EQ(again.ConnString, settings.ConnString);
}

TEST(GatewayProgramTest, MapsTheWindowsNameIntoTheProgramFolder) {
  std::string pattern = (fs::temp_directory_path() / "qv-zq-XXXXXX").string();
  const fs::path dir = ::mkdtemp(pattern.data());
  // Only ZQ exists, so "zq.exe" must resolve to it through the case-insensitive match. ZQ2 shows
  // that a name with no file still resolves.
  std::ofstream(dir / "ZQ").put('x');
  EXPECT_EQ(GatewayProgram(dir, "ZQ.EXE"), dir / "ZQ");
  EXPECT_EQ(GatewayProgram(dir, "zq.exe"), dir / "ZQ");  // case does not matter
  EXPECT_EQ(GatewayProgram(dir, "ZQ"), dir / "ZQ");
  EXPECT_EQ(GatewayProgram(dir, "ZQ2.EXE"), dir / "ZQ2");  // need not exist yet
  // Each name fails the plain-name check through a slash or backslash, being empty or "..", or a
  // control byte (the newline).
  for (const char* outside : {"..\\ZQ.EXE", "/bin/sh", "sub/../../ZQ", "",
                              "sub/ZQ", "sub\\ZQ", "..", "ZQ\n"}) {
    SCOPED_TRACE(outside);
    EXPECT_THROW(GatewayProgram(dir, outside), platform::core::IoError);
  }
  fs::remove_all(dir);
}

}  // namespace
}  // namespace backend
