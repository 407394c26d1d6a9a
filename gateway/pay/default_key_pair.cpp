#include "gateway/pay/default_key_pair.h"

#include <mutex>
#include <optional>
#include <utility>

#include "gateway/pay/pay_settings.h"
#include "gateway/pay/settings_file_lock.h"
#include "platform/crypto/rsa_signature.h"
#include "platform/files/ini_file.h"
#include "platform/secret/secret_box.h"

namespace gateway::pay {
namespace {

constexpr char kKey[] = "AliDefaultRsaKey";
constexpr char kRenewedKey[] = "AliDefaultRsaKeyRenewed";
constexpr int kKeyBits = 1024;  // the size the platform's sign type RSA takes
constexpr char kRenewedLine[] =
    "zqkvr.ini [KESTRIM] AliDefaultRsaKey: 旧版本共用的默认密钥对已停用"
    "(其私钥已公开), 已生成本机的新密钥对; 请在收单设置中将新的RSA公钥"
    "填入支付宝商户开放平台";

constexpr char kMadeLine[] =
    "zqkvr.ini [KESTRIM] AliDefaultRsaKey: 已生成本机的默认密钥对; 请将RSA公钥"
    "填入支付宝商户开放平台";

// The log line `head` of a pair made as `private_key`. It ends with the new
// public key, so that a site without a display, where the payment settings
// dialog cannot be opened, reads it in its log.
std::string KeyLine(std::string_view head, std::string_view private_key) {
  const platform::core::Result<std::string> public_key =
      platform::crypto::RsaPublicKeyOf(private_key);
  if (!public_key) return std::string(head);
  return std::string(head) + " (new RSA public key: " + *public_key + ")";
}

// The pair a test names as shared.
std::mutex& TestKeyLock() {
  static std::mutex lock;
  return lock;
}
std::optional<std::string>& TestKeyFingerprint() {
  static std::optional<std::string> fingerprint;
  return fingerprint;
}

std::string MakeKeyPair() {
  const platform::core::Result<std::string> made =
      platform::crypto::GenerateRsaPrivateKey(kKeyBits);
  if (!made) {
    throw DefaultKeyError("默认密钥对无法生成: " + made.reason());
  }
  return *made;
}

// Stores a new pair in place of the shared one and marks it for the payment
// settings dialog; returns the new private key.
std::string ReplaceSharedKey(platform::files::IniFile& ini,
                             const platform::secret::SecretBox& box) {
  std::string key = MakeKeyPair();
  platform::secret::WriteSecret(ini, kPaySection, kKey, key, box);
  ini.WriteYes(kPaySection, kRenewedKey, true);
  return key;
}

}  // namespace

bool IsSharedDefaultKey(std::string_view private_key) {
  if (private_key.empty()) return false;
  const platform::core::Result<std::string> fingerprint =
      platform::crypto::RsaKeyFingerprint(private_key);
  if (!fingerprint) return false;
  if (*fingerprint == kSharedDefaultKeyFingerprint) return true;
  const std::lock_guard lock(TestKeyLock());
  return TestKeyFingerprint() == *fingerprint;
}

ScopedSharedDefaultKey::ScopedSharedDefaultKey(std::string fingerprint) {
  const std::lock_guard lock(TestKeyLock());
  TestKeyFingerprint() = std::move(fingerprint);
}

ScopedSharedDefaultKey::~ScopedSharedDefaultKey() {
  const std::lock_guard lock(TestKeyLock());
  TestKeyFingerprint().reset();
}

std::string DefaultRsaKey(const std::filesystem::path& ini_file,
                          std::string* renewed, std::string* made) {
  if (renewed != nullptr) renewed->clear();
  if (made != nullptr) made->clear();
  const SettingsFileGuard lock(ini_file);
  platform::files::IniFile ini(ini_file);
  const std::string stored = ini.ReadString(kPaySection, kKey, "");
  std::optional<platform::secret::SecretBox> box;
  try {
    box.emplace();
  } catch (const platform::secret::SecretError& error) {
    // An older file's clear key serves until it can be protected, unless it
    // is the shared one.
    if (!stored.empty() && !platform::secret::IsProtected(stored)) {
      if (!IsSharedDefaultKey(stored)) return stored;
      throw DefaultKeyError(
          std::string("默认私钥是旧版本共用的密钥, 不再使用; 本机的新密钥对"
                      "无法保存(zqkvr.ini [KESTRIM] AliDefaultRsaKey): ") +
          error.what());
    }
    throw DefaultKeyError(
        std::string("默认私钥无法") + (stored.empty() ? "保存" : "读取") +
        "(zqkvr.ini [KESTRIM] AliDefaultRsaKey): " + error.what());
  }
  // A clear key is written back protected as it is read.
  std::string opened;
  try {
    opened = platform::secret::ReadSecret(ini, kPaySection, kKey, "", *box);
  } catch (const platform::secret::SecretError& error) {
    throw DefaultKeyError(
        std::string(
            "默认私钥无法读取(zqkvr.ini [KESTRIM] AliDefaultRsaKey): ") +
        error.what());
  }
  if (opened.empty()) {
    opened = MakeKeyPair();
    platform::secret::WriteSecret(ini, kPaySection, kKey, opened, *box);
    if (made != nullptr) *made = KeyLine(kMadeLine, opened);
  } else if (IsSharedDefaultKey(opened)) {
    opened = ReplaceSharedKey(ini, *box);
    if (renewed != nullptr) *renewed = KeyLine(kRenewedLine, opened);
  }
  return opened;
}

std::string SharedOwnKeyNotice(const std::filesystem::path& ini_file) {
  try {
    if (IsSharedDefaultKey(ReadPaySettings(ini_file).AliPrivateKey)) {
      return kSharedOwnKeyText;
    }
  } catch (const std::exception&) {
  }
  return "";
}

std::string RenewSharedDefaultKey(platform::files::IniFile& ini) {
  try {
    const SettingsFileGuard lock(ini.path());
    ini.Reload();
    const std::string stored = ini.ReadString(kPaySection, kKey, "");
    if (stored.empty()) return "";
    if (!platform::secret::IsProtected(stored) && !IsSharedDefaultKey(stored)) {
      return "";
    }
    const platform::secret::SecretBox box;
    // A value that does not open is not known to be shared; it is reported
    // when the key is needed.
    std::string opened;
    try {
      opened = box.Unprotect(stored);
    } catch (const platform::secret::SecretError&) {
      return "";
    }
    if (!IsSharedDefaultKey(opened)) return "";
    return KeyLine(kRenewedLine, ReplaceSharedKey(ini, box));
  } catch (const std::exception& error) {
    return std::string(
               "zqkvr.ini [KESTRIM] AliDefaultRsaKey: 旧版本共用的默认密钥对"
               "无法更换: ") +
           error.what();
  }
}

}  // namespace gateway::pay
