/*
 * Reads and writes the payment settings in the pay section of an ini file, each call holding the
 * settings file lock throughout. Reading takes plain values as text, flags or integers; secret
 * keys go through SecretReader, which opens protected values with the machine's SecretBox.
 * Addresses, timeouts and the refund signing word fall back to the defaults of a default-built
 * PaySettings. Writing stores plain values as text and secrets through WriteSecret, skipping the
 * secret keys the caller lists as kept.
 */
#include "gateway/pay/pay_settings.h"

#include <algorithm>
#include <optional>
#include <string_view>

#include "gateway/pay/default_key_pair.h"
#include "gateway/pay/settings_file_lock.h"
#include "platform/core/error.h"
#include "platform/files/ini_file.h"
#include "platform/secret/secret_box.h"

namespace gateway::pay {
namespace {

using platform::files::IniFile;
using std::chrono::milliseconds;

// Reads secret settings; without a usable machine key a clear value is still
// read and a protected one reads as empty.
class SecretReader {
 public:
  // Building the SecretBox throws SecretError when the machine key is unusable; catching it leaves
  // box_ empty, so reading still goes on, only without opening secrets.
  explicit SecretReader(IniFile& ini) : ini_(ini) {
    try {
      box_.emplace();
    } catch (const platform::secret::SecretError&) {
      // no machine key: protected values stay closed
    }
  }
  // With a box, ReadSecret opens the value. A value that fails to open reads as "". On IoError the
  // value is read again as stored text.
  std::string Read(std::string_view key, std::string_view default_value) {
    if (!box_) {
      const std::string value =
          ini_.ReadString(kPaySection, key, default_value);
      return platform::secret::IsProtected(value) ? "" : value;
    }
    try {
      return platform::secret::ReadSecret(ini_, kPaySection, key, default_value,
                                          *box_);
    } catch (const platform::secret::SecretError&) {
      return "";
    } catch (const platform::core::IoError&) {
      // the clear value could not be written back; use it all the same
      return ini_.ReadString(kPaySection, key, default_value);
    }
  }

