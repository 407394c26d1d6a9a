#include "backoffice/common/crypto/sha.h"

#include <cpuid.h>
#include <immintrin.h>

#include <algorithm>
#include <cstring>
#include <utility>

#include "backoffice/common/crypto/sha_internal.h"

namespace backoffice::common {
namespace {

constexpr std::array<std::uint32_t, 5> kInitialChaining = {
    0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};

constexpr std::uint32_t RotateLeft(std::uint32_t x, int n) {
  return (x << n) | (x >> (32 - n));
}

inline std::uint32_t LoadBig32(const std::uint8_t* p) {
  return (static_cast<std::uint32_t>(p[0]) << 24) |
         (static_cast<std::uint32_t>(p[1]) << 16) |
         (static_cast<std::uint32_t>(p[2]) << 8) |
         static_cast<std::uint32_t>(p[3]);
}

// The 80 steps over one block. The message schedule is kept as a ring of 16
// words; `kRotate` is 1 for SHA-1 and 0 for SHA-0.
template <int kRotate>
void CompressBlocks(std::array<std::uint32_t, 5>& chaining,
                    const std::uint8_t* bytes, std::size_t blocks) {
  std::uint32_t h0 = chaining[0], h1 = chaining[1], h2 = chaining[2],
                h3 = chaining[3], h4 = chaining[4];
  for (; blocks > 0; --blocks, bytes += 64) {
    std::uint32_t w[16];
    for (int i = 0; i < 16; ++i) w[i] = LoadBig32(bytes + 4 * i);
    std::uint32_t a = h0, b = h1, c = h2, d = h3, e = h4;

    auto schedule = [&w](int t) {
      const std::uint32_t mixed =
          w[(t + 13) & 15] ^ w[(t + 8) & 15] ^ w[(t + 2) & 15] ^ w[t & 15];
      w[t & 15] = kRotate ? RotateLeft(mixed, 1) : mixed;
      return w[t & 15];
    };
    auto advance = [&](std::uint32_t f, std::uint32_t constant,
                       std::uint32_t word) {
      const std::uint32_t next = RotateLeft(a, 5) + f + e + constant + word;
      e = d;
      d = c;
      c = RotateLeft(b, 30);
      b = a;
      a = next;
    };

#pragma GCC unroll 16
    for (int t = 0; t < 16; ++t) advance(d ^ (b & (c ^ d)), 0x5A827999, w[t]);
#pragma GCC unroll 4
    for (int t = 16; t < 20; ++t) {
      advance(d ^ (b & (c ^ d)), 0x5A827999, schedule(t));
    }
#pragma GCC unroll 20
    for (int t = 20; t < 40; ++t) advance(b ^ c ^ d, 0x6ED9EBA1, schedule(t));
#pragma GCC unroll 20
    for (int t = 40; t < 60; ++t) {
      advance((b & c) + (d & (b ^ c)), 0x8F1BBCDC, schedule(t));
    }
#pragma GCC unroll 20
    for (int t = 60; t < 80; ++t) advance(b ^ c ^ d, 0xCA62C1D6, schedule(t));

    h0 += a;
    h1 += b;
    h2 += c;
    h3 += d;
    h4 += e;
  }
  chaining = {h0, h1, h2, h3, h4};
}

// The registers of the SHA instructions' road over one block: A to D (A in
// the top lane), E in the top lane of one of `e` and the message schedule in
// four words at a time, M[k] kept in msg[k % 4].
struct ShaNiRegisters {
  __m128i abcd;
  __m128i e[2];
  __m128i msg[4];
};

// Rounds 4g to 4g+3. They take M[g] (loaded for g < 4) and move the schedule
// on: M[k] = rotl1(M[k-3] ^ M[k-8] ^ M[k-14] ^ M[k-16]) is built in msg[k % 4]
// over three groups, from M[k-4] by sha1msg1 with M[k-3], XOR with M[k-2] and
// sha1msg2 with M[k-1].
template <int g>
[[gnu::target("sha,ssse3,sse4.1"), gnu::always_inline]] inline void ShaNiRounds(
    ShaNiRegisters& r, const std::uint8_t* block, __m128i byte_order) {
  if constexpr (g < 4) {
    r.msg[g] = _mm_shuffle_epi8(
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 16 * g)),
        byte_order);
  }
  if constexpr (g == 0) {
    r.e[0] = _mm_add_epi32(r.e[0], r.msg[0]);
  } else {
    r.e[g % 2] = _mm_sha1nexte_epu32(r.e[g % 2], r.msg[g % 4]);
  }
  r.e[(g + 1) % 2] = r.abcd;
  if constexpr (g >= 3 && g <= 18) {
    r.msg[(g + 1) % 4] = _mm_sha1msg2_epu32(r.msg[(g + 1) % 4], r.msg[g % 4]);
  }
  r.abcd = _mm_sha1rnds4_epu32(r.abcd, r.e[g % 2], g / 5);
  if constexpr (g >= 1 && g <= 16) {
    r.msg[(g + 3) % 4] = _mm_sha1msg1_epu32(r.msg[(g + 3) % 4], r.msg[g % 4]);
  }
  if constexpr (g >= 2 && g <= 17) {
    r.msg[(g + 2) % 4] = _mm_xor_si128(r.msg[(g + 2) % 4], r.msg[g % 4]);
  }
}

