// TSHA: SHA-1 (FIPS 180-1), through the suite's one SHA-1 (OpenSSL's), and,
// on request, the first SHA of 1993 (FIPS 180, now called SHA-0) of its own,
// over bytes as stored; Sha1Hex for a whole text at once. An instance is used
// by one thread at a time; Sha1Hex on any thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/crypto/digest.h"

namespace backoffice::common {

enum class THashType : int {
  htSHA1 = 0,  // FIPS 180-1
  htSHA = 1,   // FIPS 180 (SHA-0): the message schedule is not rotated
};

class TSHA {
 public:
  // A new instance is ready to hash (as after InitHash), as SHA-1.
  TSHA();

  THashType HashType() const { return hash_type_; }
  void SetHashType(THashType hash_type) { hash_type_ = hash_type; }

  // Starts a new digest: the initial chaining values, length 0.
  void InitHash();
  // Feeds `count` bytes from `buffer`.
  void UpdateBytes(const void* buffer, std::size_t count);
  // Feeds all bytes of `text`, whatever its length.
  void UpdateText(std::string_view text);
  // Pads, appends the 64-bit bit length big-endian and keeps the digest; the
  // chaining values and the block buffer are wiped. InitHash starts again.
  void FinishHash();

  // The digest of the last FinishHash: 20 bytes, or 40 upper-case
  // hexadecimal digits.
  const std::array<std::uint8_t, 20>& Digest() const { return digest_; }
  std::string DigestHex() const;

 private:
  // Compresses the full block buffer into the chaining values (SHA-0).
  void HashBlock();

  THashType hash_type_ = THashType::htSHA1;
  platform::crypto::Sha1Context sha1_;  // the SHA-1 road
  // The SHA-0 road.
  std::array<std::uint32_t, 5> chaining_{};
  std::uint64_t bit_length_ = 0;
  std::array<std::uint8_t, 64> block_{};
  std::size_t block_fill_ = 0;
  std::array<std::uint8_t, 20> digest_{};
};

// SHA-1 of the bytes of `text` as 40 upper-case hexadecimal digits.
std::string Sha1Hex(std::string_view text);

}  // namespace backoffice::common