 private:
  IniFile& ini_;
  std::optional<platform::secret::SecretBox> box_;
};

// Keys are prefix plus suffix: prefix "Ali" reads "AliConnectMs" and "AliReadMs".
PeerTimeouts ReadTimeouts(const IniFile& ini, const char* prefix,
                          PeerTimeouts defaults) {
  const auto read = [&](const char* suffix, milliseconds fallback) {
    const int value = ini.ReadInteger(kPaySection, std::string(prefix) + suffix,
                                      static_cast<int>(fallback.count()));
    // A missing, zero or negative value keeps the fallback: AliReadMs=0 gives the default 30000
    // ms.
    return value > 0 ? milliseconds(value) : fallback;
  };
  return {read("ConnectMs", defaults.connect), read("ReadMs", defaults.read)};
}

}  // namespace

PaySettings ReadPaySettings(const std::filesystem::path& ini_file) {
  // Declared before `ini`, so it is released only after the IniFile is destroyed, including after
  // any protected write-back done while reading secrets.
  const SettingsFileGuard lock(ini_file);
  IniFile ini(ini_file);
  // Built once, so the machine key is opened once for every secret read below.
  SecretReader secrets(ini);
  const auto text = [&](std::string_view key) {
    return ini.ReadString(kPaySection, key, "");
  };
  PaySettings s;
  s.WSSTOREID = text("WSSTOREID");
  s.WSAPPID = text("WSAPPID");
  s.WSAPPKEY = secrets.Read("WSAPPKEY", "");
  s.ABCSENDSITE = text("ABCSENDSITE");
  s.ABCSTOREID = text("ABCSTOREID");
  s.ABCCKEY = secrets.Read("ABCCKEY", "");
  s.ABCCKEY16 = secrets.Read("ABCCKEY16", "");
  s.AliShopID = text("AliShopID");
  s.AliShopKey = secrets.Read("AliShopKey", "");
  s.AliAppID = text("AliAppID");
  s.AliPrivateKey = secrets.Read("AliPrivateKey", "");
  s.AliPublicKey = text("AliPublicKey");
  s.WXShopID = text("WXShopID");
  s.WXShopKey = secrets.Read("WXShopKey", "");
  s.WXAPPID = text("WXAPPID");
  s.OrderTitle = text("OrderTitle");
  s.LocalShopid = text("LocalShopid");
  s.LocalPrint = ini.ReadBool(kPaySection, "LocalPrint", false);
  s.AllowSkip = ini.ReadBool(kPaySection, "AllowSkip", false);
  s.ManualPay = ini.ReadBool(kPaySection, "ManualPay", false);
  s.IWSTOREUID = text("IWSTOREUID");
  s.IWAPPKEY = secrets.Read("IWAPPKEY", "");
  // Unlike the other flags, this one is true when the key is missing.
  s.usedefaultrsa = ini.ReadBool(kPaySection, "usedefaultrsa", true);
  // One byte each, as the selectors are kept.
  s.AliPay_Mod =
      static_cast<std::uint8_t>(ini.ReadInteger(kPaySection, "AliPay_Mod", 0));
  // The cast keeps only the low byte, as for AliPay_Mod: a stored 258 reads as 2.
  s.WeiXPay_Mod =
      static_cast<std::uint8_t>(ini.ReadInteger(kPaySection, "WeiXPay_Mod", 0));

  // The member initializers of PaySettings supply every fallback below.
  const PaySettings defaults;
  const auto or_default = [&](std::string_view key, const std::string& value) {
    return ini.ReadString(kPaySection, key, value);
  };
  s.AliGatewayUrl = or_default("AliGatewayUrl", defaults.AliGatewayUrl);
  s.AliProviderId = or_default("AliProviderId", defaults.AliProviderId);
  s.AliDefaultRsaKey = secrets.Read("AliDefaultRsaKey", "");
  // Never signed with: DefaultRsaKey puts the folder's own in its place.
  if (IsSharedDefaultKey(s.AliDefaultRsaKey)) s.AliDefaultRsaKey.clear();
  s.AliDefaultRsaKeyRenewed =
      ini.ReadYes(kPaySection, "AliDefaultRsaKeyRenewed");
  s.AliDefaultPlatformKey = text("AliDefaultPlatformKey");
  s.WXRelayUrl = or_default("WXRelayUrl", defaults.WXRelayUrl);
  s.WXSignWord = secrets.Read("WXSignWord", defaults.WXSignWord);
  s.LcswUrl = or_default("LcswUrl", defaults.LcswUrl);
  s.Dc78Url = or_default("Dc78Url", defaults.Dc78Url);
  // Each peer has its own prefix, with its own default pair as fallback.
  s.AliTimeouts = ReadTimeouts(ini, "Ali", defaults.AliTimeouts);
  s.Dc78Timeouts = ReadTimeouts(ini, "Dc78", defaults.Dc78Timeouts);
  s.LcswTimeouts = ReadTimeouts(ini, "Lcsw", defaults.LcswTimeouts);
  s.WXTimeouts = ReadTimeouts(ini, "WX", defaults.WXTimeouts);
  return s;
}

void WritePaySettings(const std::filesystem::path& ini_file,
                      const PaySettings& s,
                      std::span<const std::string_view> kept_secrets) {
  // Same lock and order as ReadPaySettings, so a read never sees a half-written file.
  const SettingsFileGuard lock(ini_file);
  IniFile ini(ini_file);
  // Built before anything is written, so an unusable machine key throws SecretError while the file
  // is still untouched.
  const platform::secret::SecretBox box;
  const auto text = [&](std::string_view key, const std::string& value) {
    ini.WriteString(kPaySection, key, value);
  };
  const auto secret = [&](std::string_view key, const std::string& value) {
    // Keys are compared as text: a name listed in `kept_secrets` leaves its stored value exactly
    // as it is.
    if (std::find(kept_secrets.begin(), kept_secrets.end(), key) !=
        kept_secrets.end()) {
      return;
    }
    platform::secret::WriteSecret(ini, kPaySection, key, value, box);
  };
  text("WSSTOREID", s.WSSTOREID);
  secret("WSAPPKEY", s.WSAPPKEY);
  text("WSAPPID", s.WSAPPID);
  text("ABCSENDSITE", s.ABCSENDSITE);
  text("ABCSTOREID", s.ABCSTOREID);
  secret("ABCCKEY", s.ABCCKEY);
  secret("ABCCKEY16", s.ABCCKEY16);
  text("OrderTitle", s.OrderTitle);
  text("LocalShopid", s.LocalShopid);
  text("AliShopID", s.AliShopID);
  text("AliAppID", s.AliAppID);
  secret("AliPrivateKey", s.AliPrivateKey);
  text("AliPublicKey", s.AliPublicKey);
  secret("AliShopKey", s.AliShopKey);
  text("WXShopID", s.WXShopID);
  secret("WXShopKey", s.WXShopKey);
  text("WXAPPID", s.WXAPPID);
  ini.WriteBool(kPaySection, "LocalPrint", s.LocalPrint);
  ini.WriteInteger(kPaySection, "AliPay_Mod", s.AliPay_Mod);
  ini.WriteInteger(kPaySection, "WeiXPay_Mod", s.WeiXPay_Mod);
  ini.WriteBool(kPaySection, "usedefaultrsa", s.usedefaultrsa);
  ini.WriteBool(kPaySection, "AllowSkip", s.AllowSkip);
  ini.WriteBool(kPaySection, "ManualPay", s.ManualPay);
  text("IWSTOREUID", s.IWSTOREUID);
  secret("IWAPPKEY", s.IWAPPKEY);
  // An empty one is made when first needed, never stored as empty.
  if (!s.AliDefaultRsaKey.empty()) {
    secret("AliDefaultRsaKey", s.AliDefaultRsaKey);
  }
  // When false, the key is deleted if present instead of being written as no, so the file holds it
  // only while renewal is pending.
  if (s.AliDefaultRsaKeyRenewed) {
    ini.WriteYes(kPaySection, "AliDefaultRsaKeyRenewed", true);
  } else if (ini.ValueExists(kPaySection, "AliDefaultRsaKeyRenewed")) {
    ini.DeleteKey(kPaySection, "AliDefaultRsaKeyRenewed");
  }
}

}  // namespace gateway::pay
