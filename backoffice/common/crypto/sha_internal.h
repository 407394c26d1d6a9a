// The two compression roads of TSHA's SHA-1, for the tests and benchmarks of
// this folder: the portable one every processor takes and the one through the
// processor's SHA instructions (SHA-NI) that TSHA takes where they exist.
// Nothing outside backoffice/common/crypto includes this.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace backoffice::common::internal {

// Compresses `blocks` blocks of 64 bytes into the chaining values.
using Sha1Compressor = void (*)(std::array<std::uint32_t, 5>& chaining,
                                const std::uint8_t* bytes, std::size_t blocks);

void Sha1CompressPortable(std::array<std::uint32_t, 5>& chaining,
                          const std::uint8_t* bytes, std::size_t blocks);

// True when this processor has the SHA extensions (and SSSE3, SSE4.1).
bool ShaInstructionsSupported();

// Only where ShaInstructionsSupported().
void Sha1CompressShaNi(std::array<std::uint32_t, 5>& chaining,
                       const std::uint8_t* bytes, std::size_t blocks);

// The SHA-1 digest of `bytes` with TSHA's padding, through `compress`.
std::array<std::uint8_t, 20> Sha1DigestThrough(Sha1Compressor compress,
                                               std::string_view bytes);

}  // namespace backoffice::common::internal
