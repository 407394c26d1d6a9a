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

using Md5Bytes = std::array<std::uint8_t, 16>;
using Sha1Bytes = std::array<std::uint8_t, 20>;

// An MD5 digest: Update with the bytes in any pieces, then Finish once; the
// context is wiped then and starts anew.
class Md5Context {
 public:
  Md5Context();
  ~Md5Context();
  Md5Context(const Md5Context&) = delete;
  Md5Context& operator=(const Md5Context&) = delete;
  void Update(const void* bytes, std::size_t count);
  void Update(std::string_view bytes) { Update(bytes.data(), bytes.size()); }
  Md5Bytes Finish();

 private:
  MD5_CTX state_;
};

// A SHA-1 digest, used as Md5Context is.
class Sha1Context {
 public:
  Sha1Context();
  ~Sha1Context();
  Sha1Context(const Sha1Context&) = delete;
  Sha1Context& operator=(const Sha1Context&) = delete;
  void Update(const void* bytes, std::size_t count);
  void Update(std::string_view bytes) { Update(bytes.data(), bytes.size()); }
  Sha1Bytes Finish();
  // Starts a new digest; what was fed is dropped.
  void Restart();

 private:
  SHA_CTX state_;
};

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
