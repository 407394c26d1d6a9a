#include "platform/crypto/digest.h"

#include <openssl/evp.h>

#include <stdexcept>

namespace platform::crypto {
namespace {

std::string HexDigest(const EVP_MD* type, std::string_view bytes,
                      const char* digits) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest, &size, type, nullptr) !=
      1) {
    throw std::runtime_error("digest failed");
  }
  std::string hex;
  hex.reserve(size * 2);
  for (unsigned int i = 0; i < size; ++i) {
    hex += digits[digest[i] >> 4];
    hex += digits[digest[i] & 0x0F];
  }
  return hex;
}

}  // namespace

std::string Md5Hex(std::string_view bytes) {
  return HexDigest(EVP_md5(), bytes, "0123456789abcdef");
}

std::string Sha1Hex(std::string_view bytes) {
  return HexDigest(EVP_sha1(), bytes, "0123456789ABCDEF");
}

}  // namespace platform::crypto
