// PaySettingsDialog: the payment settings dialog "收单设置" without Qt, the
// visible face of TfrmCashMain. It fills every control from the engine's
// settings, keeps one channel per wallet, saves in the settings file's order
// with the secrets protected, and runs the test payment and the test refunds
// through the engine. Secret fields show a mask until retyped; an untouched
// one keeps the value stored in the file. Main thread only.
#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "gateway/pay/cash_main.h"
#include "gateway/pay/pay_environment.h"

namespace platform::prompt {
class Prompts;
}

namespace gateway::pay_forms {

// The text controls and the setting each edits.
enum class Field : int {
  edtStoreid,     // LocalShopid
  edtOrderTitle,  // OrderTitle
  edtAliShopid,   // AliShopID
  edtAliAppID,    // AliAppID
  mPrivatekey,    // AliPrivateKey (secret)
  mDefaultKey,    // AliDefaultRsaKey, the default key pair (secret)
  edtAliShopKey,  // AliShopKey (secret, not shown)
  mPublickey,     // AliPublicKey (not shown)
  edtWxShopID,    // WXShopID
  edtWxShopKey,   // WXShopKey (secret)
  edtWXAPPID,     // WXAPPID
  edtWosAppKey,   // WSAPPKEY (secret)
  edtWosStoreID,  // WSSTOREID
  edtWosAppid,    // WSAPPID
  edtiwxShopid,   // IWSTOREUID
  edtiwxApiKey,   // IWAPPKEY (secret)
  edtsendsite,    // ABCSENDSITE
  edtAbcStoreID,  // ABCSTOREID
  edtAbcCkey,     // ABCCKEY (secret)
  edtAbcCkey16,   // ABCCKEY16 (secret)
};
inline constexpr std::size_t kFieldCount = 20;

// Whether `field` holds a secret (shown masked).
bool IsSecretField(Field field);

// The eight channel check boxes: the wallet and the selector each one picks.
enum class ChannelBox : int {
  cbAliPay,       // Alipay, direct (0)
  cbiwxAli,       // Alipay, dc78 (1)
  cbLcAli,        // Alipay, LCSW (2)
  cbAbcSzAli,     // Alipay, the bank front end (3)
  cbWeiXin,       // WeChat, direct (0)
  cbiwxWeiXin,    // WeChat, dc78 (1)
  cbLcWeiXin,     // WeChat, LCSW (2)
  cbAbcSzWeiXIn,  // WeChat, the bank front end (3)
};
inline constexpr std::size_t kChannelBoxCount = 8;

// The plain switches of the top panel.
enum class Switch { cbLocalPrint, cbxManualPay, cbxAllowSkip };

// The two refund test buttons.
enum class RefundButton {
  btTestCancel,  // "退微信"
  btCancelAli,   // "退支付宝"
};

// Everything the view shows besides the field texts.
struct PaySettingsDialogState {
  std::string lbPayMod;  // the channel summary
  std::array<bool, kChannelBoxCount> channel_checked{};
  bool LocalPrint = false;
  bool ManualPay = false;
  bool AllowSkip = false;
  bool usedefaultrsa = true;
  // The default key pair's labels, its public key and the copy button; else
  // the private key field and its label.
  bool default_key_visible = true;
  // Label14: what the shop is to do with the public key below. The default
  // pair was made anew in place of the one earlier builds shared: the shop
  // must register the new public key, and the hint says so, marked.
  std::string default_key_hint;
  bool default_key_renewed = false;
  // Label15: the public key of the default key pair, for the shop to register
  // with the platform; empty when the key pair entered does not read.
  std::string default_public_key;
  // Why the folder's default key pair cannot be had (it names the setting);
  // empty when it can.
  std::string default_key_problem;
  // The bank front end's tab and its WeChat box stay hidden when shown.
  bool bank_tab_visible = false;
  bool closed = false;
  bool accepted = false;
};

class PaySettingsDialog {
 public:
  // The dialog's creation is the engine's: reads the settings of AppDir's
  // "zqkvr.ini" through TfrmCashMain. `prompts` shows the dialog's boxes and
  // the engine's; it must outlive this. Throws platform::core::IoError when
  // the settings file cannot be read.
  explicit PaySettingsDialog(platform::prompt::Prompts& prompts,
                             gateway::pay::PayEnvironment environment = {});
  ~PaySettingsDialog();
  PaySettingsDialog(const PaySettingsDialog&) = delete;
  PaySettingsDialog& operator=(const PaySettingsDialog&) = delete;

  // Checks each wallet's channel box and writes the summary.
  void FormShow();
  // A channel box was clicked (nullopt: none, as FormShow runs it): its
  // wallet's selector follows it and each wallet keeps exactly one box.
  void cbPayModClick(std::optional<ChannelBox> sender);
  void SwitchClick(Switch which, bool checked);
  // Shows the default key pair's public key, or the private key field.
  void cbUseDefautRSAClick(bool checked);
  // The text the copy button puts on the clipboard: the default public key.
  std::string Button7Click() const;

  // The operator enters, edits and leaves a field. A masked secret field
  // empties when entered; left without an edit it shows the mask again and
  // keeps the stored value; any edit (emptying included) replaces it.
  void FieldEnter(Field field);
  void FieldChange(Field field, std::string_view text);
  void FieldExit(Field field);
  // What the control shows: the text, or the mask of a stored secret.
  std::string FieldText(Field field) const;

  // Saves and closes with OK; warns first when a direct channel is chosen
  // without an order name. A save that fails says why and stays open. Saved
  // with the default pair in use, the renewed pair's hint has been seen.
  void btSaveClick();
  // Closes with Cancel; nothing is saved.
  void Button4Click();
  // A test payment of 0.01 yuan through the engine, attended.
  void btTestPayClick();
  // A test refund through the engine, attended.
  void btTestCancelClick(RefundButton button);

  const PaySettingsDialogState& state() const { return state_; }
  gateway::pay::TfrmCashMain& engine() { return *engine_; }

 private:
  struct FieldValue {
    std::string text;
    bool retyped = false;  // secrets: the operator replaced the stored value
    bool entered = false;  // secrets: the field has the focus
  };
  FieldValue& Value(Field field) { return fields_[static_cast<int>(field)]; }
  const FieldValue& Value(Field field) const {
    return fields_[static_cast<int>(field)];
  }
  void ShowDefaultPublicKey();
  // Label14's text: `renewed`, the shop must register the new public key.
  void ShowKeyHint(bool renewed);
  // Hands the LCSW fields to the engine, which reads them at request time.
  void PassLcswFields();
  bool Save();

  platform::prompt::Prompts& prompts_;
  std::unique_ptr<gateway::pay::TfrmCashMain> engine_;
  std::array<FieldValue, kFieldCount> fields_;
  // The new default pair made when the operator empties its field; stored
  // only by a save.
  std::string replacement_key_;
  PaySettingsDialogState state_;
};

}  // namespace gateway::pay_forms
