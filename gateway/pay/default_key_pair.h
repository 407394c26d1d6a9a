// The installation's default Alipay key pair: made with OpenSSL the first time
// a program folder needs it and kept, protected, as AliDefaultRsaKey in that
// folder's settings file, so that no two installations share a private key.
// A folder that still holds the pair earlier builds shared gets its own in
// its place. Any thread (under the settings file lock).
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

namespace platform::files {
class IniFile;
}

namespace gateway::pay {

// The default key pair cannot be had: a stored one does not open, or a new
// one cannot be made or stored protected. The text says which and names the
// setting; it never holds a key.
class DefaultKeyError : public std::runtime_error {
 public:
  explicit DefaultKeyError(const std::string& what)
      : std::runtime_error(what) {}
};

// The fingerprint (platform::crypto::RsaKeyFingerprint) of the key pair that
// earlier builds compiled in and their payment settings dialog saved as
// AliDefaultRsaKey: its private key is public, so nothing is signed with it.
inline constexpr std::string_view kSharedDefaultKeyFingerprint =
    "14bf9c06d58836ba21d74074a06289ef0aca89e3ccc29479d913cb49642f0c41";

// Whether `private_key` is a pair everybody knows: the shared one above, or
// one a test names (ScopedSharedDefaultKey).
bool IsSharedDefaultKey(std::string_view private_key);

// Why the shop's own private key is not signed with when AliPrivateKey holds
// the shared pair.
inline constexpr char kSharedOwnKeyText[] =
    "支付宝签名私钥(zqkvr.ini [KESTRIM] AliPrivateKey)是旧版本共用的默认密钥"
    "(其私钥已公开), 不再使用; 请填入本店自己的私钥, 或改用本机的默认密钥对";

// At the gateway's start: the line for the day log when AliPrivateKey of
// `ini_file` holds the shared pair (kSharedOwnKeyText), "" otherwise (also
// when it cannot be read: that is said when the key is needed). Never
// throws.
std::string SharedOwnKeyNotice(const std::filesystem::path& ini_file);

// Tests: while it lives, the pair with fingerprint `fingerprint` counts as
// shared as well. One at a time.
class ScopedSharedDefaultKey {
 public:
  explicit ScopedSharedDefaultKey(std::string fingerprint);
  ~ScopedSharedDefaultKey();
  ScopedSharedDefaultKey(const ScopedSharedDefaultKey&) = delete;
  ScopedSharedDefaultKey& operator=(const ScopedSharedDefaultKey&) = delete;
};

// The default private key (one line of Base64 PKCS #8) of `ini_file`: the one
// stored as AliDefaultRsaKey, or a new RSA-1024 pair made and stored
// protected now when none is stored (missing or empty) or the stored one is
// shared; then `renewed`, when given, receives the line for the log that
// says the shared pair was replaced and ends with the new public key (""
// otherwise), and `made` the same for a pair made where none was stored (so
// that a site without a display reads the public key to register in its
// log). A stored value that does
// not open is never replaced (the shop may have registered its public key):
// DefaultKeyError. Throws DefaultKeyError, and platform::core::IoError when
// the settings file cannot be read or written.
std::string DefaultRsaKey(const std::filesystem::path& ini_file,
                          std::string* renewed = nullptr,
                          std::string* made = nullptr);

// At the gateway's start: when `ini` ("zqkvr.ini") holds the shared pair as
// AliDefaultRsaKey, a new pair of the folder's own takes its place, protected,
// and AliDefaultRsaKeyRenewed tells the payment settings dialog to ask for
// its public key to be registered. Returns the line for the day log: the
// replacement with the new public key, or why it failed; "" when there was
// nothing to replace. Never throws.
std::string RenewSharedDefaultKey(platform::files::IniFile& ini);

}  // namespace gateway::pay
