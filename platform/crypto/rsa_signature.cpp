/*
 * Signs and verifies RSA over SHA-1 through OpenSSL's EVP interface, and derives public keys,
 * fingerprints and new private keys. Every key arrives as Base64 text: FromBase64 strips
 * whitespace and decodes it, then ReadPrivateKey or ReadPublicKey parses the DER into an owned
 * Key, keeping only RSA keys. Results leave as Base64 through text::EncodeBase64, or as hex
 * through HexText. Problems come back as a core::Failure or as false, never as an exception.
 */
#include "platform/crypto/rsa_signature.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <memory>
#include <optional>

#include "platform/crypto/digest.h"
#include "platform/text/base64.h"

namespace platform::crypto {
namespace {

// These deleters let unique_ptr free OpenSSL objects on every early return.
struct KeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;

struct ContextFree {
  void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};
using EvpDigestContext = std::unique_ptr<EVP_MD_CTX, ContextFree>;

std::string ToBase64(const unsigned char* bytes, std::size_t size) {
  return text::EncodeBase64(
      std::string_view(reinterpret_cast<const char*>(bytes), size));
}

// The bytes of Base64 `text`, blanks and line breaks skipped; nullopt when it
// is not whole Base64.
std::optional<std::string> FromBase64(std::string_view text) {
  std::string compact;
  compact.reserve(text.size());
  for (const char c : text) {
    if (c != ' ' && c != '\r' && c != '\n' && c != '\t') compact += c;
  }
  // Whole Base64 comes in groups of four characters; empty text is refused too. This also
  // guarantees at least four characters for the padding checks below.
  if (compact.empty() || compact.size() % 4 != 0) return std::nullopt;
  // Three bytes for each four characters: 8 characters give a 6-byte buffer.
  std::string bytes(compact.size() / 4 * 3, '\0');
  const int length =
      EVP_DecodeBlock(reinterpret_cast<unsigned char*>(bytes.data()),
                      reinterpret_cast<const unsigned char*>(compact.data()),
                      static_cast<int>(compact.size()));
  // EVP_DecodeBlock returns a negative length on characters outside the Base64 alphabet.
  if (length < 0) return std::nullopt;
  // EVP_DecodeBlock counts the padding as zero bytes.
  std::size_t padding = 0;
  // Example: a 4-character text ending in "==" decodes to length 3. Two padding characters are
  // counted, so 1 byte is kept.
  if (compact.back() == '=') ++padding;
  if (compact[compact.size() - 2] == '=') ++padding;
  bytes.resize(static_cast<std::size_t>(length) - padding);
  return bytes;
}

Key ReadPrivateKey(std::string_view text) {
  const std::optional<std::string> der = FromBase64(text);
  if (!der) return nullptr;
  const auto* bytes = reinterpret_cast<const unsigned char*>(der->data());
  // d2i_AutoPrivateKey detects the DER key format itself, so the caller need not say which form
  // the key is in.
  Key key(d2i_AutoPrivateKey(nullptr, &bytes, static_cast<long>(der->size())));
  // A key of another algorithm is dropped, so it fails as if it did not read.
  if (key && EVP_PKEY_base_id(key.get()) != EVP_PKEY_RSA) key.reset();
  return key;
}

Key ReadPublicKey(std::string_view text) {
  const std::optional<std::string> der = FromBase64(text);
  if (!der) return nullptr;
  const auto* bytes = reinterpret_cast<const unsigned char*>(der->data());
  Key key(d2i_PUBKEY(nullptr, &bytes, static_cast<long>(der->size())));
  if (key && EVP_PKEY_base_id(key.get()) != EVP_PKEY_RSA) key.reset();
  return key;
}

}  // namespace

core::Result<std::string> RsaSha1Sign(std::string_view private_key,
                                      std::string_view text) {
  const Key key = ReadPrivateKey(private_key);
  if (!key) return core::Failure{"the RSA private key does not read"};
  EvpDigestContext context(EVP_MD_CTX_new());
  // The first EVP_DigestSign, with a null buffer, only reports the largest signature size into
  // `size`.
  std::size_t size = 0;
  if (!context ||
      EVP_DigestSignInit(context.get(), nullptr, EVP_sha1(), nullptr,
                         key.get()) != 1 ||
      EVP_DigestSign(context.get(), nullptr, &size,
                     reinterpret_cast<const unsigned char*>(text.data()),
                     text.size()) != 1) {
    return core::Failure{"RSA signing failed"};
  }
  std::string signature(size, '\0');
  // The second call writes the signature and sets `size` to its actual length. That length, not
  // the buffer's, is what gets encoded.
  if (EVP_DigestSign(context.get(),
                     reinterpret_cast<unsigned char*>(signature.data()), &size,
                     reinterpret_cast<const unsigned char*>(text.data()),
                     text.size()) != 1) {
    return core::Failure{"RSA signing failed"};
  }
  return ToBase64(reinterpret_cast<const unsigned char*>(signature.data()),
                  size);
}

bool RsaSha1Verify(std::string_view public_key, std::string_view text,
                   std::string_view signature) {
  const Key key = ReadPublicKey(public_key);
  // Both inputs are decoded first; either one failing gives false.
  const std::optional<std::string> bytes = FromBase64(signature);
  if (!key || !bytes) return false;
  EvpDigestContext context(EVP_MD_CTX_new());
  // Every step must return exactly 1. EVP_DigestVerify returns 1 only when the signature matches,
  // so errors and mismatches both give false.
  return context &&
         EVP_DigestVerifyInit(context.get(), nullptr, EVP_sha1(), nullptr,
                              key.get()) == 1 &&
         EVP_DigestVerify(context.get(),
                          reinterpret_cast<const unsigned char*>(bytes->data()),
                          bytes->size(),
                          reinterpret_cast<const unsigned char*>(text.data()),
                          text.size()) == 1;
}

core::Result<std::string> RsaPublicKeyOf(std::string_view private_key) {
  const Key key = ReadPrivateKey(private_key);
  if (!key) return core::Failure{"the RSA private key does not read"};
  unsigned char* der = nullptr;
  // With `der` null, i2d_PUBKEY allocates the DER buffer itself, which is why OPENSSL_free follows
  // the encoding.
  const int size = i2d_PUBKEY(key.get(), &der);
  if (size <= 0) return core::Failure{"the RSA public key cannot be written"};
  std::string text = ToBase64(der, static_cast<std::size_t>(size));
  OPENSSL_free(der);
  return text;
}

core::Result<std::string> RsaKeyFingerprint(std::string_view key) {
  Key read = ReadPrivateKey(key);
  if (!read) {
    ERR_clear_error();  // not a private key: the public one is tried
    read = ReadPublicKey(key);
  }
  if (!read) return core::Failure{"the RSA key does not read"};
  unsigned char* der = nullptr;
  const int size = i2d_PUBKEY(read.get(), &der);
  if (size <= 0) return core::Failure{"the RSA public key cannot be written"};
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int digest_size = 0;
  // SHA-256 sets digest_size to 32, giving 64 hex digits. Hashing the public key's DER makes a
  // private key and its public key share one fingerprint.
  const int digested = EVP_Digest(der, static_cast<std::size_t>(size), digest,
                                  &digest_size, EVP_sha256(), nullptr);
  // The buffer is freed before the result is checked, so the failure path does not keep it.
  OPENSSL_free(der);
  if (digested != 1) return core::Failure{"SHA-256 failed"};
  return HexText(digest, digest_size, /*upper_case=*/false);
}

bool IsRsaPublicKey(std::string_view public_key) {
  return ReadPublicKey(public_key) != nullptr;
}

core::Result<std::string> GenerateRsaPrivateKey(int bits) {
  struct ContextFree {
    void operator()(EVP_PKEY_CTX* context) const { EVP_PKEY_CTX_free(context); }
  };
  std::unique_ptr<EVP_PKEY_CTX, ContextFree> context(
      EVP_PKEY_CTX_new_id(EVP_PKEY_RSA, nullptr));
  EVP_PKEY* made = nullptr;
  // Any failing generation step gives the same reason; `bits` is passed to OpenSSL unchecked here.
  if (!context || EVP_PKEY_keygen_init(context.get()) != 1 ||
      EVP_PKEY_CTX_set_rsa_keygen_bits(context.get(), bits) != 1 ||
      EVP_PKEY_keygen(context.get(), &made) != 1) {
    return core::Failure{"RSA key generation failed"};
  }
  // Owning the new key right away frees it on the failure returns below.
  const Key key(made);
  PKCS8_PRIV_KEY_INFO* info = EVP_PKEY2PKCS8(key.get());
  unsigned char* der = nullptr;
  // A null `info` leaves size at 0, which takes the failure path below.
  const int size = info == nullptr ? 0 : i2d_PKCS8_PRIV_KEY_INFO(info, &der);
  PKCS8_PRIV_KEY_INFO_free(info);
  if (size <= 0) return core::Failure{"the RSA private key cannot be written"};
  std::string text = ToBase64(der, static_cast<std::size_t>(size));
  // OPENSSL_clear_free wipes the private key's DER before freeing it; the public-key paths only
  // free theirs.
  OPENSSL_clear_free(der, static_cast<std::size_t>(size));
  return text;
}

}  // namespace platform::crypto
