#include "gateway/pay/pay_settings.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <fstream>
#include <thread>

#include "gateway/data/secret_keys.h"
#include "gateway/pay/codepay_commands.h"
#include "gateway/pay/codepay_record.h"
#include "gateway/pay/codepay_use.h"
#include "gateway/pay/default_key_pair.h"
#include "gateway/pay/pay_test_fixture.h"
#include "gateway/pay/settings_file_lock.h"
#include "platform/crypto/openssl_cli_testing.h"
#include "platform/crypto/rsa_signature.h"
#include "platform/secret/secret_box.h"

namespace gateway::pay {
namespace {

using gateway::data::IsSecretSettingKey;

using std::chrono::milliseconds;

class PaySettingsTest : public ::testing::Test, public testing::PayFixture {
 protected:
  std::string FileText() const { return platform::files::ReadFile(ini_path()); }
};

TEST_F(PaySettingsTest, AMissingFileGivesTheDefaults) {
  const PaySettings s = ReadPaySettings(ini_path());
  EXPECT_TRUE(s.usedefaultrsa);
  EXPECT_FALSE(s.LocalPrint);
  EXPECT_EQ(s.AliPay_Mod, 0);
  // No key pair comes with the program: the folder makes its own when needed.
  EXPECT_EQ(s.AliDefaultRsaKey, "");
  EXPECT_EQ(s.AliDefaultPlatformKey, "");
  EXPECT_EQ(s.AliTimeouts.connect, milliseconds(6000));
  EXPECT_EQ(s.AliTimeouts.read, milliseconds(30000));
  EXPECT_EQ(s.WXTimeouts.connect, milliseconds(3000));
  EXPECT_EQ(s.LcswTimeouts.read, milliseconds(10000));
  EXPECT_EQ(s.Dc78Timeouts.connect, milliseconds(7000));
}

// The default pair of one fresh program folder, and what its file holds.
struct FolderKey {
  std::string private_key;
  std::string stored;
};

FolderKey FreshFolderKey() {
  gateway::data::TempAppDir folder;
  const auto ini = gateway::data::IniFilePath();
  std::string made;
  FolderKey key{DefaultRsaKey(ini, nullptr, &made), ""};
  // The line for the log carries the public key the shop registers.
  EXPECT_NE(
      made.find("(new RSA public key: " +
                platform::crypto::RsaPublicKeyOf(key.private_key).value() +
                ")"),
      std::string::npos)
      << made;
  EXPECT_EQ(DefaultRsaKey(ini, nullptr, &made),
            key.private_key);  // made once, then kept
  EXPECT_EQ(made, "");
  key.stored = platform::files::IniFile(ini).ReadString("KESTRIM",
                                                        "AliDefaultRsaKey", "");
  EXPECT_EQ(ReadPaySettings(ini).AliDefaultRsaKey, key.private_key);
  return key;
}

TEST(DefaultRsaKeyTest, EveryProgramFolderMakesItsOwnPair) {
  const FolderKey first = FreshFolderKey();
  const FolderKey second = FreshFolderKey();
  EXPECT_NE(first.private_key, second.private_key);
  for (const FolderKey* key : {&first, &second}) {
    // RSA-1024 as one line of PKCS #8, kept only in the protected form.
    EXPECT_GE(key->private_key.size(), 840u);
    EXPECT_LE(key->private_key.size(), 852u);
    EXPECT_TRUE(platform::secret::IsProtected(key->stored));
    EXPECT_EQ(key->stored.find(key->private_key.substr(40, 40)),
              std::string::npos);
    const auto public_key = platform::crypto::RsaPublicKeyOf(key->private_key);
    ASSERT_TRUE(public_key);
    EXPECT_EQ(public_key->size(), 216u);
  }
}

TEST_F(PaySettingsTest, AStoredDefaultKeyIsUsedAndNeverReplaced) {
  platform::crypto::testing::OpensslCli openssl;
  const std::string older = openssl.MakeRsaKey("older");
  Set("AliDefaultRsaKey", older);  // an older file's clear key
  EXPECT_EQ(DefaultRsaKey(ini_path()), older);
  EXPECT_EQ(FileText().find(older.substr(40, 40)), std::string::npos);
  EXPECT_EQ(DefaultRsaKey(ini_path()), older);
  platform::files::IniFile ini(ini_path());
  EXPECT_EQ(RenewSharedDefaultKey(ini), "");  // not a shared pair
  EXPECT_EQ(DefaultRsaKey(ini_path()), older);

  // One that does not open (another machine key) is kept, and said so.
  const std::string foreign =
      "ENC1:AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA";
  Set("AliDefaultRsaKey", foreign);
  EXPECT_EQ(RenewSharedDefaultKey(ini), "");
  try {
    DefaultRsaKey(ini_path());
    ADD_FAILURE() << "a key that does not open was replaced";
  } catch (const DefaultKeyError& error) {
    EXPECT_NE(std::string(error.what()).find("AliDefaultRsaKey"),
              std::string::npos);
  }
  EXPECT_EQ(platform::files::IniFile(ini_path())
                .ReadString("KESTRIM", "AliDefaultRsaKey", ""),
            foreign);
}

// The public key of the pair earlier builds compiled in and their dialog
// saved; its private key is public knowledge and is kept nowhere here.
constexpr char kSharedPublicKey[] =
    "MIGfMA0GCSqGSIb3DQEBAQUAA4GNADCBiQKBgQC+NweCkHg1FJ4p6RD7wVzAFxVxmrHDCwEv"
    "o4WcBoH+XbMa/OXWhBqcDpQ5Xqb7OI5gPJlhHVR9CSmXxAzrQ5Nz0Zqd4laKvFoBHTHieCsU"
    "4pylz9p/+EEeH/j+DR4GcmLxgNZ26vcJVrZLO0unEM8TkqHWmozh3TEl06Lt4KNP7QIDAQAB";

TEST(SharedDefaultKeyTest, IsKnownByTheFingerprintOfItsPublicKey) {
  platform::crypto::testing::OpensslCli openssl;
  openssl.Write("shared.b64", kSharedPublicKey);
  openssl.Run(
      {"base64", "-d", "-A", "-in", "shared.b64", "-out", "shared.der"});
  EXPECT_EQ(openssl.Digest("-sha256", openssl.Read("shared.der")),
            kSharedDefaultKeyFingerprint);
  EXPECT_TRUE(IsSharedDefaultKey(kSharedPublicKey));
  EXPECT_FALSE(IsSharedDefaultKey(openssl.MakeRsaKey("own")));
  EXPECT_FALSE(IsSharedDefaultKey(""));
}

TEST_F(PaySettingsTest, AFolderHoldingASharedPairGetsItsOwnOnce) {
  platform::crypto::testing::OpensslCli openssl;
  const std::string shared = openssl.MakeRsaKey("shared");
  const ScopedSharedDefaultKey known(
      platform::crypto::RsaKeyFingerprint(shared).value());
  struct Case {
    const char* why;
    bool stored_protected;  // else in the clear, as older builds kept it
    bool at_start;          // else when a payment or the dialog needs it
  };
  const Case cases[] = {
      {"protected, at the gateway's start", true, true},
      {"protected, when needed", true, false},
      {"in the clear, at the gateway's start", false, true},
      {"in the clear, when needed", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    std::filesystem::remove(ini_path());
    Set("AliDefaultRsaKey", c.stored_protected
                                ? platform::secret::SecretBox().Protect(shared)
                                : shared);
    // Never handed out to sign with, not even before it is replaced.
    EXPECT_EQ(ReadPaySettings(ini_path()).AliDefaultRsaKey, "");
    std::string line;
    if (c.at_start) {
      platform::files::IniFile ini(ini_path());
      line = RenewSharedDefaultKey(ini);
    } else {
      DefaultRsaKey(ini_path(), &line);
    }
    EXPECT_NE(line.find("AliDefaultRsaKey"), std::string::npos) << line;
    EXPECT_NE(line.find("新的RSA公钥"), std::string::npos) << line;
    const PaySettings s = ReadPaySettings(ini_path());
    ASSERT_FALSE(s.AliDefaultRsaKey.empty());
    // The new public key, for a site without a display to register.
    EXPECT_NE(
        line.find("(new RSA public key: " +
                  platform::crypto::RsaPublicKeyOf(s.AliDefaultRsaKey).value() +
                  ")"),
        std::string::npos)
        << line;
    EXPECT_NE(s.AliDefaultRsaKey, shared);
    EXPECT_FALSE(IsSharedDefaultKey(s.AliDefaultRsaKey));
    EXPECT_TRUE(s.AliDefaultRsaKeyRenewed);
    EXPECT_TRUE(platform::secret::IsProtected(
        platform::files::IniFile(ini_path())
            .ReadString("KESTRIM", "AliDefaultRsaKey", "")));
    EXPECT_EQ(FileText().find(shared.substr(40, 40)), std::string::npos);
    // Once: the folder's own pair stays.
    platform::files::IniFile ini(ini_path());
    EXPECT_EQ(RenewSharedDefaultKey(ini), "");
    EXPECT_EQ(DefaultRsaKey(ini_path(), &line), s.AliDefaultRsaKey);
    EXPECT_EQ(line, "");
  }

  // Without a usable machine key the shared pair is refused, never used.
  std::filesystem::remove(ini_path());
  Set("AliDefaultRsaKey", shared);
  platform::files::WriteFileAtomically(
      platform::files::AppPath("SystemSet\\qvsecret.key"), "short");
  EXPECT_THROW(DefaultRsaKey(ini_path()), DefaultKeyError);
  platform::files::IniFile ini(ini_path());
  EXPECT_NE(RenewSharedDefaultKey(ini).find("无法更换"), std::string::npos);
  EXPECT_EQ(ini.ReadString("KESTRIM", "AliDefaultRsaKey", ""), shared);
}

TEST_F(PaySettingsTest, SecretsAreReadInClearAndKeptProtected) {
  Set("WXShopKey", "clear-key");
  Set("IWAPPKEY", "ENC1:AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA");
  Set("AliConnectMs", "1500");
  Set("WXReadMs", "-5");  // nonsense keeps the default
  Set("OrderTitle", "小店");
  const PaySettings s = ReadPaySettings(ini_path());
  EXPECT_EQ(s.WXShopKey, "clear-key");
  EXPECT_EQ(s.IWAPPKEY, "");  // made under another key: never garbage
  EXPECT_EQ(s.AliTimeouts.connect, milliseconds(1500));
  EXPECT_EQ(s.WXTimeouts.read, milliseconds(10000));
  EXPECT_EQ(FileText().find("clear-key"), std::string::npos);
  EXPECT_NE(FileText().find("WXShopKey=ENC1:"), std::string::npos);
  EXPECT_EQ(ReadPaySettings(ini_path()).WXShopKey, "clear-key");
}

TEST_F(PaySettingsTest, WritesWhatTheDialogEditsWithSecretsProtected) {
  PaySettings s;
  s.WSSTOREID = "852100";
  s.WSAPPKEY = "tok";
  s.ABCCKEY = "ck";
  s.ABCCKEY16 = "ck16";
  s.AliPrivateKey = "MIIpriv";
  s.AliShopKey = "shop";
  s.WXShopKey = "wxkey";
  s.IWAPPKEY = "key78";
  s.OrderTitle = "小店";
  s.LocalPrint = true;
  s.usedefaultrsa = false;
  s.AliPay_Mod = 2;
  s.WeiXPay_Mod = 1;
  WritePaySettings(ini_path(), s);
  const std::string text = FileText();
  for (const char* clear : {"tok", "ck16", "MIIpriv", "wxkey", "key78"}) {
    EXPECT_EQ(text.find(std::string("=") + clear + "\r"), std::string::npos)
        << clear;
  }
  // Every key written as a secret is one of the registry's.
  platform::files::IniFile ini(ini_path());
  for (const auto& [key, value] : ini.ReadSectionValues("KESTRIM")) {
    EXPECT_EQ(value.rfind("ENC1:", 0) == 0, IsSecretSettingKey(key)) << key;
  }
  const PaySettings back = ReadPaySettings(ini_path());
  EXPECT_EQ(back.WSAPPKEY, "tok");
  EXPECT_EQ(back.AliPrivateKey, "MIIpriv");
  EXPECT_EQ(back.IWAPPKEY, "key78");
  EXPECT_EQ(back.OrderTitle, "小店");
  EXPECT_TRUE(back.LocalPrint);
  EXPECT_FALSE(back.usedefaultrsa);
  EXPECT_EQ(back.AliPay_Mod, 2);
  EXPECT_EQ(back.WeiXPay_Mod, 1);
  EXPECT_EQ(back.AliDefaultRsaKey, "");  // an empty pair is never stored
  EXPECT_FALSE(ini.ValueExists("KESTRIM", "AliDefaultRsaKey"));
}

TEST(SecretSettingKeysTest, NamesEverySecretWhateverItsCase) {
  for (const char* key :
       {"AliPrivateKey", "alishopkey", "WXSHOPKEY", "WSAPPKEY", "IWAPPKEY",
        "ABCCKEY", "ABCCKEY16", "iBoxMD5key", "UpayPasswd", "ProxyToken",
        "AliDefaultRsaKey", "WXSignWord"}) {
    EXPECT_TRUE(IsSecretSettingKey(key)) << key;
  }
  for (const char* key :
       {"AliPublicKey", "WSAPPID", "IWSTOREUID", "AliAppID"}) {
    EXPECT_FALSE(IsSecretSettingKey(key)) << key;
  }
}

class CodePayRecordTest : public ::testing::Test, public testing::PayFixture {};

TEST_F(CodePayRecordTest, KeepsOneEntryPerCode) {
  CodePayRecord record(ini_path());
  EXPECT_EQ(record.Read("2811"), "");
  record.Write("2811", "paying");
  record.Write("2812", "P1");
  record.Write("2813", "P1");
  record.Write("2811", "P2");
  EXPECT_EQ(record.Read("2811"), "P2");
  record.EraseHolding("P1");
  EXPECT_EQ(record.Read("2812"), "");
  EXPECT_EQ(record.Read("2813"), "");
  EXPECT_EQ(record.Read("2811"), "P2");
  record.EraseAll();
  EXPECT_FALSE(platform::files::IniFile(ini_path()).SectionExists("CODEPAY"));
  // The file held customers' whole codes: its owner's alone.
  EXPECT_EQ(
      std::filesystem::status(ini_path()).permissions() &
          std::filesystem::perms::mask,
      std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

TEST_F(CodePayRecordTest, AnotherProcessWaitsWhileTheSettingsAreChanged) {
  // What another process of the folder (ZQ --resolve-code) takes: the flock
  // of the lock file beside the settings.
  const std::string lock_file = ini_path().string() + ".lock";
  const auto other_process_may_lock = [&] {
    const int fd = ::open(lock_file.c_str(), O_RDONLY | O_CREAT, 0644);
    const bool locked = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    ::close(fd);
    return locked;
  };
  {
    const SettingsFileGuard guard(ini_path());
    EXPECT_FALSE(other_process_may_lock());
  }
  EXPECT_TRUE(other_process_may_lock());
}

TEST_F(CodePayRecordTest, ConnectionThreadsAndDialogSavesLoseNothing) {
  Set("OrderTitle", "小店");
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([this, t] {
      CodePayRecord record(ini_path());
      for (int i = 0; i < 20; ++i) {
        record.Write("28" + std::to_string(t * 100 + i),
                     "P" + std::to_string(i));
      }
    });
  }
  threads.emplace_back([this] {
    PaySettings settings = ReadPaySettings(ini_path());
    for (int i = 0; i < 3; ++i) {
      settings.LocalShopid = "S" + std::to_string(i);
      WritePaySettings(ini_path(), settings);
    }
  });
  for (std::thread& thread : threads) thread.join();
  CodePayRecord record(ini_path());
  for (int t = 0; t < 4; ++t) {
    for (int i = 0; i < 20; ++i) {
      EXPECT_EQ(record.Read("28" + std::to_string(t * 100 + i)),
                "P" + std::to_string(i));
    }
  }
  const PaySettings settings = ReadPaySettings(ini_path());
  EXPECT_EQ(settings.LocalShopid, "S2");
  EXPECT_EQ(settings.OrderTitle, "小店");
}

TEST_F(CodePayRecordTest, AStartKeepsUnknownOutcomesAndRecentPayments) {
  Set("AliPay_Mod", "1");
  struct Case {
    const char* code;
    const char* entry;
    const char* after;  // the entry after a start at 2026-03-05 14:07:09
  };
  const Case cases[] = {
      // No answer came: the outcome is not known.
      {"2801", "sent:20260305140709123", "sent:20260305140709123"},
      {"2802", "P1", "P1"},    // the guest still confirming
      {"2803", "paying", ""},  // answered as failed
      // Paid 11:59:59 before the start: its retry still reports it.
      {"2804", "paid:P2 20260305020710", "paid:P2 20260305020710"},
      {"2805", "paid:P3 20260305020709", ""},  // paid 12 hours before
      {"2806", "paid:P4 20260304090000", ""},  // the day before
      {"2807", "paid:P5 20260306030710", ""},  // 13 hours ahead: clock set back
      // An earlier build's entry, without its time: kept from this start on.
      {"2808", "paid:P6", "paid:P6 20260305140709"},
  };
  CodePayRecord record(ini_path());
  for (const Case& c : cases) record.Write(c.code, c.entry);
  record.EraseResolved(clock_.Now());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(record.Read(c.code), c.after);
  }
  EXPECT_EQ(ReadPaySettings(ini_path()).AliPay_Mod, 1);

  // With nothing left to keep, the section goes.
  for (const char* code : {"2801", "2802", "2804", "2808"}) record.Erase(code);
  record.EraseResolved(clock_.Now());
  EXPECT_FALSE(platform::files::IniFile(ini_path()).SectionExists("CODEPAY"));
}

TEST_F(CodePayRecordTest, APaymentIsWrittenWithItsTimeAndOldOnesGo) {
  CodePayRecord record(ini_path());
  record.Write("2801", "paid:P1 20260305020709");  // 12 hours before
  record.Write("2802", "paid:P2 20260305020710");
  record.Write("2803", "sent:20260304090000123");  // the day before, unknown
  record.Write("2804", "P4");
  record.WritePaid("2805", "P5", clock_.Now());
  EXPECT_EQ(record.Read("2805"), "paid:P5 20260305140709");
  EXPECT_EQ(record.Read("2801"), "");
  EXPECT_EQ(record.Read("2802"), "paid:P2 20260305020710");
  EXPECT_EQ(record.Read("2803"), "sent:20260304090000123");
  EXPECT_EQ(record.Read("2804"), "P4");
}

TEST_F(CodePayRecordTest, EntriesOfAChargeNameItsBill) {
  CodePayRecord charge(ini_path());
  charge.ChargeFor(
      {" A001\t", 1250, "", ""});  // as the file gives it back: A001
  charge.Write("2801", "sent:B1");
  charge.WritePaid("2802", "P2", clock_.Now());
  charge.Write("2803", "paid:P3");  // an earlier build's, without its time
  CodePayRecord plain(ini_path());
  plain.Write("2804", "P4");  // written by hand, for no bill
  const auto stored = [&](const char* code) {
    return platform::files::IniFile(ini_path()).ReadString("CODEPAY", code, "");
  };
  EXPECT_EQ(stored("2801"), "sent:B1|1250|A001");
  EXPECT_EQ(stored("2802"), "paid:P2 20260305140709|1250|A001");
  EXPECT_EQ(charge.Read("2802"), "paid:P2 20260305140709");
  EXPECT_EQ(charge.ReadEntry("2801").bill, (CodePayBill{"A001", 1250, "", ""}));
  EXPECT_FALSE(charge.ReadEntry("2804").bill);

  // The handheld names the bill: it is the bill, wherever its desk went.
  CodePayRecord named(ini_path());
  named.ChargeFor({"A001", 1250, "B|1", "AliPay"});
  named.Write("2805", "sent:B5");
  EXPECT_EQ(stored("2805"), "sent:B5|1250|A001|B 1|AliPay");
  EXPECT_EQ(named.ReadEntry("2805").bill,
            (CodePayBill{"A001", 1250, "B 1", "AliPay"}));

  struct Case {
    CodePayBill bill;
    const char* code;
    bool another;
  };
  const Case cases[] = {
      {{"A001", 1250, "", ""}, "2801", false},
      {{"A001 ", 1250, "", ""}, "2802", false},
      {{"A002", 1250, "", ""}, "2801", true},
      {{"A001", 1300, "", ""}, "2802", true},
      {{"A002", 99, "", ""}, "2804", false},  // no bill: any try may resume it
      // The next guests' bill of the desk, for the same amount.
      {{"A001", 1250, "B2", ""}, "2805", true},
      {{"A001", 1250, "B 1", ""}, "2805", false},
      {{"A009", 1250, "B 1", "WeiXinPay"}, "2805", false},  // moved desk
      {{"A001", 1250, "B 1", ""}, "2801", true},  // a bill where none was named
      {{"A001", 1250, "", ""}, "2805", true},     // ... and the other way round
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code + (" " + c.bill.desk));
    CodePayRecord again(ini_path());
    again.ChargeFor(c.bill);
    EXPECT_EQ(again.ForAnotherBill(again.ReadEntry(c.code)), c.another);
  }

  // A start and a refund keep and find entries by their value.
  plain.EraseResolved(clock_.Now());
  EXPECT_EQ(stored("2801"), "sent:B1|1250|A001");
  EXPECT_EQ(stored("2803"), "paid:P3 20260305140709|1250|A001");
  plain.EraseHolding("P2");
  EXPECT_EQ(stored("2802"), "");
}

TEST(EntryOrderIdTest, NamesTheOrderOfAPaidOrWaitingEntry) {
  struct Case {
    const char* entry;
    const char* order_id;
    bool waiting_since;  // since 2026-03-05 14:07:09
  };
  const Case cases[] = {
      {"paid:P77 20260305140709", "P77", false},
      {"paid:P77", "P77", false},           // written without its time
      {"P77 20260305140709", "P77", true},  // the guest still confirming
      {"P77", "P77", false},                // ... as an earlier build wrote it
      // No time of a calendar: all of it is the order id.
      {"paid:P77 20261305140709", "P77 20261305140709", false},
      {"sent:20260305140709123", "", false},
      {"paying", "", false},
      {"", "", false},
  };
  const testing::StillClock since(2026, 3, 5, 14, 7, 9, 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry);
    EXPECT_EQ(EntryOrderId(c.entry), c.order_id);
    EXPECT_EQ(WaitingSince(c.entry),
              c.waiting_since ? std::optional(since.Now()) : std::nullopt);
  }
  EXPECT_EQ(WaitingEntry("P77", since.Now()), "P77 20260305140709");

