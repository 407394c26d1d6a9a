/*
 * Drives TfrmBaseInfo as a view would, calling FormCreate, the change handlers and then OK or
 * Cancel, against a real handSet.ini, key file and autostart folder in a fresh temporary folder
 * per test. WriteSiteFile seeds a site's file with a protected password and an autostart entry.
 * The tests then check the file's bytes, the password as stored and as opened with the key, the
 * messages the fake prompts recorded, and what the running settings took over.
 */
#include "backend/forms/base_info_form.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "platform/db/connection_string.h"
#include "platform/files/atomic_file.h"
#include "platform/files/ini_file.h"
#include "platform/proc/autostart.h"
#include "platform/prompt/prompts_fake.h"
#include "platform/secret/secret_box.h"

namespace backend {
namespace {

namespace fs = std::filesystem;
using platform::files::ReadFile;

// A program folder with SystemSet/handSet.ini and an autostart folder.
class BaseInfoFormTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "qv-bi-XXXXXX").string();
    // mkdtemp fills in the XXXXXX of the buffer in place, so each test gets its own folder,
    // removed again in TearDown.
    dir_ = ::mkdtemp(pattern.data());
    ini_ = dir_ / "SystemSet" / "handSet.ini";
    key_ = dir_ / "SystemSet" / "qvsecret.key";
    autostart_ = dir_ / "autostart";
  }
  void TearDown() override { fs::remove_all(dir_); }

  // The file as a site has it: blanks round '=', a ConnString beside the
  // SQL Server keys, the password protected, and autostart on.
  void WriteSiteFile() {
    // Psd is left out here and added below through WriteSecret, so the file holds it protected the
    // way the service stores it.
    platform::files::WriteFileAtomically(
        ini_,
        "[HandSetInfo]\r\nServerName = db1\r\nUserID=qv\r\n"
        "ConnString=Provider=SQLite;Data Source=qvdemo.db\r\n"
        "ZqName=ZQ.EXE\r\nAutoRun=1\r\nShowVipPrice=0\r\n");
    platform::files::IniFile ini(ini_);
    const platform::secret::SecretBox box(key_);
    platform::secret::WriteSecret(ini, "HandSetInfo", "Psd", "s3cret", box);
    platform::proc::WriteAutostartEntry("QvHandSet", "/opt/qv/QvHandSet",
                                        autostart_);
  }

  BaseInfoServices Services() {
    // The temporary folder itself is the program folder that ZqName must lie in.
    return {ini_, key_, dir_, "/opt/qv/QvHandSet", autostart_, prompts_};
  }

  // The raw Psd text as it stands in the file, protected or not.
  std::string StoredPsd() {
    const platform::files::IniFile ini(ini_);
    return ini.ReadString("HandSetInfo", "Psd", "");
  }
  // Psd opened with the key file, that is the password itself.
  std::string OpenedPsd() {
    platform::files::IniFile ini(ini_);
    const platform::secret::SecretBox box(key_);
    return platform::secret::ReadSecret(ini, "HandSetInfo", "Psd", "", box);
  }

  fs::path dir_, ini_, key_, autostart_;
  platform::prompt::FakePrompts prompts_;
};

TEST_F(BaseInfoFormTest, ConfirmingWithoutChangesLeavesTheFilesAsTheyWere) {
  WriteSiteFile();
  HandSetSettings settings = ReadHandSetSettings(ini_, key_);
  const std::string before = ReadFile(ini_);
  const std::string entry = ReadFile(autostart_ / "QvHandSet.desktop");
  TfrmBaseInfo form(settings, Services());
  form.FormCreate();
  EXPECT_EQ(form.state().edtServer, "db1");
  EXPECT_EQ(form.state().edtPsd, "********");  // never the password itself
  EXPECT_TRUE(form.state().ckbxAutoRun);
  form.btnOkClick();
  EXPECT_TRUE(form.state().closed && form.state().accepted);
  // Byte equality of the whole file shows every key was skipped, the blanks around ServerName's
  // '=' kept and Psd not protected anew.
  EXPECT_EQ(ReadFile(ini_), before);  // the stored protected Psd is kept
  EXPECT_EQ(ReadFile(autostart_ / "QvHandSet.desktop"), entry);
  // No retype, so the running password is still the one read at start, not the mask.
  EXPECT_EQ(settings.Psd, "s3cret");
  EXPECT_TRUE(prompts_.shown().empty());
}

