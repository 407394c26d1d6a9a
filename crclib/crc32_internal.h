// The two roads of Crc32, for the tests of this folder: the table road that
// every processor takes and the carry-less multiplication road that Crc32
// takes on processors with PCLMULQDQ. Nothing outside crclib/ includes this.
#pragma once

#include <cstddef>
#include <cstdint>

namespace crclib::internal {

// Eight bytes per step through eight tables, continuing from `reg`.
std::uint32_t Crc32Tables(std::uint32_t reg, const unsigned char* p,
                          std::size_t count);

// True when this processor can take the folding road.
bool FoldingSupported();

// Folds 64 bytes per step with PCLMULQDQ; only when FoldingSupported().
std::uint32_t Crc32Folding(const unsigned char* p, std::size_t count);

}  // namespace crclib::internal
