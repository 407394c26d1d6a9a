/*
 * Edits and saves the payment settings through one TfrmCashMain, which it creates with the
 * dialog's own prompts. The constructor copies every field's stored text through a table of
 * PaySettings member pointers. Secret fields hide that text only in FieldText, and FieldChange
 * records a real edit as `retyped`. Save writes back every plain or retyped field and passes the
 * setting keys of untouched secrets to WritePaySettings as kept. Channel selectors live on the
 * engine, which also runs the test payment and the test refunds, so those use the fields as last
 * edited.
 */
#include "gateway/pay_forms/pay_settings_dialog.h"

#include <exception>
#include <utility>
#include <vector>

#include "gateway/data/app_dir.h"
#include "gateway/pay/default_key_pair.h"
#include "gateway/pay/merchant_order_number.h"
#include "gateway/pay/pay_money.h"
#include "gateway/pay/pay_settings.h"
#include "gateway/pay/pay_time.h"
#include "platform/crypto/rsa_signature.h"
#include "platform/prompt/prompts.h"

namespace gateway::pay_forms {
namespace {

using gateway::pay::PaySettings;

// What a stored secret shows until it is retyped; never saved.
constexpr char kMask[] = "********";
constexpr char kCaption[] = "提示";
constexpr char kRegisterHint[] = "将本公钥填入支付宝商户开放平台的RSA公钥。";
constexpr char kRenewedHint[] =
    "旧版本共用的默认密钥已停用, 本机已生成新的密钥对:\n"
    "请将下面的新公钥填入支付宝商户开放平台的RSA公钥。";

// Each field's setting, and the key of the secret ones ("" for plain text).
struct FieldSetting {
  // The PaySettings string this field edits. It is read in the constructor and written by Save.
  std::string PaySettings::*member;
  // A non-empty key marks the field as secret and is the name handed to WritePaySettings when the
  // field is left untouched.
  std::string_view secret_key;
};

// Indexed by the Field value, so the entries must follow the Field enum's order, twenty of them.
constexpr std::array<FieldSetting, kFieldCount> kFieldSettings = {{
    {&PaySettings::LocalShopid, ""},
    {&PaySettings::OrderTitle, ""},
    {&PaySettings::AliShopID, ""},
    {&PaySettings::AliAppID, ""},
    {&PaySettings::AliPrivateKey, "AliPrivateKey"},
    {&PaySettings::AliDefaultRsaKey, "AliDefaultRsaKey"},
    {&PaySettings::AliShopKey, "AliShopKey"},
    {&PaySettings::AliPublicKey, ""},
    {&PaySettings::WXShopID, ""},
    {&PaySettings::WXShopKey, "WXShopKey"},
    {&PaySettings::WXAPPID, ""},
    {&PaySettings::WSAPPKEY, "WSAPPKEY"},
    {&PaySettings::WSSTOREID, ""},
    {&PaySettings::WSAPPID, ""},
    {&PaySettings::IWSTOREUID, ""},
    {&PaySettings::IWAPPKEY, "IWAPPKEY"},
    {&PaySettings::ABCSENDSITE, ""},
    {&PaySettings::ABCSTOREID, ""},
    {&PaySettings::ABCCKEY, "ABCCKEY"},
    {&PaySettings::ABCCKEY16, "ABCCKEY16"},
}};

const FieldSetting& SettingOf(Field field) {
  return kFieldSettings[static_cast<std::size_t>(field)];
}

// The channel names of the summary, by selector.
std::string ChannelName(std::uint8_t selector) {
  // Selectors 0 to 3 index this table; any larger value shows "未知".
  static constexpr const char* kNames[] = {"直通", "dc78", "扫呗", "苏州农行"};
  return selector < std::size(kNames) ? kNames[selector] : "未知";
}

// The first `count` characters of a UTF-8 text, never half of one.
std::string FirstCharacters(const std::string& text, std::size_t count) {
  std::size_t end = 0;
  for (std::size_t seen = 0; end < text.size() && seen < count; ++seen) {
    ++end;
    while (end < text.size() &&
           (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) {
      ++end;
    }
  }
  return text.substr(0, end);
}

}  // namespace

bool IsSecretField(Field field) { return !SettingOf(field).secret_key.empty(); }

PaySettingsDialog::PaySettingsDialog(platform::prompt::Prompts& prompts,
                                     gateway::pay::PayEnvironment environment)
    : prompts_(prompts) {
  // The engine shows its boxes through the same prompts as the dialog.
  environment.prompts = &prompts;
  engine_ =
      std::make_unique<gateway::pay::TfrmCashMain>(std::move(environment));
  const PaySettings& s = engine_->settings();
  for (std::size_t i = 0; i < kFieldCount; ++i) {
    // Secrets are loaded with their stored text too; only FieldText masks them.
    fields_[i].text = s.*kFieldSettings[i].member;
  }
  state_.LocalPrint = s.LocalPrint;
  state_.ManualPay = s.ManualPay;
  state_.AllowSkip = s.AllowSkip;
  ShowKeyHint(s.AliDefaultRsaKeyRenewed);
  // When the default pair is in use, this builds its public key at once, which may create the pair
  // in the settings folder.
  cbUseDefautRSAClick(s.usedefaultrsa);
}

PaySettingsDialog::~PaySettingsDialog() = default;

void PaySettingsDialog::FormShow() {
  // With no sender, the selectors stay as they are and only the summary and the check boxes are
  // redrawn.
  cbPayModClick(std::nullopt);
  state_.bank_tab_visible = false;
}

void PaySettingsDialog::cbPayModClick(std::optional<ChannelBox> sender) {
  if (sender) {
    const int box = static_cast<int>(*sender);
    // Boxes 0 to 3 are Alipay and 4 to 7 are WeChat, and box % 4 is the selector: cbLcWeiXin (6)
    // sets WeiXPayMod to 2.
    const auto selector = static_cast<std::uint8_t>(box % 4);
    (box < 4 ? engine_->AliPayMod : engine_->WeiXPayMod) = selector;
  }
  // The direct Alipay channel cannot work without the platform's key: say
  // so when it is chosen, naming the setting.
  if (sender == ChannelBox::cbAliPay) {
    if (const std::string refusal = engine_->AliKeyRefusal();
        !refusal.empty()) {
      prompts_.ShowInfo(refusal, kCaption);
    }
  }
  state_.lbPayMod = "支付宝通道: " + ChannelName(engine_->AliPayMod) +
                    "      微信通道: " + ChannelName(engine_->WeiXPayMod);
  state_.channel_checked.fill(false);
  // A selector of 4 or more leaves that wallet with no box checked.
  if (engine_->AliPayMod < 4) state_.channel_checked[engine_->AliPayMod] = true;
  if (engine_->WeiXPayMod < 4) {
    state_.channel_checked[4 + engine_->WeiXPayMod] = true;
  }
}

void PaySettingsDialog::SwitchClick(Switch which, bool checked) {
  switch (which) {
    case Switch::cbLocalPrint:
      state_.LocalPrint = checked;
      break;
    case Switch::cbxManualPay:
      state_.ManualPay = checked;
      break;
    case Switch::cbxAllowSkip:
      state_.AllowSkip = checked;
      break;
  }
}

void PaySettingsDialog::cbUseDefautRSAClick(bool checked) {
  state_.usedefaultrsa = checked;
  state_.default_key_visible = checked;
  // The default pair is needed once it is shown (made then if need be).
  if (checked) ShowDefaultPublicKey();
}

std::string PaySettingsDialog::Button7Click() const {
  return state_.default_public_key;
}

void PaySettingsDialog::FieldEnter(Field field) { Value(field).entered = true; }

void PaySettingsDialog::FieldChange(Field field, std::string_view text) {
  FieldValue& value = Value(field);
  // Rewriting the mask into an untouched, unfocused secret is ignored, so the stored value
  // survives the redraw.
  if (IsSecretField(field) && !value.retyped && !value.entered &&
      text == kMask) {
    return;  // the mask redrawn, not typed
  }
  value.text = text;
  value.retyped = true;
  // Each edit of the default private key recomputes the public key shown, so Save can tell when it
  // does not read.
  if (field == Field::mDefaultKey) ShowDefaultPublicKey();
}

void PaySettingsDialog::FieldExit(Field field) { Value(field).entered = false; }

std::string PaySettingsDialog::FieldText(Field field) const {
  const FieldValue& value = Value(field);
  if (!IsSecretField(field) || value.retyped) return value.text;
  // A stored secret is never shown; entered, the field starts empty.
  if (value.entered || value.text.empty()) return "";
  return kMask;
}

void PaySettingsDialog::ShowDefaultPublicKey() {
  FieldValue& key = Value(Field::mDefaultKey);
  state_.default_key_problem.clear();
  std::string private_key = key.text;
  // Three sources: an untouched empty field loads, or creates, the folder's pair; a field the
  // operator emptied uses a replacement pair; otherwise the typed text is used.
  if (private_key.empty() && !key.retyped) {
    // The folder's pair, made now if it has none: the shop registers its
    // public key before the first payment.
    try {
      std::string renewed;
      std::string made;
      key.text = gateway::pay::DefaultRsaKey(gateway::data::IniFilePath(),
                                             &renewed, &made);
      private_key = key.text;
      if (!renewed.empty()) {
        engine_->PayLog(renewed);
        ShowKeyHint(true);
      }
      if (!made.empty()) engine_->PayLog(made);
    } catch (const std::exception& error) {
      state_.default_key_problem = error.what();
    }
  } else if (private_key.empty()) {
    // Emptied: a new pair replaces the old one when saved.
    if (replacement_key_.empty()) {
      // Generated at most once per dialog and reused on later edits; if generation fails, the
      // problem is shown and the public key stays empty.
      const auto made = platform::crypto::GenerateRsaPrivateKey(1024);
      if (made) {
        replacement_key_ = *made;
      } else {
        state_.default_key_problem = "默认密钥对无法生成: " + made.reason();
      }
    }
    private_key = replacement_key_;
  }
  const auto public_key = platform::crypto::RsaPublicKeyOf(private_key);
  // An unreadable private key leaves the public key empty, which Save refuses when the key was
  // retyped.
  state_.default_public_key = public_key ? *public_key : "";
}

void PaySettingsDialog::ShowKeyHint(bool renewed) {
  state_.default_key_renewed = renewed;
  state_.default_key_hint = renewed ? kRenewedHint : kRegisterHint;
}

void PaySettingsDialog::btSaveClick() {
  // Only a warning: the save goes on either way.
  if ((engine_->AliPayMod == 0 || engine_->WeiXPayMod == 0) &&
      Value(Field::edtOrderTitle).text.empty()) {
    prompts_.ShowInfo("订单名称不能为空！", kCaption);
  }
  if (!Save()) return;
  state_.closed = true;
  state_.accepted = true;
}

bool PaySettingsDialog::Save() {
  if (Value(Field::mDefaultKey).retyped && state_.default_public_key.empty()) {
    prompts_.ShowInfo("默认私钥无法读取，请检查！", kCaption);
    return false;
  }
  // The pair earlier builds shared is public: never kept as the shop's own.
  if (Value(Field::mPrivatekey).retyped &&
      gateway::pay::IsSharedDefaultKey(Value(Field::mPrivatekey).text)) {
    prompts_.ShowInfo(gateway::pay::kSharedOwnKeyText, kCaption);
    return false;
  }
  PaySettings s = engine_->settings();
  std::vector<std::string_view> kept;
  for (std::size_t i = 0; i < kFieldCount; ++i) {
    const Field field = static_cast<Field>(i);
    // The untouched secret is not written from the dialog; its key goes into `kept` so the file's
    // stored value stays.
    if (IsSecretField(field) && !fields_[i].retyped) {
      kept.push_back(kFieldSettings[i].secret_key);
      continue;
    }
    s.*kFieldSettings[i].member = fields_[i].text;
  }
  // An emptied default key is saved as the replacement pair, so the field never ends up empty.
  if (Value(Field::mDefaultKey).retyped && s.AliDefaultRsaKey.empty()) {
    s.AliDefaultRsaKey = replacement_key_;
  }
  s.LocalPrint = state_.LocalPrint;
  s.AliPay_Mod = engine_->AliPayMod;
  s.WeiXPay_Mod = engine_->WeiXPayMod;
  s.usedefaultrsa = state_.usedefaultrsa;
  s.AliDefaultRsaKeyRenewed =
      state_.default_key_renewed && !state_.usedefaultrsa;
  s.AllowSkip = state_.AllowSkip;
  s.ManualPay = state_.ManualPay;
  try {
    // A failed write shows why and returns false, so btSaveClick leaves the dialog open.
    gateway::pay::WritePaySettings(gateway::data::IniFilePath(), s, kept);
  } catch (const std::exception& error) {
    prompts_.ShowInfo(std::string("保存失败：") + error.what(), kCaption);
    return false;
  }
  return true;
}

void PaySettingsDialog::Button4Click() {
  state_.closed = true;
  state_.accepted = false;
}

void PaySettingsDialog::PassLcswFields() {
  engine_->edtWosStoreID = Value(Field::edtWosStoreID).text;
  engine_->edtWosAppid = Value(Field::edtWosAppid).text;
  engine_->edtWosAppKey = Value(Field::edtWosAppKey).text;
}

void PaySettingsDialog::btTestPayClick() {
  gateway::pay::TfrmCashMain& engine = *engine_;
  // Amount 1 is in fen, the 0.01 yuan the prompt names. The prompt uses the engine's current
  // PayType, before the code picks the wallet.
  engine.Unattended = false;
  engine.Amount = 1;
  const std::optional<std::string> code =
      prompts_.Input(engine.PayType + "支付测试0.01元", "请输入钱包付款码", "");
  if (!code || code->empty()) return;
  // The code's prefix picks the wallet: "13" is WeChat and "28" is Alipay. Any other code is
  // refused, showing at most its first 8 characters.
  if (code->starts_with("13")) {
    engine.PayType = "WeiXinPay";
  } else if (code->starts_with("28")) {
    engine.PayType = "AliPay";
  } else {
    prompts_.ShowInfo("请输入正确的支付码！" + FirstCharacters(*code, 8),
                      "TrovpayDLL");
    return;
  }
  PassLcswFields();
  try {
    // A number no other charge has had, marked as the test's.
    engine.OrderNo = "t" + gateway::pay::NextMerchantOrderNumber(
                               gateway::data::IniFilePath(), engine.clock());
    std::string res;
    if (engine.PayByCode(*code, res)) {
      prompts_.ShowInfo("测试成功：" + res, kCaption);
    } else {
      prompts_.ShowInfo("测试失败：" + engine.ResultMsg + "\n" + res, kCaption);
    }
  } catch (const std::exception& error) {
    prompts_.ShowInfo(error.what(), "错误");
  }
}

void PaySettingsDialog::btTestCancelClick(RefundButton button) {
  gateway::pay::TfrmCashMain& engine = *engine_;
  engine.Unattended = false;
  // Amount 0 until the operator enters the refund amount.
  engine.OrderNo =
      "test" + gateway::pay::TimeText(engine.clock(), "%Y%m%d%H%M%S");
  engine.Amount = 0;
  // The wallet is the button's, so both boxes name it.
  engine.PayType = button == RefundButton::btCancelAli ? "AliPay" : "WeiXinPay";
  const std::string caption = engine.PayType + "支付退款";
  std::optional<std::string> pay_id =
      prompts_.Input(caption, "请输入支付单号", "");
  if (!pay_id || pay_id->empty()) return;
  // One leading A, G, S or W is dropped, so a pay result such as "WG1" refunds goods order "G1".
  if (std::string_view("AGSW").find(pay_id->front()) !=
      std::string_view::npos) {
    pay_id->erase(0, 1);
  }
  const std::optional<std::string> amount =
      prompts_.Input(caption, "请输入退款金额", "");
  if (!amount) return;
  // An amount that does not parse as yuan refunds 0 fen.
  engine.Amount = gateway::pay::YuanTextToFen(*amount).value_or(0);
  PassLcswFields();
  try {
    if (engine.RefundPay(*pay_id)) {
      prompts_.ShowInfo("退款成功：" + engine.ResultMsg, kCaption);
    } else {
      prompts_.ShowInfo("退款失败：" + engine.ResultMsg + "\n", kCaption);
    }
  } catch (const std::exception& error) {
    prompts_.ShowInfo(error.what(), "错误");
  }
}

}  // namespace gateway::pay_forms
