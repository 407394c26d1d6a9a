/*
 * Both functions forward to platform/crypto, hashing the bytes exactly as given and writing the
 * digest as hex text.
 */
#include "backoffice/common/crypto/md5.h"

namespace backoffice::common {

Md5Bytes Md5Digest(std::string_view text) {
  return platform::crypto::Md5(text);
}

std::string Md5DigestHex(const Md5Bytes& digest) {
  return platform::crypto::HexText(digest.data(), digest.size(), false);
}

}  // namespace backoffice::common
