#include "gateway/pay/default_key_pair.h"

#include <optional>

#include "gateway/pay/pay_settings.h"
#include "gateway/pay/settings_file_lock.h"
#include "platform/crypto/rsa_signature.h"
#include "platform/files/ini_file.h"
#include "platform/secret/secret_box.h"

namespace gateway::pay {
namespace {

constexpr char kKey[] = "AliDefaultRsaKey";
constexpr int kKeyBits = 1024;  // the size the platform's sign type RSA takes

}  // namespace

std::string DefaultRsaKey(const std::filesystem::path& ini_file) {
  platform::core::MutexLock lock(SettingsFileLock(ini_file));
  platform::files::IniFile ini(ini_file);
  const std::string stored = ini.ReadString(kPaySection, kKey, "");
  std::optional<platform::secret::SecretBox> box;
  try {
    box.emplace();
  } catch (const platform::secret::SecretError& error) {
    // An older file's clear key serves until it can be protected.
    if (!stored.empty() && !platform::secret::IsProtected(stored)) {
      return stored;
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
  if (!opened.empty()) return opened;
  const platform::core::Result<std::string> made =
      platform::crypto::GenerateRsaPrivateKey(kKeyBits);
  if (!made) {
    throw DefaultKeyError("默认密钥对无法生成: " + made.reason());
  }
  platform::secret::WriteSecret(ini, kPaySection, kKey, *made, *box);
  return *made;
}

}  // namespace gateway::pay
