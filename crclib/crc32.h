// The CRC-32 of CrcLib: polynomial 0x04C11DB7 taken most significant bit
// first, initial register 0, no reflection, no final XOR ("123456789" gives
// 0x89A1897F). Pure function over constant tables; any thread.
#pragma once

#include <cstddef>
#include <cstdint>

namespace crclib {

// The CRC of `count` bytes at `data` (0 for no bytes).
std::uint32_t Crc32(const void* data, std::size_t count);

}  // namespace crclib