  // What a charge whose answer never came names.
  EXPECT_EQ(UnconfirmedEntry("T1", "20260305140709"), "sent:T1 20260305140709");
  const auto read = ReadUnconfirmed("sent:T1 20260305140709");
  ASSERT_TRUE(read);
  EXPECT_EQ(read->number, "T1");
  EXPECT_EQ(read->sent_at, "20260305140709");
  EXPECT_EQ(ReadUnconfirmed("sent:T1")->sent_at, "");
  EXPECT_FALSE(ReadUnconfirmed("paid:T1 20260305140709"));
}

TEST_F(CodePayRecordTest, APaymentPastItsLifeCountsAsNoneWhenRead) {
  CodePayRecord record(ini_path());
  record.Write("2801", "paid:P1 20260305020709");  // 12 hours before
  record.Write("2802", "paid:P2 20260305020710");
  record.Write("2803", "sent:20260304090000123");  // unknown: never outlived
  EXPECT_EQ(record.ReadCurrentEntry("2801", clock_.Now()).value, "");
  EXPECT_EQ(record.Read("2801"), "");  // and it went
  EXPECT_EQ(record.ReadCurrentEntry("2802", clock_.Now()).value,
            "paid:P2 20260305020710");
  EXPECT_EQ(record.ReadCurrentEntry("2803", clock_.Now()).value,
            "sent:20260304090000123");
}

TEST_F(CodePayRecordTest, TheCashierResolvesOnlyAChargeWhoseOutcomeIsUnknown) {
  CodePayRecord charge(ini_path());
  charge.ChargeFor({"A001", 1250, "B1", "AliPay"});
  charge.WriteSent("2801", "N1", "20260305140000");
  charge.WriteSent("2802", "N2");
  charge.WritePaid("2803", "P3", clock_.Now());
  charge.Write("2804", "P4 20260305140709");
  const auto stored = [&](const char* code) {
    return platform::files::IniFile(ini_path()).ReadString("CODEPAY", code, "");
  };
  CodePayRecord cashier(ini_path());
  struct Case {
    const char* code;
    std::optional<std::string> order_id;
    Resolution want;
    const char* after;
  };
  const Case cases[] = {
      // Paid: the payment, for its bill, from now on.
      {"2801", "P1", Resolution::kResolved,
       "paid:P1 20260305140709|1250|A001|B1|AliPay"},
      // Not paid: the code may be charged again.
      {"2802", std::nullopt, Resolution::kResolved, ""},
      {"2802", std::nullopt, Resolution::kNoEntry, ""},
      {"2803", "P9", Resolution::kNotUnconfirmed,
       "paid:P3 20260305140709|1250|A001|B1|AliPay"},
      {"2804", std::nullopt, Resolution::kNotUnconfirmed,
       "P4 20260305140709|1250|A001|B1|AliPay"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(cashier.ResolveUnconfirmed(c.code, c.order_id, clock_.Now()),
              c.want);
    EXPECT_EQ(stored(c.code), c.after);
  }
}

TEST_F(CodePayRecordTest, AnAnswerIsNotLostToAFileThatCannotBeWritten) {
  CodePayRecord record(ini_path());
  record.Write("2801", "sent:N1");
  std::vector<std::string> failures;
  record.OnWriteFailure(
      [&](const std::exception& error) { failures.push_back(error.what()); });
  {
    const testing::ScopedFileSizeLimit full(8);
    // The note before a charge must be written, or no charge goes.
    EXPECT_THROW(record.WriteSent("2802", "N2"), platform::core::IoError);
    // What an answer says goes to the handler.
    record.WritePaid("2801", "P1", clock_.Now());
    record.Write("2801", "P1 20260305140709");
    record.Erase("2801");
  }
  EXPECT_EQ(failures.size(), 3u);
  EXPECT_NE(failures.at(0).find(ini_path().string()), std::string::npos);
  EXPECT_EQ(record.Read("2801"), "sent:N1");  // the next try looks it up
  EXPECT_EQ(record.Read("2802"), "");
}

TEST_F(CodePayRecordTest, ASettlementsClaimOnAPaymentOutlivesTheMonthAfter) {
  using std::chrono::hours;
  const hours day(24);
  const auto booked = clock_.Now();
  const auto holder = [&](const char* order_id) {
    return CodePayRecord(ini_path()).HolderOf(order_id, "2899");
  };
  // Claims an earlier build kept in the settings file: with their time, and
  // without it (dated from the start that moves them).
  platform::files::IniFile old(ini_path());
  old.WriteString("CODEPAYUSE", "OLD1", "B6|20260305140709");
  old.WriteString("CODEPAYUSE", "OLD2", "B5");
  CodePayRecord record(ini_path());
  record.EndUsed("PAIDB", "B7", booked);
  EXPECT_EQ(holder("PAIDB"), "账单 B7 的结账");
  EXPECT_EQ(holder("OLD1"), "账单 B6 的结账");
  // A line a power cut left without its end takes no later claim with it.
  {
    std::ofstream claims(UsedClaimsFile(ini_path()), std::ios::app);
    claims << "CUT1\tB9\t2026";
  }
  record.EndUsed("PAIDC", "B8", booked);
  EXPECT_EQ(holder("PAIDC"), "账单 B8 的结账");
  EXPECT_EQ(holder("CUT1"), std::nullopt);

  // The next morning's start, and one at the end of the month after.
  for (const hours after : {hours(13), 61 * day}) {
    SCOPED_TRACE(after.count());
    record.EraseResolved(booked + after);
    EXPECT_EQ(holder("PAIDB"), "账单 B7 的结账");
    EXPECT_EQ(holder("PAIDC"), "账单 B8 的结账");
    EXPECT_EQ(holder("OLD1"), "账单 B6 的结账");
    EXPECT_EQ(holder("OLD2"), "账单 B5 的结账");
    EXPECT_FALSE(
        platform::files::IniFile(ini_path()).SectionExists("CODEPAYUSE"));
  }
  // While a charge of unknown outcome is kept, it may be resolved as any
  // payment: every claim stays.
  record.WriteSent("2801", "N1");
  record.EraseResolved(booked + 62 * day + hours(1));
  EXPECT_EQ(holder("PAIDB"), "账单 B7 的结账");
  record.Erase("2801");
  record.EraseResolved(booked + 62 * day + hours(1));
  for (const char* order_id : {"PAIDB", "PAIDC", "OLD1"}) {
    EXPECT_EQ(holder(order_id), std::nullopt) << order_id;
  }
  // OLD2 was dated from the first start.
  EXPECT_EQ(holder("OLD2"), "账单 B5 的结账");
  // The settings file held none of it; the claims file is its owner's alone.
  EXPECT_EQ(platform::files::ReadFile(ini_path()).find("PAID"),
            std::string::npos);
  EXPECT_EQ(
      std::filesystem::status(UsedClaimsFile(ini_path())).permissions() &
          std::filesystem::perms::mask,
      std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

// The relay asks by the order only, and the order a person types is paid (by
// the settlement that used it).
class OrderPaidAsker final : public ChargeAsker {
 public:
  PlatformWord AskCharge(std::string_view, const std::optional<CodePayBill>&,
                         const UnconfirmedCharge&) override {
    PlatformWord word;
    word.asked = false;
    return word;
  }
  PlatformWord AskOrder(std::string_view, const std::optional<CodePayBill>&,
                        const std::string& order_id) override {
    ++orders_asked;
    PlatformWord word;
    word.verdict = PlatformWord::Verdict::kPaid;
    word.order_id = order_id;
    return word;
  }
  void Log(std::string_view) override {}
  int orders_asked = 0;
};

TEST_F(CodePayRecordTest, APaymentASettlementUsedIsRefusedTheDaysAfter) {
  const auto lunch = clock_.Now();
  {
    CodePayRecord record(ini_path());
    record.WritePaid("2801", "PAIDB", lunch);
    record.EndUsed("PAIDB", "B1", lunch);                  // B1 settled with it
    record.EraseResolved(lunch + std::chrono::hours(13));  // the next start
    record.WriteSent("2802", "20260306123000123", "");     // another code's
  }
  OrderPaidAsker asker;
  const CodePayCommandResult result = ResolveCode(
      ini_path(),
      CodeResolution{.code = "2802", .verdict = "paid", .order_id = "PAIDB"},
      lunch + std::chrono::hours(24 * 20), asker);
  EXPECT_EQ(result.exit_code, 1) << result.out << result.err;
  EXPECT_NE(result.err.find("账单 B1 的结账"), std::string::npos) << result.err;
  EXPECT_EQ(asker.orders_asked, 0);
  EXPECT_EQ(CodePayRecord(ini_path()).Read("2802"), "sent:20260306123000123");
}

TEST_F(CodePayRecordTest, ACodeIsClaimedByOneChargeAtATime) {
  {
    const CodePayClaim first(ini_path(), "2801");
    EXPECT_TRUE(first.claimed());
    // The same file by another spelling of its path.
    const CodePayClaim second(
        ini_path().parent_path() / "." / ini_path().filename(), "2801");
    EXPECT_FALSE(second.claimed());
    EXPECT_TRUE(CodePayClaim(ini_path(), "2802").claimed());
  }
  EXPECT_TRUE(CodePayClaim(ini_path(), "2801").claimed());  // the first let go
}

}  // namespace
}  // namespace gateway::pay