TEST_F(BaseInfoFormTest, ChangesAreWrittenAndTakenOver) {
  WriteSiteFile();
  HandSetSettings settings = ReadHandSetSettings(ini_, key_);
  TfrmBaseInfo form(settings, Services());
  form.FormCreate();
  form.edtServerChange("db2");
  form.edtPsdChange("n3w-pass");
  form.ckbxAutoRunClick(false);
  form.ckbxShowVipPriceClick(true);
  form.btnOkClick();
  ASSERT_TRUE(form.state().accepted);
  const std::string text = ReadFile(ini_);
  // Neither the new password in clear nor the mask text may reach the file, only the protected
  // form.
  EXPECT_EQ(text.find("n3w-pass"), std::string::npos) << text;
  EXPECT_EQ(text.find("********"), std::string::npos) << text;
  EXPECT_EQ(OpenedPsd(), "n3w-pass");
  const platform::files::IniFile ini(ini_);
  EXPECT_EQ(ini.ReadString("HandSetInfo", "ServerName", ""), "db2");
  // AutoRun goes from 1 to 0 and ShowVipPrice from 0 to 1, so both bool keys are rewritten.
  EXPECT_EQ(ini.ReadString("HandSetInfo", "AutoRun", ""), "0");
  EXPECT_EQ(ini.ReadString("HandSetInfo", "ShowVipPrice", ""), "1");
  // The shown ConnString holds no password, so it stays exactly as seeded.
  EXPECT_EQ(ini.ReadString("HandSetInfo", "ConnString", ""),
            "Provider=SQLite;Data Source=qvdemo.db");
  EXPECT_EQ(settings.ServerName, "db2");
  EXPECT_EQ(settings.Psd, "n3w-pass");
  EXPECT_TRUE(settings.ShowVipPrice);
  EXPECT_FALSE(fs::exists(autostart_ / "QvHandSet.desktop"));

  // Ticking autostart again writes the executable's path.
  TfrmBaseInfo again(settings, Services());
  again.FormCreate();
  again.ckbxAutoRunClick(true);
  again.btnOkClick();
  EXPECT_EQ(platform::proc::ReadAutostartEntry("QvHandSet", autostart_),
            "/opt/qv/QvHandSet");
}

// No field is touched: the clear-text Psd alone makes OK rewrite it protected, with the same
// password inside.
TEST_F(BaseInfoFormTest, APasswordStoredInTheClearIsProtectedOnConfirm) {
  platform::files::WriteFileAtomically(ini_,
                                       "[HandSetInfo]\r\nPsd=plain-old\r\n");
  HandSetSettings settings;  // as read before the file was protected
  settings.Psd = "plain-old";
  TfrmBaseInfo form(settings, Services());
  form.FormCreate();
  form.btnOkClick();
  EXPECT_TRUE(platform::secret::IsProtected(StoredPsd()));
  EXPECT_EQ(OpenedPsd(), "plain-old");
}

