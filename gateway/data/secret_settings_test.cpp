/*
 * Runs ProtectSecretSettings on one fixture file twice: once with a working machine key, checking
 * the log line, the opened values and the untouched entries; and once with an unusable key file,
 * checking that the file stays byte for byte unchanged.
 */
#include "gateway/data/secret_settings.h"

#include <gtest/gtest.h>

#include "gateway/data/app_dir.h"
#include "gateway/data/temp_app_dir_fake.h"
#include "platform/files/atomic_file.h"
#include "platform/files/ini_file.h"
#include "platform/secret/secret_box.h"

namespace gateway::data {
namespace {

// The fixture mixes cases. Secrets sit in two sections, one key is in lower case, IWAPPKEY is
// empty and so must stay as it is, OrderTitle is no secret, and the CODEPAY entry is in the
// skipped section.
constexpr char kFile[] =
    "[KESTRIM]\r\nAliShopKey=ali-1\r\nOrderTitle=Shop\r\nwxshopkey=wx-2\r\n"
    "IWAPPKEY=\r\n[pay]\r\nUpayPasswd=upay-3\r\n"
    "[CODEPAY]\r\n28123=paying\r\n";

TEST(ProtectSecretSettingsTest, ProtectsEveryClearSecretOnce) {
  TempAppDir folder;
  platform::files::WriteFileAtomically(IniFilePath(), kFile);
  platform::files::IniFile ini(IniFilePath());
  EXPECT_EQ(ProtectSecretSettings(ini),
            "zqkvr.ini [KESTRIM] AliShopKey, wxshopkey; [pay] UpayPasswd: "
            "已加密保存");
  const platform::secret::SecretBox box;
  // The helper opens a protected value and prefixes a clear one with "(clear) ", so a value left
  // unprotected fails the comparison instead of matching.
  const auto opened = [&](const char* section, const char* key) {
    const std::string value = ini.ReadString(section, key, "");
    return platform::secret::IsProtected(value) ? box.Unprotect(value)
                                                : "(clear) " + value;
  };
  EXPECT_EQ(opened("KESTRIM", "AliShopKey"), "ali-1");
  EXPECT_EQ(opened("KESTRIM", "WXShopKey"), "wx-2");
  EXPECT_EQ(opened("pay", "UpayPasswd"), "upay-3");
  EXPECT_EQ(ini.ReadString("KESTRIM", "OrderTitle", ""), "Shop");
  EXPECT_EQ(ini.ReadString("KESTRIM", "IWAPPKEY", "-"), "");
  EXPECT_EQ(ini.ReadString("CODEPAY", "28123", ""), "paying");
  // A protected value is left as it is.
  const std::string text = platform::files::ReadFile(IniFilePath());
  // With nothing left in the clear, the second pass returns "" and must not rewrite the file at
  // all.
  EXPECT_EQ(ProtectSecretSettings(ini), "");
  EXPECT_EQ(platform::files::ReadFile(IniFilePath()), text);
}

TEST(ProtectSecretSettingsTest,
     WithoutAUsableMachineKeyNothingChangesAndTheLineSaysWhy) {
  TempAppDir folder;
  platform::files::WriteFileAtomically(IniFilePath(), kFile);
  // A too-short key file stands in for an unusable machine key, so building or using the box
  // throws before anything is written.
  platform::files::WriteFileAtomically(platform::secret::DefaultKeyFile(),
                                       "short");
  platform::files::IniFile ini(IniFilePath());
  const std::string line = ProtectSecretSettings(ini);
  // rfind with position 0 checks only that the line starts with this prefix, because the reason
  // text after it comes from the exception.
  EXPECT_EQ(line.rfind("zqkvr.ini [KESTRIM] AliShopKey, wxshopkey; [pay] "
                       "UpayPasswd: 仍未加密(",
                       0),
            0u)
      << line;
  // The log line must not carry a secret's value, and the file must be exactly what was written.
  EXPECT_EQ(line.find("ali-1"), std::string::npos);
  EXPECT_EQ(platform::files::ReadFile(IniFilePath()), kFile);
}

}  // namespace
}  // namespace gateway::data
