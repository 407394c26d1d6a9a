#include "crclib/crc32.h"

#include <immintrin.h>

#include <array>
#include <cstring>

#include "crclib/crc32_internal.h"

namespace crclib {
namespace {

constexpr std::uint32_t kPolynomial = 0x04C11DB7;

// kTables[0][i] is the register after i (in the top byte) has been shifted
// through eight steps of the polynomial; kTables[k][i] is the same i followed
// by k bytes 0. With them eight bytes are taken in one step (slicing-by-8).
using Tables = std::array<std::array<std::uint32_t, 256>, 8>;

constexpr Tables MakeTables() {
  Tables tables{};
  for (std::uint32_t i = 0; i < 256; ++i) {
    std::uint32_t reg = i << 24;
    for (int step = 0; step < 8; ++step) {
      reg = (reg & 0x80000000u) ? (reg << 1) ^ kPolynomial : reg << 1;
    }
    tables[0][i] = reg;
  }
  for (int k = 1; k < 8; ++k) {
    for (std::uint32_t i = 0; i < 256; ++i) {
      const std::uint32_t previous = tables[k - 1][i];
      tables[k][i] = (previous << 8) ^ tables[0][previous >> 24];
    }
  }
  return tables;
}

constexpr Tables kTables = MakeTables();
static_assert(kTables[0][0] == 0 && kTables[0][1] == kPolynomial);

// x^n mod P, the multipliers that move 64 bits of data n places on.
constexpr std::uint64_t PowerModP(int n) {
  std::uint32_t reg = 1;  // x^0
  for (int i = 0; i < n; ++i) {
    reg = (reg & 0x80000000u) ? (reg << 1) ^ kPolynomial : reg << 1;
  }
  return reg;
}

constexpr std::uint64_t kX128 = PowerModP(128);
constexpr std::uint64_t kX192 = PowerModP(192);
constexpr std::uint64_t kX512 = PowerModP(512);
constexpr std::uint64_t kX576 = PowerModP(576);

inline std::uint32_t LoadBig32(const unsigned char* p) {
  std::uint32_t word;
  std::memcpy(&word, p, sizeof word);
  return __builtin_bswap32(word);
}

// The data as a polynomial, first bit highest: 128 bits of data in a register
// whose bit 127 is the first byte's top bit.
[[gnu::target("pclmul,ssse3")]] inline __m128i LoadReversed(
    const unsigned char* p) {
  const __m128i reverse =
      _mm_set_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  return _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)),
                          reverse);
}

// `value` moved n bits on, modulo P (within 128 bits): its high half times
// x^(n+64) mod P plus its low half times x^n mod P, in `multipliers`
// (low: x^(n+64), high: x^n).
[[gnu::target("pclmul,ssse3")]] inline __m128i Fold(__m128i value,
                                                    __m128i multipliers) {
  return _mm_xor_si128(_mm_clmulepi64_si128(value, multipliers, 0x01),
                       _mm_clmulepi64_si128(value, multipliers, 0x10));
}

}  // namespace

namespace internal {

std::uint32_t Crc32Tables(std::uint32_t reg, const unsigned char* p,
                          std::size_t count) {
  for (; count >= 8; count -= 8, p += 8) {
    const std::uint32_t high = reg ^ LoadBig32(p);
    const std::uint32_t low = LoadBig32(p + 4);
    reg = kTables[7][high >> 24] ^ kTables[6][(high >> 16) & 0xFF] ^
          kTables[5][(high >> 8) & 0xFF] ^ kTables[4][high & 0xFF] ^
          kTables[3][low >> 24] ^ kTables[2][(low >> 16) & 0xFF] ^
          kTables[1][(low >> 8) & 0xFF] ^ kTables[0][low & 0xFF];
  }
  for (; count > 0; --count, ++p) {
    reg = (reg << 8) ^ kTables[0][(reg >> 24) ^ *p];
  }
  return reg;
}

bool FoldingSupported() {
  static const bool supported = [] {
    __builtin_cpu_init();  // a library's constructors may not have run yet
    return __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("ssse3");
  }();
  return supported;
}

// The register after the whole data is the data times x^32 mod P. Four
// 128-bit lanes are folded 512 bits on per step and then into one value V
// congruent to the data taken so far; the table road gives V times x^32 mod P
// from V's 16 bytes and goes on over the last few bytes.
[[gnu::target("pclmul,ssse3")]] std::uint32_t Crc32Folding(
    const unsigned char* p, std::size_t count) {
  if (count < 64) return Crc32Tables(0, p, count);
  const __m128i by512 = _mm_set_epi64x(kX512, kX576);
  const __m128i by128 = _mm_set_epi64x(kX128, kX192);

  __m128i lane0 = LoadReversed(p);
  __m128i lane1 = LoadReversed(p + 16);
  __m128i lane2 = LoadReversed(p + 32);
  __m128i lane3 = LoadReversed(p + 48);
  p += 64;
  count -= 64;
  for (; count >= 64; count -= 64, p += 64) {
    lane0 = _mm_xor_si128(Fold(lane0, by512), LoadReversed(p));
    lane1 = _mm_xor_si128(Fold(lane1, by512), LoadReversed(p + 16));
    lane2 = _mm_xor_si128(Fold(lane2, by512), LoadReversed(p + 32));
    lane3 = _mm_xor_si128(Fold(lane3, by512), LoadReversed(p + 48));
  }
  __m128i value = _mm_xor_si128(Fold(lane0, by128), lane1);
  value = _mm_xor_si128(Fold(value, by128), lane2);
  value = _mm_xor_si128(Fold(value, by128), lane3);
  for (; count >= 16; count -= 16, p += 16) {
    value = _mm_xor_si128(Fold(value, by128), LoadReversed(p));
  }

  alignas(16) unsigned char folded[16];
  const __m128i reverse =
      _mm_set_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  _mm_store_si128(reinterpret_cast<__m128i*>(folded),
                  _mm_shuffle_epi8(value, reverse));
  return Crc32Tables(Crc32Tables(0, folded, 16), p, count);
}

}  // namespace internal

std::uint32_t Crc32(const void* data, std::size_t count) {
  const auto* p = static_cast<const unsigned char*>(data);
  if (internal::FoldingSupported()) return internal::Crc32Folding(p, count);
  return internal::Crc32Tables(0, p, count);
}

}  // namespace crclib
