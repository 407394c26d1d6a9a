/*
 * Tests SecretBox, IsProtected, ReadSecret, WriteSecret and DefaultKeyFile against real files. The
 * fixture gives each test its own empty temporary folder and removes it afterwards. key_file_
 * names a file inside that folder that does not exist yet, so the first SecretBox of each test
 * creates a new key there. The tests cover round trips, clear text read as it stands, rejection of
 * damaged values, the mode and size of the key file, eight threads creating one key, the upgrade
 * of clear INI values and the choice of key file.
 */
#include "platform/secret/secret_box.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/files/app_dir.h"
#include "platform/files/atomic_file.h"
#include "platform/files/ini_file.h"

namespace platform::secret {
namespace {

namespace fs = std::filesystem;

class SecretBoxTest : public testing::Test {
 protected:
  void SetUp() override {
    // The folder is named after the running test, so no two tests share a key file; remove_all
    // first clears anything a broken earlier run left behind.
    folder_ =
        fs::temp_directory_path() /
        ("secret_" +
         std::string(
             testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    // Only the path is set, and SystemSet is not created, so the constructor must create the
    // folders itself.
    key_file_ = folder_ / "SystemSet" / "qvsecret.key";
  }
  void TearDown() override { fs::remove_all(folder_); }

  // The mask 07777 drops the file-type bits, so the result compares exactly with 0600; a failed
  // stat is reported and yields 0 from the zeroed struct.
  unsigned ModeOf(const fs::path& file) const {
    struct stat info {};
    EXPECT_EQ(::stat(file.c_str(), &info), 0);
    return info.st_mode & 07777;
  }

  fs::path folder_;
  fs::path key_file_;
};

TEST_F(SecretBoxTest, RoundTripsEveryValue) {
  const SecretBox box(key_file_);
  const std::string values[] = {
      "",
      "sa",
      "p@ss word;=[]",
      "密钥：电子菜谱",
      std::string(5000, 'k'),
      std::string("nul\0inside", 10),
  };
  for (const std::string& plain : values) {
    SCOPED_TRACE(plain.size());
    const std::string sealed = box.Protect(plain);
    EXPECT_TRUE(IsProtected(sealed));
    EXPECT_TRUE(sealed.starts_with("ENC1:"));
    // The clear text is nowhere in the sealed one (a value of a few
    // characters may turn up in the Base64 text by chance).
    if (plain.size() >= 6) {
      EXPECT_EQ(sealed.find(plain), std::string::npos);
    }
    EXPECT_EQ(box.Unprotect(sealed), plain);
  }
  // A fresh nonce each time: the same value never gives the same text.
  EXPECT_NE(box.Protect("sa"), box.Protect("sa"));
  // Another box on the same key file opens it.
  EXPECT_EQ(SecretBox(key_file_).Unprotect(box.Protect("sa")), "sa");
}

TEST_F(SecretBoxTest, ClearTextIsReadAsItStands) {
  const SecretBox box(key_file_);
  // "enc1:" in lower case and "ENC1" without the colon show that the prefix check is exact and
  // case-sensitive.
  for (const char* clear : {"", "sa", "enc1:lower case is clear", "ENC1"}) {
    SCOPED_TRACE(clear);
    EXPECT_FALSE(IsProtected(clear));
    EXPECT_EQ(box.Unprotect(clear), clear);
  }
}

TEST_F(SecretBoxTest, TamperingIsAnErrorNotGarbage) {
  const SecretBox box(key_file_);
  const std::string sealed = box.Protect("database password");
  // The payload is 12 nonce + 17 text + 16 tag = 45 bytes, which is 60 Base64 characters after the
  // 5-character prefix; substr(5, 12) is only 9 bytes, fewer than the 28 of nonce and tag.
  std::vector<std::string> damaged = {
      "ENC1:",                              // nothing after the prefix
      "ENC1:!!!!",                          // not Base64
      "ENC1:" + sealed.substr(5, 12),       // shorter than nonce and tag
      sealed.substr(0, sealed.size() - 4),  // cut
      sealed + "AAAA",                      // lengthened
      "ENC1: " + sealed.substr(5),
  };
  // One changed character in each part: nonce, cipher text, tag.
  for (const std::size_t at : {6ul, 22ul, sealed.size() - 3}) {
    // Index 6 lies in the first 16 characters, which hold the nonce; 22 falls in the cipher text;
    // size-3 lies in the tag. Swapping 'A' and 'B' always changes the character and keeps it valid
    // Base64.
    std::string flipped = sealed;
    flipped[at] = flipped[at] == 'A' ? 'B' : 'A';
    damaged.push_back(flipped);
  }
  for (const std::string& text : damaged) {
    SCOPED_TRACE(text);
    try {
      (void)box.Unprotect(text);
      ADD_FAILURE() << "opened a damaged value";
    } catch (const SecretError& error) {
      // Even when opening fails, the exception text must not carry the clear value.
      EXPECT_EQ(std::string(error.what()).find("database password"),
                std::string::npos);
    }
  }
  // Made under another machine key.
  const SecretBox other(folder_ / "other.key");
  EXPECT_THROW((void)other.Unprotect(sealed), SecretError);
}

TEST_F(SecretBoxTest, KeyFileIsPrivateAndChecked) {
  { const SecretBox box(key_file_); }
  EXPECT_EQ(ModeOf(key_file_), 0600u);
  EXPECT_EQ(fs::file_size(key_file_), 32u);
  // perms::all gives 0777, so the next constructor must tighten the mode back to 0600.
  fs::permissions(key_file_, fs::perms::all);  // someone loosened it
  { const SecretBox box(key_file_); }
  EXPECT_EQ(ModeOf(key_file_), 0600u);

  const fs::path short_key = folder_ / "short.key";
  files::WriteFileAtomically(short_key, "too short",
                             fs::perms::owner_read | fs::perms::owner_write);
  // "too short" is 9 bytes, not 32; the next line passes a folder instead of a file.
  EXPECT_THROW(SecretBox{short_key}, SecretError);
  EXPECT_THROW(SecretBox{folder_}, SecretError);  // a folder
}

TEST_F(SecretBoxTest, ProcessesStartingTogetherShareOneKey) {
  // Each thread writes only its own element, so no lock is needed; all eight threads race to
  // create the same missing key.
  std::vector<std::unique_ptr<SecretBox>> boxes(8);
  std::vector<std::thread> threads;
  for (auto& box : boxes) {
    threads.emplace_back([&] { box = std::make_unique<SecretBox>(key_file_); });
  }
  for (std::thread& thread : threads) thread.join();
  const std::string sealed = boxes[0]->Protect("shared");
  for (const auto& box : boxes) EXPECT_EQ(box->Unprotect(sealed), "shared");
  int entries = 0;
  // Only the key file should remain in SystemSet.
  for (const auto& entry : fs::directory_iterator(key_file_.parent_path())) {
    (void)entry;
    ++entries;
  }
  EXPECT_EQ(entries, 1);  // no temporary key files left
}

TEST_F(SecretBoxTest, ReadSecretUpgradesAClearValue) {
  const fs::path ini_path = folder_ / "handSet.ini";
  files::WriteFileAtomically(
      ini_path, "[HandSetInfo]\r\nPassword=sa123\r\nServer=db\r\n");
  const SecretBox box(key_file_);
  files::IniFile ini(ini_path);
  // The first read returns the clear value and stores it protected.
  EXPECT_EQ(ReadSecret(ini, "HandSetInfo", "Password", "", box), "sa123");
  // A fresh IniFile rereads the file from disk, so this checks what was written, not what ini
  // holds in memory.
  const std::string stored =
      files::IniFile(ini_path).ReadString("HandSetInfo", "Password", "");
  EXPECT_TRUE(IsProtected(stored));
  EXPECT_EQ(files::ReadFile(ini_path).find("sa123"), std::string::npos);
  // The second read must open the value it stored protected.
  EXPECT_EQ(ReadSecret(ini, "HandSetInfo", "Password", "", box), "sa123");
  EXPECT_EQ(ini.ReadString("HandSetInfo", "Server", ""), "db");  // untouched

  // A missing key gives the default and writes nothing.
  EXPECT_EQ(ReadSecret(ini, "HandSetInfo", "Missing", "dflt", box), "dflt");
  EXPECT_FALSE(ini.ValueExists("HandSetInfo", "Missing"));

  WriteSecret(ini, "HandSetInfo", "Token", "tk-1", box);
  EXPECT_TRUE(IsProtected(ini.ReadString("HandSetInfo", "Token", "")));
  EXPECT_EQ(ReadSecret(ini, "HandSetInfo", "Token", "", box), "tk-1");

  // A file that holds a secret is its owner's alone.
  EXPECT_EQ(ModeOf(ini_path), 0600u);
  const fs::path other_ini = folder_ / "zqkvr.ini";
  files::WriteFileAtomically(other_ini, "[KESTRIM]\r\nUSERID=1\r\n");
  // ASSERT, because if the file were already 0600 the later check would prove nothing.
  ASSERT_EQ(ModeOf(other_ini), 0644u);
  files::IniFile other(other_ini);
  WriteSecret(other, "KESTRIM", "AliShopKey", "k", box);
  EXPECT_EQ(ModeOf(other_ini), 0600u);

  // A damaged protected value is an error, not a value.
  ini.WriteString("HandSetInfo", "Token", "ENC1:AAAA");
  EXPECT_THROW((void)ReadSecret(ini, "HandSetInfo", "Token", "", box),
               SecretError);
}

TEST_F(SecretBoxTest, DefaultKeyFileIsInSystemSetOrConfigured) {
  // The test expects DefaultKeyFile under folder_ while app is in scope.
  const files::ScopedAppDir app(folder_);
  ::unsetenv("QV_SECRET_KEY_FILE");
  EXPECT_EQ(DefaultKeyFile(), folder_ / "SystemSet" / "qvsecret.key");
  ::setenv("QV_SECRET_KEY_FILE", (folder_ / "elsewhere.key").c_str(), 1);
  // When set, the variable takes the place of the SystemSet path; it is unset afterwards so other
  // tests see the default.
  EXPECT_EQ(DefaultKeyFile(), folder_ / "elsewhere.key");
  ::unsetenv("QV_SECRET_KEY_FILE");
}

}  // namespace
}  // namespace platform::secret
