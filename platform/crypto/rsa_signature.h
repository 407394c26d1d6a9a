// RSA signatures with SHA-1 (PKCS #1 v1.5), as the Alipay open API signs
// requests and answers of sign type "RSA": keys as one-line Base64 DER texts
// (a private key as PKCS #8 or PKCS #1, a public key as SubjectPublicKeyInfo),
// signatures as Base64. Pure functions; any thread.
#pragma once

#include <string>
#include <string_view>

#include "platform/core/result.h"

namespace platform::crypto {

// The Base64 signature of the bytes of `text` under `private_key` (blanks and
// line breaks in the key text are skipped). Failure when the key does not
// read as an RSA private key; the reason never holds the key.
[[nodiscard]] core::Result<std::string> RsaSha1Sign(
    std::string_view private_key, std::string_view text);

// True when `signature` (Base64) is a valid signature of the bytes of `text`
// under `public_key`; false for a bad key, a bad signature or bad Base64.
bool RsaSha1Verify(std::string_view public_key, std::string_view text,
                   std::string_view signature);

// The public key (Base64 SubjectPublicKeyInfo) of `private_key`, as a shop
// registers it with the platform. Failure when the key does not read.
[[nodiscard]] core::Result<std::string> RsaPublicKeyOf(
    std::string_view private_key);

// The fingerprint of an RSA key pair: SHA-256 of the DER
// SubjectPublicKeyInfo of its public key, 64 lower-case hexadecimal digits
// (what `openssl pkey -pubout -outform DER | openssl dgst -sha256` gives).
// `key` is the private key or the public key. Failure when it reads as
// neither.
[[nodiscard]] core::Result<std::string> RsaKeyFingerprint(std::string_view key);

// True when `public_key` reads as an RSA public key (Base64
// SubjectPublicKeyInfo).
bool IsRsaPublicKey(std::string_view public_key);

// A new RSA key pair of `bits` from OpenSSL's generator: its private key as
// one line of Base64 PKCS #8. Failure when the generator fails.
[[nodiscard]] core::Result<std::string> GenerateRsaPrivateKey(int bits);

}  // namespace platform::crypto