template <int... g>
[[gnu::target("sha,ssse3,sse4.1"), gnu::always_inline]] inline void ShaNiBlock(
    ShaNiRegisters& r, const std::uint8_t* block, __m128i byte_order,
    std::integer_sequence<int, g...>) {
  (ShaNiRounds<g>(r, block, byte_order), ...);
}

void Compress(THashType type, std::array<std::uint32_t, 5>& chaining,
              const std::uint8_t* bytes, std::size_t blocks) {
  if (type == THashType::htSHA) {
    CompressBlocks<0>(chaining, bytes, blocks);
  } else if (internal::ShaInstructionsSupported()) {
    internal::Sha1CompressShaNi(chaining, bytes, blocks);
  } else {
    CompressBlocks<1>(chaining, bytes, blocks);
  }
}

// Pads the `fill` bytes in `block`, appends the bit length big-endian and
// compresses what that gives (one block or two).
template <typename Compressor>
void CompressLastBlocks(Compressor compress,
                        std::array<std::uint8_t, 64>& block, std::size_t fill,
                        std::uint64_t bit_length) {
  block[fill++] = 0x80;
  if (fill > 56) {
    std::fill(block.begin() + fill, block.end(), 0);
    compress(block.data());
    fill = 0;
  }
  std::fill(block.begin() + fill, block.begin() + 56, 0);
  for (int i = 0; i < 8; ++i) {
    block[56 + i] = static_cast<std::uint8_t>(bit_length >> (56 - 8 * i));
  }
  compress(block.data());
}

void StoreDigest(const std::array<std::uint32_t, 5>& chaining,
                 std::array<std::uint8_t, 20>& digest) {
  for (int i = 0; i < 5; ++i) {
    for (int j = 0; j < 4; ++j) {
      digest[4 * i + j] =
          static_cast<std::uint8_t>(chaining[i] >> (24 - 8 * j));
    }
  }
}

}  // namespace

namespace internal {

void Sha1CompressPortable(std::array<std::uint32_t, 5>& chaining,
                          const std::uint8_t* bytes, std::size_t blocks) {
  CompressBlocks<1>(chaining, bytes, blocks);
}

bool ShaInstructionsSupported() {
  static const bool supported = [] {
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0) return false;
    const bool ssse3 = (ecx & bit_SSSE3) != 0;
    const bool sse41 = (ecx & bit_SSE4_1) != 0;
    if (__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx) == 0) return false;
    return ssse3 && sse41 && (ebx & bit_SHA) != 0;
  }();
  return supported;
}

