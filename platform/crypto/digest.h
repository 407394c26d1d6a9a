// Digests of bytes through OpenSSL: MD5 (RFC 1321) and SHA-1 (FIPS 180-1) in
// the hexadecimal forms the payment peers sign with. Pure functions; any
// thread.
#pragma once

#include <string>
#include <string_view>

namespace platform::crypto {

// MD5 of `bytes` as 32 lower-case hexadecimal digits.
std::string Md5Hex(std::string_view bytes);

// SHA-1 of `bytes` as 40 upper-case hexadecimal digits.
std::string Sha1Hex(std::string_view bytes);

}  // namespace platform::crypto
