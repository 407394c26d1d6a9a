// MD5 (RFC 1321) over bytes as stored: the member platform's lower-case form
// signature and the other digests of the back-office units. Pure functions
// and a value-type context; a context is used by one thread at a time.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace backoffice::common {

// The 16 bytes of an MD5 digest.
using Md5Bytes = std::array<std::uint8_t, 16>;

// An RFC 1321 context: four chaining values, the bit count and a block buffer.
// Feed bytes with Update in any pieces, then Finish once.
class Md5Context {
 public:
  Md5Context();
  void Update(const void* bytes, std::size_t count);
  void Update(std::string_view bytes) { Update(bytes.data(), bytes.size()); }
  // Pads, appends the bit count and returns the digest. The context is
  // wiped afterwards; start a new one for the next digest.
  Md5Bytes Finish();

 private:
  std::array<std::uint32_t, 4> state_;
  std::uint64_t byte_count_ = 0;
  std::array<std::uint8_t, 64> buffer_{};
};

// MD5 of the bytes of `text` (GBK or UTF-8 bytes, exactly as given).
Md5Bytes Md5Digest(std::string_view text);

// The digest as 32 lower-case hexadecimal digits, high half of each byte first.
std::string Md5DigestHex(const Md5Bytes& digest);

}  // namespace backoffice::common