[[gnu::target("sha,ssse3,sse4.1")]] void Sha1CompressShaNi(
    std::array<std::uint32_t, 5>& chaining, const std::uint8_t* bytes,
    std::size_t blocks) {
  // Big-endian words, the first word in the top lane.
  const __m128i byte_order =
      _mm_set_epi64x(0x0001020304050607LL, 0x08090a0b0c0d0e0fLL);
  ShaNiRegisters r;
  r.abcd = _mm_set_epi32(
      static_cast<int>(chaining[0]), static_cast<int>(chaining[1]),
      static_cast<int>(chaining[2]), static_cast<int>(chaining[3]));
  __m128i e = _mm_set_epi32(static_cast<int>(chaining[4]), 0, 0, 0);
  for (; blocks > 0; --blocks, bytes += 64) {
    const __m128i abcd_before = r.abcd;
    r.e[0] = e;
    ShaNiBlock(r, bytes, byte_order, std::make_integer_sequence<int, 20>());
    // After the last group e[0] holds A of round 76, whose rotation is E.
    e = _mm_sha1nexte_epu32(r.e[0], e);
    r.abcd = _mm_add_epi32(r.abcd, abcd_before);
  }
  alignas(16) std::uint32_t lanes[4];
  _mm_store_si128(reinterpret_cast<__m128i*>(lanes), r.abcd);
  chaining = {lanes[3], lanes[2], lanes[1], lanes[0],
              static_cast<std::uint32_t>(_mm_extract_epi32(e, 3))};
}

std::array<std::uint8_t, 20> Sha1DigestThrough(Sha1Compressor compress,
                                               std::string_view bytes) {
  std::array<std::uint32_t, 5> chaining = kInitialChaining;
  const auto* in = reinterpret_cast<const std::uint8_t*>(bytes.data());
  const std::size_t whole = bytes.size() / 64;
  if (whole > 0) compress(chaining, in, whole);
  std::array<std::uint8_t, 64> block{};
  const std::size_t fill = bytes.size() - whole * 64;
  if (fill > 0) std::memcpy(block.data(), in + whole * 64, fill);
  CompressLastBlocks([&](const std::uint8_t* b) { compress(chaining, b, 1); },
                     block, fill, static_cast<std::uint64_t>(bytes.size()) * 8);
  std::array<std::uint8_t, 20> digest{};
  StoreDigest(chaining, digest);
  return digest;
}

}  // namespace internal

TSHA::TSHA() { InitHash(); }

void TSHA::InitHash() {
  chaining_ = kInitialChaining;
  bit_length_ = 0;
  block_ = {};
  block_fill_ = 0;
}

void TSHA::HashBlock() {
  Compress(hash_type_, chaining_, block_.data(), 1);
  block_fill_ = 0;
}

void TSHA::UpdateBytes(const void* buffer, std::size_t count) {
  const auto* in = static_cast<const std::uint8_t*>(buffer);
  bit_length_ += static_cast<std::uint64_t>(count) * 8;
  if (block_fill_ > 0) {
    const std::size_t take = std::min(count, block_.size() - block_fill_);
    std::memcpy(block_.data() + block_fill_, in, take);
    block_fill_ += take;
    in += take;
    count -= take;
    if (block_fill_ < block_.size()) return;
    HashBlock();
  }
  const std::size_t whole = count / 64;
  if (whole > 0) Compress(hash_type_, chaining_, in, whole);
  in += whole * 64;
  count -= whole * 64;
  if (count > 0) std::memcpy(block_.data(), in, count);
  block_fill_ = count;
}

void TSHA::UpdateText(std::string_view text) {
  UpdateBytes(text.data(), text.size());
}

void TSHA::FinishHash() {
  CompressLastBlocks(
      [this](const std::uint8_t* b) { Compress(hash_type_, chaining_, b, 1); },
      block_, block_fill_, bit_length_);
  StoreDigest(chaining_, digest_);
  chaining_ = {};
  bit_length_ = 0;
  block_ = {};
  block_fill_ = 0;
}

std::string TSHA::DigestHex() const {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string hex;
  hex.reserve(40);
  for (std::uint8_t byte : digest_) {
    hex += kDigits[byte >> 4];
    hex += kDigits[byte & 15];
  }
  return hex;
}

std::string Sha1Hex(std::string_view text) {
  TSHA sha;
  sha.SetHashType(THashType::htSHA1);
  sha.InitHash();
  sha.UpdateText(text);
  sha.FinishHash();
  return sha.DigestHex();
}

}  // namespace backoffice::common
