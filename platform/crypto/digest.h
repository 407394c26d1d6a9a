// Digests of bytes through OpenSSL: MD5 (RFC 1321) and SHA-1 (FIPS 180-1),
// whole or fed in pieces, and the hexadecimal forms the payment peers sign
// with. The contexts keep OpenSSL's state in the object (no allocation per
// digest); a context is used by one thread at a time, the functions on any.
#pragma once

#include <openssl/md5.h>
#include <openssl/sha.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform::crypto {

// An MD5 or SHA-1 digest (Md5Context, Sha1Context): Update with the bytes in
// any pieces, then Finish once; the context is wiped then and starts anew.
template <typename State, std::size_t kSize>
class DigestContext {
 public:
  using Bytes = std::array<std::uint8_t, kSize>;

  DigestContext();
  ~DigestContext();
  DigestContext(const DigestContext&) = delete;
  DigestContext& operator=(const DigestContext&) = delete;
  void Update(const void* bytes, std::size_t count);
  void Update(std::string_view bytes) { Update(bytes.data(), bytes.size()); }
  Bytes Finish();
  // Starts a new digest; what was fed is dropped.
  void Restart();

 private:
  State state_;
};

using Md5Context = DigestContext<MD5_CTX, 16>;
using Sha1Context = DigestContext<SHA_CTX, 20>;
extern template class DigestContext<MD5_CTX, 16>;
extern template class DigestContext<SHA_CTX, 20>;

using Md5Bytes = Md5Context::Bytes;
using Sha1Bytes = Sha1Context::Bytes;

// MD5 of `bytes`.
Md5Bytes Md5(std::string_view bytes);

// MD5 of `bytes` as 32 lower-case hexadecimal digits.
std::string Md5Hex(std::string_view bytes);

// SHA-1 of `bytes` as 40 upper-case hexadecimal digits.
std::string Sha1Hex(std::string_view bytes);

// `bytes` as hexadecimal digits, two a byte, high half first, in lower or
// upper case.
std::string HexText(const std::uint8_t* bytes, std::size_t count,
                    bool upper_case);

}  // namespace platform::crypto
