/*
 * Tests PaySettingsDialog, the model behind the payment settings form, by calling its event
 * methods the way a view would: FormShow, then FieldEnter, FieldChange and FieldExit, then box and
 * button clicks. Each test then checks the dialog's state(), its engine() and the INI file it
 * writes. PayFixture supplies the settings file and environment. FakePrompts records every message
 * and input box and plays back queued answers. Fake dc78, LCSW and Alipay peers receive test
 * payments and refunds, so the tests can inspect them. Settings written with Set before Open are
 * what a dialog reads.
 */
#include "gateway/pay_forms/pay_settings_dialog.h"

#include <gtest/gtest.h>

#include <set>
#include <sstream>

#include "gateway/pay/default_key_pair.h"
#include "gateway/pay/pay_peers_fake.h"
#include "gateway/pay/pay_settings.h"
#include "gateway/pay/pay_test_fixture.h"
#include "platform/crypto/openssl_cli_testing.h"
#include "platform/crypto/rsa_signature.h"
#include "platform/files/atomic_file.h"
#include "platform/prompt/prompts_fake.h"
#include "platform/secret/secret_box.h"

namespace gateway::pay_forms {
namespace {

using gateway::pay::PaySettings;
using gateway::pay::ReadPaySettings;
using gateway::pay::testing::Dc78Peer;
using gateway::pay::testing::FieldOf;
using gateway::pay::testing::PeerTransport;
using platform::prompt::FakePrompts;

// Adds helpers that open a dialog and read the raw settings file. Reassigning prompts_ with a
// fresh FakePrompts before Open starts a case with no recorded messages or queued input.
class PaySettingsDialogTest : public ::testing::Test,
                              public gateway::pay::testing::PayFixture {
 protected:
  // Builds the dialog and then calls FormShow, the same order ShowPaySettingsDialog uses before
  // the view appears.
  std::unique_ptr<PaySettingsDialog> Open() {
    auto dialog = std::make_unique<PaySettingsDialog>(prompts_, Environment());
    dialog->FormShow();
    return dialog;
  }
  // Whole-file text, used to check that a mask or a clear secret never appears anywhere in the
  // file.
  std::string FileText() const { return platform::files::ReadFile(ini_path()); }
  // The value of `key` exactly as the file holds it.
  std::string Stored(std::string_view key) const {
    return platform::files::IniFile(ini_path())
        .ReadString("KESTRIM", key, "<none>");
  }
  void SetProtected(std::string_view key, std::string_view plain) {
    // Stores the value in its protected form, the way the dialog writes a secret.
    Set(key, platform::secret::SecretBox().Protect(plain));
  }
  // The keys of [KESTRIM] in the order the file holds them.
  std::vector<std::string> KeyOrder() const {
    // Every line with an '=' counts, split at the first '='; headers and blank lines have none and
    // are skipped.
    std::istringstream lines(FileText());
    std::vector<std::string> keys;
    std::string line;
    while (std::getline(lines, line)) {
      const auto equals = line.find('=');
      if (equals != std::string::npos) keys.push_back(line.substr(0, equals));
    }
    return keys;
  }

  FakePrompts prompts_;
};

TEST_F(PaySettingsDialogTest, EachWalletKeepsExactlyOneChannel) {
  // Box indexes follow ChannelBox order: 0 to 3 are the Alipay boxes and 4 to 7 the WeChat boxes.
  // A wallet's selector is its box index mod 4. For example, clicking cbLcWeiXin (6) with
  // AliPay_Mod "1" keeps Alipay on box 1 and gives WeChat selector 2.
  struct Case {
    const char* ali_mod;  // in the file
    std::optional<ChannelBox> click;
    const char* summary;
    std::vector<int> checked;  // indexes of the checked boxes
    int want_ali, want_wx;
  };
  const Case cases[] = {
      // Opened: each wallet's box from the file.
      {"0", std::nullopt, "支付宝通道: 直通      微信通道: 直通", {0, 4}, 0, 0},
      // The bank front end shows in the summary though its tab is hidden.
      {"3",
       std::nullopt,
       "支付宝通道: 苏州农行      微信通道: 直通",
       {3, 4},
       3,
       0},
      // Clicking the checked box keeps it checked.
      {"0",
       ChannelBox::cbAliPay,
       "支付宝通道: 直通      微信通道: 直通",
       {0, 4},
       0,
       0},
      // Another box of one wallet moves its check, the other wallet stays.
      {"1",
       ChannelBox::cbLcWeiXin,
       "支付宝通道: dc78      微信通道: 扫呗",
       {1, 6},
       1,
       2},
      {"2",
       ChannelBox::cbiwxAli,
       "支付宝通道: dc78      微信通道: 直通",
       {1, 4},
       1,
       0},
      // A selector the dialog does not know checks no box of its wallet.
      {"7", std::nullopt, "支付宝通道: 未知      微信通道: 直通", {4}, 7, 0},
  };
  for (const Case& c : cases) {
    // The expected summary labels the case, so a failure names which row broke.
    SCOPED_TRACE(c.summary);
    Set("AliPay_Mod", c.ali_mod);
    auto dialog = Open();
    if (c.click) dialog->cbPayModClick(c.click);
    const PaySettingsDialogState& s = dialog->state();
    EXPECT_EQ(s.lbPayMod, c.summary);
    std::vector<int> checked;
    // Collects the indexes of all eight boxes that state() reports checked.
    for (int i = 0; i < 8; ++i) {
      if (s.channel_checked[i]) checked.push_back(i);
    }
    EXPECT_EQ(checked, c.checked);
    // Selector 3 names the bank channel in the summary, but its tab stays hidden in every case.
    EXPECT_FALSE(s.bank_tab_visible);
    EXPECT_EQ(dialog->engine().AliPayMod, c.want_ali);
    EXPECT_EQ(dialog->engine().WeiXPayMod, c.want_wx);
  }
}

TEST_F(PaySettingsDialogTest,
       SaveWarnsOfAMissingOrderNameOnlyForADirectChannel) {
  // A warning is expected only when the title is empty and at least one wallet uses a direct box
  // (cbAliPay or cbWeiXin); dc78 and LCSW boxes need no order name.
  struct Case {
    ChannelBox ali, wx;
    const char* title;
    bool warned;
  };
  const Case cases[] = {
      {ChannelBox::cbiwxAli, ChannelBox::cbiwxWeiXin, "", false},
      {ChannelBox::cbiwxAli, ChannelBox::cbWeiXin, "", true},
      {ChannelBox::cbAliPay, ChannelBox::cbLcWeiXin, "", true},
      {ChannelBox::cbAliPay, ChannelBox::cbWeiXin, "老王饭店", false},
  };
  // The platform's key is there: choosing the direct channel says nothing.
  Set("AliPublicKey",
      gateway::pay::testing::TestPki::Get().platform_public_key);
  for (const Case& c : cases) {
    // Labels the case with both box indexes; for example, cbiwxAli (1) with cbWeiXin (4) gives 14.
    SCOPED_TRACE(static_cast<int>(c.ali) * 10 + static_cast<int>(c.wx));
    // A fresh FakePrompts, so infos() holds only this case's warning.
    prompts_ = FakePrompts();
    auto dialog = Open();
    dialog->cbPayModClick(c.ali);
    dialog->cbPayModClick(c.wx);
    dialog->FieldChange(Field::edtOrderTitle, c.title);
    dialog->btSaveClick();
    EXPECT_EQ(prompts_.infos(),
              c.warned ? std::vector<std::string>{"订单名称不能为空！"}
                       : std::vector<std::string>{});
    // Warned or not, it saves and closes with OK.
    EXPECT_TRUE(dialog->state().closed);
    EXPECT_TRUE(dialog->state().accepted);
    const PaySettings saved = ReadPaySettings(ini_path());
    // Each saved selector is the box index mod 4; for example, cbiwxWeiXin (5) saves WeiXPay_Mod
    // 1.
    EXPECT_EQ(saved.AliPay_Mod, static_cast<int>(c.ali) % 4);
    EXPECT_EQ(saved.WeiXPay_Mod, static_cast<int>(c.wx) % 4);
    EXPECT_EQ(saved.OrderTitle, c.title);
  }
}

TEST_F(PaySettingsDialogTest, SavesEveryControlInTheFileOrder) {
  auto dialog = Open();
  // Field i gets the text "v" plus i, so each saved value shows which control it came from. For
  // example, index 4 is mPrivatekey, which saves as AliPrivateKey "v4".
  for (std::size_t i = 0; i < kFieldCount; ++i) {
    const Field field = static_cast<Field>(i);
    if (field == Field::mDefaultKey || field == Field::edtAliShopKey ||
        field == Field::mPublickey) {
      continue;  // a key pair of its own; the two hidden fields
    }
    // Enter, change and exit match the focus events the view sends for masked fields; typing a
    // masked field only replaces the stored value after it has been entered.
    dialog->FieldEnter(field);
    dialog->FieldChange(field, "v" + std::to_string(i));
    dialog->FieldExit(field);
  }
  dialog->SwitchClick(Switch::cbLocalPrint, true);
  dialog->SwitchClick(Switch::cbxAllowSkip, true);
  // Unticks the default pair; the file then records usedefaultrsa as false.
  dialog->cbUseDefautRSAClick(false);
  // cbLcAli is box 2, so AliPay_Mod is saved as 2.
  dialog->cbPayModClick(ChannelBox::cbLcAli);
  dialog->btSaveClick();
  ASSERT_TRUE(dialog->state().accepted);

  // The secrets not retyped (the hidden shop key, the default key pair) are
  // not written; the folder's pair was made when the dialog opened.
  EXPECT_EQ(KeyOrder(),
            (std::vector<std::string>{
                "AliDefaultRsaKey", "WSSTOREID",    "WSAPPKEY",   "WSAPPID",
                "ABCSENDSITE",      "ABCSTOREID",   "ABCCKEY",    "ABCCKEY16",
                "OrderTitle",       "LocalShopid",  "AliShopID",  "AliAppID",
                "AliPrivateKey",    "AliPublicKey", "WXShopID",   "WXShopKey",
                "WXAPPID",          "LocalPrint",   "AliPay_Mod", "WeiXPay_Mod",
                "usedefaultrsa",    "AllowSkip",    "ManualPay",  "IWSTOREUID",
                "IWAPPKEY"}));
  const PaySettings s = ReadPaySettings(ini_path());
  // The expected values follow the Field index order: 0 edtStoreid, 1 edtOrderTitle, 9
  // edtWxShopKey, 11 edtWosAppKey, 12 edtWosStoreID, 15 edtiwxApiKey and 19 edtAbcCkey16.
  EXPECT_EQ(s.LocalShopid, "v0");
  EXPECT_EQ(s.OrderTitle, "v1");
  EXPECT_EQ(s.AliPrivateKey, "v4");
  EXPECT_EQ(s.WXShopKey, "v9");
  EXPECT_EQ(s.WSAPPKEY, "v11");
  EXPECT_EQ(s.WSSTOREID, "v12");
  EXPECT_EQ(s.IWAPPKEY, "v15");
  EXPECT_EQ(s.ABCCKEY16, "v19");
  EXPECT_TRUE(s.LocalPrint);
  EXPECT_TRUE(s.AllowSkip);
  EXPECT_FALSE(s.ManualPay);
  EXPECT_FALSE(s.usedefaultrsa);
  EXPECT_EQ(s.AliPay_Mod, 2);
  // Secrets never reach the file in the clear.
  for (const char* key : {"AliPrivateKey", "WXShopKey", "WSAPPKEY", "IWAPPKEY",
                          "ABCCKEY", "ABCCKEY16"}) {
    // Checked on the raw stored text, since ReadPaySettings would return the plain value.
    EXPECT_TRUE(platform::secret::IsProtected(Stored(key))) << key;
  }
}

TEST_F(PaySettingsDialogTest, AMaskedSecretNotRetypedKeepsWhatTheFileHolds) {
  // The setup covers a protected secret, a clear one, one that does not open here, a protected
  // token, and the hidden shop key.
  SetProtected("WXShopKey", "wx-secret");
  Set("IWAPPKEY", "dc78-clear");            // an older file, in the clear
  Set("ABCCKEY", "ENC1:bm90IG9wZW5hYmxl");  // made under another machine key
  SetProtected("WSAPPKEY", "token-old");
  Set("AliShopKey", "shop-hidden");
  auto dialog = Open();
  // Recorded after opening, because opening can rewrite stored values, as the clear IWAPPKEY shows
  // below.
  const std::string wx_stored = Stored("WXShopKey");
  const std::string abc_stored = Stored("ABCCKEY");
  // Shown masked; the clear one was protected on reading.
  EXPECT_EQ(dialog->FieldText(Field::edtWxShopKey), "********");
  EXPECT_EQ(dialog->FieldText(Field::edtiwxApiKey), "********");
  EXPECT_TRUE(platform::secret::IsProtected(Stored("IWAPPKEY")));
  // A stored value that cannot be opened shows empty, not masked.
  EXPECT_EQ(dialog->FieldText(Field::edtAbcCkey), "");
  // A field with nothing stored also shows empty.
  EXPECT_EQ(dialog->FieldText(Field::edtWosStoreID), "");

  // Entered, the field starts empty; left untouched, the mask is back.
  dialog->FieldEnter(Field::edtWxShopKey);
  EXPECT_EQ(dialog->FieldText(Field::edtWxShopKey), "");
  dialog->FieldExit(Field::edtWxShopKey);
  EXPECT_EQ(dialog->FieldText(Field::edtWxShopKey), "********");
  // The token retyped, then emptied: the file's token goes.
  dialog->FieldEnter(Field::edtWosAppKey);
  dialog->FieldChange(Field::edtWosAppKey, "n");
  // Typing and then erasing still counts as retyped, so the empty value replaces the stored token.
  dialog->FieldChange(Field::edtWosAppKey, "");
  dialog->FieldExit(Field::edtWosAppKey);
  EXPECT_EQ(dialog->FieldText(Field::edtWosAppKey), "");
  dialog->btSaveClick();
  ASSERT_TRUE(dialog->state().accepted);

  // Untouched secrets keep their exact stored text, including the one this machine cannot open.
  EXPECT_EQ(Stored("WXShopKey"), wx_stored);
  EXPECT_EQ(Stored("ABCCKEY"), abc_stored);
  // Neither the mask nor the clear value reaches the file; the clear secret was stored protected
  // instead.
  EXPECT_EQ(FileText().find("********"), std::string::npos);
  EXPECT_EQ(FileText().find("dc78-clear"), std::string::npos);
  const PaySettings s = ReadPaySettings(ini_path());
  EXPECT_EQ(s.WXShopKey, "wx-secret");
  // Rewritten protected, the old clear secret still reads back as the same value.
  EXPECT_EQ(s.IWAPPKEY, "dc78-clear");
  EXPECT_EQ(s.WSAPPKEY, "");
  // The hidden field has no control, so its stored value survives the save.
  EXPECT_EQ(s.AliShopKey, "shop-hidden");
}

TEST_F(PaySettingsDialogTest, TheFoldersOwnKeyPairIsShownAndReplaceable) {
  platform::crypto::testing::OpensslCli openssl;
  // The public key of a stored private key, as the openssl program derives it.
  const auto public_key_of = [&openssl](const std::string& private_key) {
    openssl.Write("stored.b64", private_key);
    openssl.Run(
        {"base64", "-d", "-A", "-in", "stored.b64", "-out", "stored.der"});
    openssl.Run(
        {"pkey", "-inform", "DER", "-in", "stored.der", "-out", "stored.pem"});
    return openssl.PublicKey("stored");
  };
  // Opened in a fresh folder, the dialog makes the folder's pair and shows
  // its public key; the private key is stored protected at once.
  auto dialog = Open();
  EXPECT_TRUE(platform::secret::IsProtected(Stored("AliDefaultRsaKey")));
  const std::string made = ReadPaySettings(ini_path()).AliDefaultRsaKey;
  ASSERT_FALSE(made.empty());
  EXPECT_EQ(dialog->state().default_public_key, public_key_of(made));
  // Button7Click returns the text the view copies to the clipboard: the public key as shown.
  EXPECT_EQ(dialog->Button7Click(), dialog->state().default_public_key);
  // The private half is masked like any other secret.
  EXPECT_EQ(dialog->FieldText(Field::mDefaultKey), "********");
  EXPECT_TRUE(dialog->state().default_key_visible);
  // Unticking the default pair hides its widgets; the view shows the private key field instead.
  dialog->cbUseDefautRSAClick(false);
  EXPECT_FALSE(dialog->state().default_key_visible);
  dialog->cbUseDefautRSAClick(true);
  // Opened again, the same pair.
  EXPECT_EQ(Open()->state().default_public_key, public_key_of(made));

  // A key that does not read is refused and nothing is saved.
  dialog->FieldEnter(Field::mDefaultKey);
  dialog->FieldChange(Field::mDefaultKey, "not a key");
  // An unreadable key leaves no public key; the view then shows its placeholder text in that box.
  EXPECT_EQ(dialog->state().default_public_key, "");
  dialog->btSaveClick();
  // The save is refused and the dialog stays open.
  EXPECT_FALSE(dialog->state().closed);
  EXPECT_EQ(prompts_.infos().back(), "默认私钥无法读取，请检查！");
  // The file still holds the pair made at opening.
  EXPECT_EQ(ReadPaySettings(ini_path()).AliDefaultRsaKey, made);

  // A pair of the shop's own: its public key shows, it is saved protected.
  const std::string fresh = openssl.MakeRsaKey("fresh");
  dialog->FieldChange(Field::mDefaultKey, fresh);
  EXPECT_EQ(dialog->state().default_public_key, openssl.PublicKey("fresh"));
  dialog->btSaveClick();
  ASSERT_TRUE(dialog->state().accepted);
  EXPECT_TRUE(platform::secret::IsProtected(Stored("AliDefaultRsaKey")));
  EXPECT_EQ(ReadPaySettings(ini_path()).AliDefaultRsaKey, fresh);

  // Emptied, a new pair is made: shown at once, stored by the save.
  auto again = Open();
  EXPECT_EQ(again->state().default_public_key, openssl.PublicKey("fresh"));
  again->FieldEnter(Field::mDefaultKey);
  // Emptying the field makes a new pair in memory straight away; the file keeps the old key until
  // btSaveClick.
  again->FieldChange(Field::mDefaultKey, "");
  const std::string renewed = again->state().default_public_key;
  EXPECT_FALSE(renewed.empty());
  EXPECT_NE(renewed, openssl.PublicKey("fresh"));
  EXPECT_NE(renewed, public_key_of(made));
  EXPECT_EQ(ReadPaySettings(ini_path()).AliDefaultRsaKey, fresh);
  again->btSaveClick();
  EXPECT_EQ(public_key_of(ReadPaySettings(ini_path()).AliDefaultRsaKey),
            renewed);
}

TEST_F(PaySettingsDialogTest, ASharedPairGivenWayAsksForTheNewPublicKey) {
  platform::crypto::testing::OpensslCli openssl;
  const std::string shared = openssl.MakeRsaKey("shared");
  // While known is alive, the shared key's fingerprint is treated as the shared default pair.
  const gateway::pay::ScopedSharedDefaultKey known(
      platform::crypto::RsaKeyFingerprint(shared).value());
  const std::string plain_hint = "将本公钥填入支付宝商户开放平台的RSA公钥。";
  const std::string renewed_hint =
      "旧版本共用的默认密钥已停用, 本机已生成新的密钥对:\n"
      "请将下面的新公钥填入支付宝商户开放平台的RSA公钥。";
  // The same outcome is expected whether the gateway replaced the shared pair at start or the
  // dialog replaces it on opening.
  for (const bool replaced_at_start : {false, true}) {
    SCOPED_TRACE(replaced_at_start ? "replaced at the gateway's start"
                                   : "found by the dialog");
    // Removes the file so each round starts with only the shared key stored.
    std::filesystem::remove(ini_path());
    SetProtected("AliDefaultRsaKey", shared);
    if (replaced_at_start) {
      platform::files::IniFile ini(ini_path());
      // Replacing at start must give a non-empty result.
      ASSERT_NE(gateway::pay::RenewSharedDefaultKey(ini), "");
    }
    auto dialog = Open();
    const std::string own = ReadPaySettings(ini_path()).AliDefaultRsaKey;
    ASSERT_FALSE(own.empty());
    EXPECT_NE(own, shared);
    EXPECT_EQ(dialog->state().default_public_key,
              platform::crypto::RsaPublicKeyOf(own).value());
    EXPECT_NE(dialog->state().default_public_key, openssl.PublicKey("shared"));
    EXPECT_TRUE(dialog->state().default_key_renewed);
    EXPECT_EQ(dialog->state().default_key_hint, renewed_hint);
    // The log line is checked only when the dialog did the replacing.
    if (!replaced_at_start) {
      EXPECT_NE(PayLogText().find("旧版本共用的默认密钥对已停用"),
                std::string::npos);
    }
    // Cancelled, it asks again; saved with the default pair, it is done.
    dialog->Button4Click();
    EXPECT_EQ(Open()->state().default_key_hint, renewed_hint);
    // Saving with the default pair clears the renewed flag; later dialogs show the plain hint and
    // keep the same key.
    Open()->btSaveClick();
    auto saved = Open();
    EXPECT_FALSE(saved->state().default_key_renewed);
    EXPECT_EQ(saved->state().default_key_hint, plain_hint);
    EXPECT_EQ(ReadPaySettings(ini_path()).AliDefaultRsaKey, own);
  }
}

TEST_F(PaySettingsDialogTest, TheSharedPairIsNotSavedAsTheShopsOwnKey) {
  platform::crypto::testing::OpensslCli openssl;
  const std::string shared = openssl.MakeRsaKey("shared");
  const gateway::pay::ScopedSharedDefaultKey known(
      platform::crypto::RsaKeyFingerprint(shared).value());
  auto dialog = Open();
  // Unticking shows the private key field, so the shared key can be typed as the shop's own.
  dialog->cbUseDefautRSAClick(false);
  dialog->FieldEnter(Field::mPrivatekey);
  dialog->FieldChange(Field::mPrivatekey, shared);
  dialog->FieldExit(Field::mPrivatekey);
  dialog->btSaveClick();
  EXPECT_FALSE(dialog->state().closed);
  ASSERT_FALSE(prompts_.infos().empty());  // after the order name's warning
  // The refusal names the key it refused, and the file keeps an empty AliPrivateKey.
  EXPECT_NE(prompts_.infos().back().find("AliPrivateKey"), std::string::npos);
  EXPECT_EQ(ReadPaySettings(ini_path()).AliPrivateKey, "");
}

TEST_F(PaySettingsDialogTest, AShopWithItsOwnKeyMakesNoPairUntilOneIsShown) {
  // The shop uses its own key, so opening must not make a default pair.
  Set("usedefaultrsa", "0");
  auto dialog = Open();
  EXPECT_EQ(Stored("AliDefaultRsaKey"), "<none>");
  dialog->cbUseDefautRSAClick(true);
  // Ticking the default pair makes and stores one at once, before any save.
  EXPECT_TRUE(platform::secret::IsProtected(Stored("AliDefaultRsaKey")));
  EXPECT_EQ(dialog->state().default_public_key.size(), 216u);
}

TEST_F(PaySettingsDialogTest, ChoosingOrTestingAlipayWithoutItsKeySaysSo) {
  gateway::pay::testing::AlipayPeer peer;
  ca_file_ = gateway::pay::testing::TestPki::Get().ca_file();
  Set("AliGatewayUrl", peer.gateway_url());
  // WeChat is set to dc78, so only the Alipay choice can raise a prompt.
  Set("WeiXPay_Mod", "1");
  auto dialog = Open();
  // Choosing dc78 for Alipay needs no Alipay key, so no message appears.
  dialog->cbPayModClick(ChannelBox::cbiwxAli);
  EXPECT_TRUE(prompts_.infos().empty());
  // Choosing the direct box without a key prompts, yet the choice is still made.
  dialog->cbPayModClick(ChannelBox::cbAliPay);
  ASSERT_EQ(prompts_.infos().size(), 1u);
  EXPECT_NE(prompts_.infos()[0].find("AliPublicKey"), std::string::npos)
      << prompts_.infos()[0];
  EXPECT_EQ(dialog->engine().AliPayMod, 0);  // chosen all the same

  // A code starting with 28 is sent to the Alipay side, as the dc78 cases below show.
  prompts_.QueueInput("28123456789");
  dialog->btTestPayClick();
  ASSERT_EQ(prompts_.infos().size(), 2u);
  EXPECT_TRUE(prompts_.infos()[1].starts_with("测试失败：未设置支付宝公钥"))
      << prompts_.infos()[1];
  prompts_.QueueInput("A2026030522001999");
  prompts_.QueueInput("0.01");
  dialog->btTestCancelClick(RefundButton::btCancelAli);
  ASSERT_EQ(prompts_.infos().size(), 3u);
  EXPECT_NE(prompts_.infos()[2].find("AliDefaultPlatformKey"),
            std::string::npos);
  // Neither the test payment nor the refund reached the Alipay peer.
  EXPECT_EQ(peer.count(), 0u);

  // With the platform's key filled in, the choice says nothing.
  Set("AliDefaultPlatformKey",
      gateway::pay::testing::TestPki::Get().platform_public_key);
  prompts_ = FakePrompts();
  Open()->cbPayModClick(ChannelBox::cbAliPay);
  EXPECT_TRUE(prompts_.infos().empty());
}

class PaySettingsDialogPayTest : public PaySettingsDialogTest {
 protected:
  // Both wallets use dc78, and the store id and protected API key match the peer's key, so signed
  // requests check out.
  void SetUp() override {
    peer_ = std::make_unique<Dc78Peer>(PeerTransport::kPlain, "key78");
    Set("Dc78Url", peer_->api_url());
    Set("AliPay_Mod", "1");
    Set("WeiXPay_Mod", "1");
    Set("IWSTOREUID", "M100");
    SetProtected("IWAPPKEY", "key78");
  }
  std::unique_ptr<Dc78Peer> peer_;
};

TEST_F(PaySettingsDialogPayTest, TestPaymentTakesTheWalletFromTheCode) {
  struct Case {
    std::optional<std::string> typed;  // nullopt: the box cancelled
    const char* type;                  // the wallet dc78 is asked for; ""
    std::vector<std::string> infos;
  };
  // The peer's successful answer, queued only for cases expected to reach it.
  const char* paid =
      R"({"status":1,"payid":"P1","trid":"TR1","pay_amount":"0.01"})";
  // Collects each bzid sent, so a repeat across cases fails the insert.
  std::set<std::string> numbers;  // of the test payments that went
  const Case cases[] = {
      {"28123456789", "ali", {"测试成功：AP1"}},
      {"13123456789", "wx", {"测试成功：WP1"}},
      {"", "", {}},
      {std::nullopt, "", {}},
      // Neither wallet: the warning names the code's first 8 characters.
      {"25123456789", "", {"请输入正确的支付码！25123456"}},
      {"付款码是一二三四五六七", "", {"请输入正确的支付码！付款码是一二三四"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed.value_or("(cancelled)"));
    prompts_ = FakePrompts();
    const std::size_t sent = peer_->count();
    // An empty type means the case must not send, so no answer is queued.
    if (*c.type != '\0') peer_->Answer(paid);
    auto dialog = Open();
    prompts_.QueueInput(c.typed);
    dialog->btTestPayClick();
    // The first box shown is always the code input, titled with the fixed test amount.
    ASSERT_FALSE(prompts_.shown().empty());
    EXPECT_EQ(prompts_.shown()[0].caption, "支付测试0.01元");
    EXPECT_EQ(prompts_.shown()[0].text, "请输入钱包付款码");
    EXPECT_EQ(prompts_.infos(), c.infos);
    // With no wallet matched, nothing is sent; a warning, if any, comes in a second box.
    if (*c.type == '\0') {
      EXPECT_EQ(peer_->count(), sent);
      if (!c.infos.empty()) {
        EXPECT_EQ(prompts_.shown()[1].caption, "TrovpayDLL");
      }
      continue;
    }
    ASSERT_EQ(peer_->count(), sent + 1);
    const auto fields = peer_->received().back().fields;
    EXPECT_EQ(FieldOf(fields, "type"), c.type);
    EXPECT_EQ(FieldOf(fields, "amt"), "0.01");
    // The test's mark, then a merchant number no other charge had.
    const std::string bzid = FieldOf(fields, "bzid");
    EXPECT_TRUE(bzid.starts_with("t20260305140709123")) << bzid;
    EXPECT_EQ(bzid.size(), 21u);
    EXPECT_TRUE(numbers.insert(bzid).second) << bzid;
    EXPECT_TRUE(peer_->received().back().signature_ok);
  }
  // The peer saw no malformed request in any case.
  EXPECT_TRUE(peer_->problems().empty());
}

TEST_F(PaySettingsDialogPayTest, AFailedTestPaymentShowsTheEngineText) {
  // A status 0 answer must surface its info text.
  peer_->Answer(R"({"status":0,"info":"余额不足"})");
  auto dialog = Open();
  prompts_.QueueInput("28123456789");
  dialog->btTestPayClick();
  ASSERT_EQ(prompts_.infos().size(), 1u);
  EXPECT_TRUE(prompts_.infos()[0].starts_with("测试失败："));
  EXPECT_NE(prompts_.infos()[0].find("余额不足"), std::string::npos);
  // The failure message runs over more than one line.
  EXPECT_NE(prompts_.infos()[0].find('\n'), std::string::npos);
}

TEST_F(PaySettingsDialogPayTest, TestRefundDropsTheWalletLetter) {
  struct Case {
    RefundButton button;
    const char* typed_id;
    const char* sent_id;
    const char* caption;
  };
  // A leading A, W, S or G is dropped from the typed id before sending; any other start is sent as
  // typed. The caption comes from the button, not from the id.
  const Case cases[] = {
      {RefundButton::btCancelAli, "A123456789", "123456789", "AliPay支付退款"},
      {RefundButton::btTestCancel, "W55", "55", "WeiXinPay支付退款"},
      {RefundButton::btCancelAli, "S7", "7", "AliPay支付退款"},
      {RefundButton::btCancelAli, "G7", "7", "AliPay支付退款"},
      // Only those four letters are the wallets'.
      {RefundButton::btCancelAli, "P1", "P1", "AliPay支付退款"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed_id);
    prompts_ = FakePrompts();
    peer_->Answer(R"({"status":1,"info":"ok"})");
    auto dialog = Open();
    prompts_.QueueInput(c.typed_id);
    prompts_.QueueInput("0.5");
    dialog->btTestCancelClick(c.button);
    EXPECT_EQ(prompts_.infos(), std::vector<std::string>{"退款成功："});
    ASSERT_GE(prompts_.shown().size(), 2u);
    EXPECT_EQ(prompts_.shown()[0].caption, c.caption);
    EXPECT_EQ(prompts_.shown()[0].text, "请输入支付单号");
    EXPECT_EQ(prompts_.shown()[1].text, "请输入退款金额");
    // The amount is in fen: 0.5 becomes 50.
    EXPECT_EQ(dialog->engine().Amount, 50);
    EXPECT_EQ(dialog->engine().OrderNo, "test20260305140709");
    ASSERT_FALSE(peer_->received().empty());
    EXPECT_EQ(peer_->received().back().path, "cash_refund");
    EXPECT_EQ(FieldOf(peer_->received().back().fields, "payid"), c.sent_id);
  }
}

TEST_F(PaySettingsDialogPayTest, TestRefundAmountsAndCancels) {
  struct Case {
    std::vector<std::optional<std::string>> typed;
    bool sent;
    std::int32_t amount;
  };
  // An amount of 12.345 is cut to 1234 fen. A non-number gives 0 and still sends. Cancelling
  // either box or typing an empty id sends nothing.
  const Case cases[] = {
      {{"P1", "12.345"}, true, 1234},  // cut to whole fen
      {{"P1", "abc"}, true, 0},        // no amount: 0
      {{"P1", std::nullopt}, false, 0}, {{"", "1"}, false, 0},
      {{std::nullopt}, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.amount);
    prompts_ = FakePrompts();
    if (c.sent) peer_->Answer(R"({"status":0,"info":"已退款"})");
    const std::size_t before = peer_->count();
    auto dialog = Open();
    for (const auto& typed : c.typed) prompts_.QueueInput(typed);
    dialog->btTestCancelClick(RefundButton::btCancelAli);
    EXPECT_EQ(peer_->count(), before + (c.sent ? 1 : 0));
    EXPECT_EQ(dialog->engine().Amount, c.amount);
    if (c.sent) {
      // The engine's own box, then the dialog's.
      EXPECT_EQ(prompts_.infos().back(), "退款失败：\n");
    } else {
      EXPECT_TRUE(prompts_.infos().empty());
    }
  }
}

TEST_F(PaySettingsDialogTest, ANetworkFailureIsShownNotThrown) {
  // Points WeChat at a local port that accepts no connection.
  Set("WXRelayUrl", "http://127.0.0.1:1");
  auto dialog = Open();
  // A code starting with 13 goes to WeChat, so the unreachable URL is used.
  prompts_.QueueInput("13123456789");
  dialog->btTestPayClick();
  // Exactly two boxes are shown: the code input and then the failure message.
  ASSERT_EQ(prompts_.shown().size(), 2u);
  // The channel's own words, in Chinese and without the address.
  EXPECT_EQ(prompts_.shown()[1].caption, "提示");
  EXPECT_NE(prompts_.shown()[1].text.find("无法连接"), std::string::npos)
      << prompts_.shown()[1].text;
  EXPECT_EQ(prompts_.shown()[1].text.find("127.0.0.1"), std::string::npos)
      << prompts_.shown()[1].text;
  // The failure leaves the dialog open.
  EXPECT_FALSE(dialog->state().closed);
}

TEST_F(PaySettingsDialogTest, TestsUseTheLcswFieldsAsTyped) {
  // The peer checks signatures with the typed token, not the stored one.
  auto peer = std::make_unique<gateway::pay::testing::LcswPeer>(
      PeerTransport::kPlain, "typed-token");
  Set("LcswUrl", peer->lcsw_url());
  Set("AliPay_Mod", "2");
  SetProtected("WSAPPKEY", "stored-token");
  peer->Answer(
      R"({"return_code":"01","result_code":"01","out_trade_no":"L1","total_fee":"1","user_id":"u"})");
  auto dialog = Open();
  dialog->FieldEnter(Field::edtWosAppKey);
  dialog->FieldChange(Field::edtWosAppKey, "typed-token");
  // The typed terminal id is used without a save.
  dialog->FieldChange(Field::edtWosAppid, "T9");
  prompts_.QueueInput("28123456789");
  dialog->btTestPayClick();
  // The signature checks only if the request was signed with the typed token.
  ASSERT_EQ(peer->count(), 1u);
  EXPECT_TRUE(peer->received()[0].signature_ok);
  EXPECT_EQ(FieldOf(peer->received()[0].fields, "terminal_id"), "T9");
  EXPECT_EQ(prompts_.infos(), std::vector<std::string>{"测试成功：AL1"});
}

TEST_F(PaySettingsDialogTest, CancelClosesWithoutSaving) {
  auto dialog = Open();
  dialog->FieldChange(Field::edtOrderTitle, "不存");
  dialog->Button4Click();
  EXPECT_TRUE(dialog->state().closed);
  EXPECT_FALSE(dialog->state().accepted);
  // Nothing was written, so the key is still absent.
  EXPECT_EQ(Stored("OrderTitle"), "<none>");
}

}  // namespace
}  // namespace gateway::pay_forms
