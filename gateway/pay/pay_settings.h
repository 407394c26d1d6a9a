// The payment settings of the gateway's "zqkvr.ini", section [KESTRIM]: the
// channels' accounts and keys, the channel selectors, and the addresses and
// time-outs of the payment peers. Secret values are kept protected in the
// file (gateway/data/secret_keys.h) and held here in the clear. Value type;
// read and write on any thread (both take the settings file lock).
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

namespace gateway::pay {

inline constexpr char kPaySection[] = "KESTRIM";

// How long a peer may take: to connect, then to answer.
struct PeerTimeouts {
  std::chrono::milliseconds connect;
  std::chrono::milliseconds read;
};

struct PaySettings {
  // LCSW merchant, terminal and token; also the first three fields of the
  // bank-library requests.
  std::string WSSTOREID, WSAPPID, WSAPPKEY;
  // The bank front end.
  std::string ABCSENDSITE, ABCSTOREID, ABCCKEY, ABCCKEY16;
  // Alipay open API: seller, stored key, app, developer private key (Base64
  // PKCS #8) and platform public key (Base64; empty: AliDefaultPlatformKey).
  std::string AliShopID, AliShopKey, AliAppID, AliPrivateKey, AliPublicKey;
  // WeChat relay merchant id, merchant key, app id.
  std::string WXShopID, WXShopKey, WXAPPID;
  std::string OrderTitle, LocalShopid;
  bool LocalPrint = false;
  bool AllowSkip = false;  // stored only
  bool ManualPay = false;  // stored only
  // dc78 merchant id and signing key; also the cloud-pay library's.
  std::string IWSTOREUID, IWAPPKEY;
  // Sign Alipay requests with AliDefaultRsaKey instead of AliPrivateKey.
  bool usedefaultrsa = true;
  // Channel selectors, one byte each: 0 direct, 1 dc78, 2 LCSW, 3 bank.
  std::uint8_t AliPay_Mod = 0;
  std::uint8_t WeiXPay_Mod = 0;

  // Values of the installation, settings with these defaults.
  std::string AliGatewayUrl = "https://openapi.alipay.com/gateway.do";
  std::string AliProviderId = "2088000000000000";  // sys_service_provider_id
  // The installation's default developer key pair (Base64 PKCS #8; its
  // public key is what the shop gives the platform), made on first need
  // (default_key_pair.h); empty until then, and empty when the file holds
  // the pair earlier builds shared (which is replaced when next needed). The
  // default platform public key is filled in by the installer.
  std::string AliDefaultRsaKey;
  // The default pair was made anew in place of the shared one and the shop
  // has yet to register its public key (the payment settings dialog says so
  // until it is saved with the default pair in use).
  bool AliDefaultRsaKeyRenewed = false;
  std::string AliDefaultPlatformKey;
  std::string WXRelayUrl = "https://wxpay.trovpay.com";
  std::string WXSignWord = "trovrefnd";  // the relay's refund signing word
  std::string LcswUrl = "http://pay.lcsw.cn/lcsw";
  std::string Dc78Url = "http://pay.dc78.cn/Api/";
  PeerTimeouts AliTimeouts{std::chrono::milliseconds(6000),
                           std::chrono::milliseconds(30000)};
  PeerTimeouts Dc78Timeouts{std::chrono::milliseconds(7000),
                            std::chrono::milliseconds(30000)};
  PeerTimeouts LcswTimeouts{std::chrono::milliseconds(7000),
                            std::chrono::milliseconds(10000)};
  PeerTimeouts WXTimeouts{std::chrono::milliseconds(3000),
                          std::chrono::milliseconds(10000)};
};

// Reads the settings of `ini_file` (missing keys give the defaults above).
// Secret values are opened; one found in the clear is used as it stands and
// written back protected; one that does not open reads as empty. Throws
// platform::core::IoError when the file exists but cannot be read.
PaySettings ReadPaySettings(const std::filesystem::path& ini_file);

// Saves what the payment settings dialog edits, in its order (WSSTOREID ...
// IWAPPKEY), then AliDefaultRsaKey unless it is empty, and
// AliDefaultRsaKeyRenewed (removed when false); secrets protected. The
// secret keys named in `kept_secrets` are not written: their stored text stays
// as it is (a masked field the operator did not retype). Throws
// platform::core::IoError when the file cannot be saved,
// platform::secret::SecretError when the machine key is unusable.
void WritePaySettings(const std::filesystem::path& ini_file,
                      const PaySettings& settings,
                      std::span<const std::string_view> kept_secrets = {});

}  // namespace gateway::pay
