// OpenSSL's MD5 and SHA-1 functions that work on a context the caller keeps:
// deprecated in OpenSSL 3 in favour of EVP, whose context is allocated per
// digest and costs more than the digest itself on short texts.
#define OPENSSL_SUPPRESS_DEPRECATED 1

#include "platform/crypto/digest.h"

#include <openssl/crypto.h>

namespace platform::crypto {

namespace {

// OpenSSL's functions of each state, by overload.
void Init(MD5_CTX* state) { MD5_Init(state); }
void Init(SHA_CTX* state) { SHA1_Init(state); }
void Feed(MD5_CTX* state, const void* bytes, std::size_t count) {
  MD5_Update(state, bytes, count);
}
void Feed(SHA_CTX* state, const void* bytes, std::size_t count) {
  SHA1_Update(state, bytes, count);
}
void Final(std::uint8_t* digest, MD5_CTX* state) { MD5_Final(digest, state); }
void Final(std::uint8_t* digest, SHA_CTX* state) { SHA1_Final(digest, state); }

// The digest of `bytes` whole.
template <typename Context>
typename Context::Bytes Whole(std::string_view bytes) {
  Context context;
  context.Update(bytes);
  return context.Finish();
}

}  // namespace

template <typename State, std::size_t kSize>
DigestContext<State, kSize>::DigestContext() {
  Init(&state_);
}

template <typename State, std::size_t kSize>
DigestContext<State, kSize>::~DigestContext() {
  OPENSSL_cleanse(&state_, sizeof state_);
}

template <typename State, std::size_t kSize>
void DigestContext<State, kSize>::Update(const void* bytes, std::size_t count) {
  Feed(&state_, bytes, count);
}

template <typename State, std::size_t kSize>
auto DigestContext<State, kSize>::Finish() -> Bytes {
  Bytes digest;
  Final(digest.data(), &state_);
  OPENSSL_cleanse(&state_, sizeof state_);
  Restart();
  return digest;
}

template <typename State, std::size_t kSize>
void DigestContext<State, kSize>::Restart() {
  Init(&state_);
}

template class DigestContext<MD5_CTX, 16>;
template class DigestContext<SHA_CTX, 20>;

Md5Bytes Md5(std::string_view bytes) { return Whole<Md5Context>(bytes); }

std::string Md5Hex(std::string_view bytes) {
  const Md5Bytes digest = Md5(bytes);
  return HexText(digest.data(), digest.size(), false);
}

std::string Sha1Hex(std::string_view bytes) {
  const Sha1Bytes digest = Whole<Sha1Context>(bytes);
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
