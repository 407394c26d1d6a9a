// OpenSSL's MD5 and SHA-1 functions that work on a context the caller keeps:
// deprecated in OpenSSL 3 in favour of EVP, whose context is allocated per
// digest and costs more than the digest itself on short texts.
#define OPENSSL_SUPPRESS_DEPRECATED 1

#include "platform/crypto/digest.h"

#include <openssl/crypto.h>

namespace platform::crypto {

Md5Context::Md5Context() { MD5_Init(&state_); }

Md5Context::~Md5Context() { OPENSSL_cleanse(&state_, sizeof state_); }

void Md5Context::Update(const void* bytes, std::size_t count) {
  MD5_Update(&state_, bytes, count);
}

Md5Bytes Md5Context::Finish() {
  Md5Bytes digest;
  MD5_Final(digest.data(), &state_);
  OPENSSL_cleanse(&state_, sizeof state_);
  MD5_Init(&state_);
  return digest;
}

Sha1Context::Sha1Context() { SHA1_Init(&state_); }

Sha1Context::~Sha1Context() { OPENSSL_cleanse(&state_, sizeof state_); }

void Sha1Context::Update(const void* bytes, std::size_t count) {
  SHA1_Update(&state_, bytes, count);
}

Sha1Bytes Sha1Context::Finish() {
  Sha1Bytes digest;
  SHA1_Final(digest.data(), &state_);
  OPENSSL_cleanse(&state_, sizeof state_);
  SHA1_Init(&state_);
  return digest;
}

void Sha1Context::Restart() { SHA1_Init(&state_); }

Md5Bytes Md5(std::string_view bytes) {
  Md5Context context;
  context.Update(bytes);
  return context.Finish();
}

std::string Md5Hex(std::string_view bytes) {
  const Md5Bytes digest = Md5(bytes);
  return HexText(digest.data(), digest.size(), false);
}

std::string Sha1Hex(std::string_view bytes) {
  Sha1Context context;
  context.Update(bytes);
  const Sha1Bytes digest = context.Finish();
  return HexText(digest.data(), digest.size(), true);
}

std::string HexText(const std::uint8_t* bytes, std::size_t count,
                    bool upper_case) {
  const char* digits = upper_case ? "0123456789ABCDEF" : "0123456789abcdef";
  std::string hex;
  hex.reserve(count * 2);
  for (std::size_t i = 0; i < count; ++i) {
    hex += digits[bytes[i] >> 4];
    hex += digits[bytes[i] & 0x0F];
  }
  return hex;
}

}  // namespace platform::crypto
