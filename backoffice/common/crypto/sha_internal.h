// TSHA's own compression, which SHA-0 takes, run as SHA-1 (the message
// schedule rotated) so that the tests of this folder can check it against
// OpenSSL. Nothing outside backoffice/common/crypto includes this.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace backoffice::common::internal {

// The SHA-1 digest of `bytes` with TSHA's padding through the compression
// that SHA-0 shares.
std::array<std::uint8_t, 20> Sha1DigestPortable(std::string_view bytes);

}  // namespace backoffice::common::internal