TEST_F(BaseInfoFormTest, RefusesWhatCannotBeSaved) {
  struct Case {
    const char* why;
    const char* zq_name;
    bool ini_is_folder;
    const char* message;  // the start of the message shown
  };
  // The first four cases are refused by the ZqName check before anything is written; the last
  // passes it and fails at the write.
  const Case cases[] = {
      {"a path", "/bin/sh", false, "手持程序名必须是程序目录中的文件名"},
      {"a folder part", "tools/ZQ", false,
       "手持程序名必须是程序目录中的文件名"},
      {"out of the folder", "..\\ZQ.EXE", false,
       "手持程序名必须是程序目录中的文件名"},
      {"empty", "", false, "手持程序名必须是程序目录中的文件名"},
      {"a settings file that cannot be written", "ZQ", true, "设置未能保存: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    fs::remove_all(dir_ / "SystemSet");
    if (c.ini_is_folder) {
      // A folder standing at the ini path makes the write fail.
      fs::create_directories(ini_);
    } else {
      WriteSiteFile();
    }
    const std::string before = c.ini_is_folder ? "" : ReadFile(ini_);
    HandSetSettings settings;
    platform::prompt::FakePrompts prompts;
    TfrmBaseInfo form(
        settings, {ini_, key_, dir_, "/opt/qv/QvHandSet", autostart_, prompts});
    form.FormCreate();
    // A changed field, so a write that went through would have altered the file.
    form.edtServerChange("elsewhere");
    form.edtZqChange(c.zq_name);
    form.btnOkClick();
    EXPECT_FALSE(form.state().closed);
    ASSERT_EQ(prompts.infos().size(), 1u);
    // rfind from position 0 is a prefix test: it returns 0 only when the message starts with the
    // expected text.
    EXPECT_EQ(prompts.infos()[0].rfind(c.message, 0), 0u) << prompts.infos()[0];
    if (c.ini_is_folder) {
      EXPECT_NE(prompts.infos()[0].find(ini_.string()), std::string::npos);
    } else {
      EXPECT_EQ(ReadFile(ini_), before);
    }
    // The default ServerName stays because settings are taken over only after a successful write.
    EXPECT_EQ(settings.ServerName, ".");  // nothing taken over
  }
}

// Every SQLite and PostgreSQL site runs on ConnString: the dialog shows and
// edits that, not the SQL Server keys the service does not use.
TEST_F(BaseInfoFormTest, EditsTheConnStringTheServiceRunsOn) {
  WriteSiteFile();
  HandSetSettings settings = ReadHandSetSettings(ini_, key_);
  TfrmBaseInfo form(settings, Services());
  form.FormCreate();
  EXPECT_TRUE(form.state().conn_string_shown);
  EXPECT_EQ(form.state().edtConnString,
            "Provider=SQLite;Data Source=qvdemo.db");
  EXPECT_EQ(form.state().edtPsd, "********");

  // PostgreSQL with its password typed into the string: the password goes,
  // protected, to Psd; the string is stored without it.
  form.edtConnStringChange(
      " Provider=PostgreSQL;Data Source=dbhost;Initial Catalog=qv;"
      "User ID=qv;Password=pg-s3cret ");
  // The blanks around the string are trimmed and its password moved into Psd before writing.
  form.btnOkClick();
  ASSERT_TRUE(form.state().accepted);
  const std::string text = ReadFile(ini_);
  EXPECT_EQ(text.find("pg-s3cret"), std::string::npos) << text;
  const platform::files::IniFile ini(ini_);
  const std::string stored = ini.ReadString("HandSetInfo", "ConnString", "");
  const auto spec = platform::db::ParseConnectionString(stored);
  ASSERT_TRUE(spec.ok()) << stored;
  EXPECT_EQ(spec->backend, platform::db::Backend::kPostgresql);
  EXPECT_EQ(spec->data_source, "dbhost");
  EXPECT_EQ(spec->password, "");
  // ServerName was not edited, so it keeps the seeded value while the dialog shows the ConnString
  // instead.
  EXPECT_EQ(ini.ReadString("HandSetInfo", "ServerName", ""), "db1");
  EXPECT_EQ(OpenedPsd(), "pg-s3cret");
  EXPECT_EQ(settings.ConnString, stored);
  EXPECT_EQ(settings.Psd, "pg-s3cret");

  // What the service reads back at its next start is that connection.
  const HandSetSettings next = ReadHandSetSettings(ini_, key_);
  // ReadHandSetSettings yields the same string and password, so the service's next start uses this
  // connection.
  EXPECT_EQ(next.ConnString, stored);
  EXPECT_EQ(next.Psd, "pg-s3cret");

  // Opened again and confirmed unchanged: the file stays as it is.
  const std::string before = ReadFile(ini_);
  TfrmBaseInfo again(settings, Services());
  again.FormCreate();
  EXPECT_EQ(again.state().edtConnString, stored);
  // The stored string has no password, so it comes back untouched and nothing is rewritten.
  again.btnOkClick();
  EXPECT_EQ(ReadFile(ini_), before);

  // A string that is empty or names no database is refused; nothing written.
  for (const char* bad : {"  ", "Provider=Oracle;Data Source=x"}) {
    // Blanks alone trim to empty and the Oracle provider is not parsed; both are refused with the
    // same message prefix.
    SCOPED_TRACE(bad);
    platform::prompt::FakePrompts prompts;
    TfrmBaseInfo refused(
        settings, {ini_, key_, dir_, "/opt/qv/QvHandSet", autostart_, prompts});
    refused.FormCreate();
    refused.edtConnStringChange(bad);
    refused.btnOkClick();
    EXPECT_FALSE(refused.state().closed);
    ASSERT_EQ(prompts.infos().size(), 1u);
    EXPECT_EQ(prompts.infos()[0].rfind("数据库连接", 0), 0u)
        << prompts.infos()[0];
    EXPECT_EQ(ReadFile(ini_), before);
  }

  // Without ConnString (a SQL Server site) the dialog keeps the SQL Server
  // keys.
  HandSetSettings sql_server;
  TfrmBaseInfo keys(sql_server, Services());
  keys.FormCreate();
  // Default settings have an empty ConnString, so the dialog keeps the SQL Server keys.
  EXPECT_FALSE(keys.state().conn_string_shown);
}

// Edits to a field, the password and the autostart box are all dropped on Cancel: the file, the
// entry and the running settings stay as they were.
TEST_F(BaseInfoFormTest, CancelWritesNothing) {
  WriteSiteFile();
  HandSetSettings settings = ReadHandSetSettings(ini_, key_);
  const std::string before = ReadFile(ini_);
  TfrmBaseInfo form(settings, Services());
  form.FormCreate();
  form.edtServerChange("db9");
  form.edtPsdChange("other");
  form.ckbxAutoRunClick(false);
  form.btnCancelClick();
  EXPECT_TRUE(form.state().closed);
  EXPECT_FALSE(form.state().accepted);
  EXPECT_EQ(ReadFile(ini_), before);
  EXPECT_TRUE(fs::exists(autostart_ / "QvHandSet.desktop"));
  EXPECT_EQ(settings.ServerName, "db1");
}

}  // namespace
}  // namespace backend
