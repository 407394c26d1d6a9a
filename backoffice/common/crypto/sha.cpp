/*
 * Computes SHA-1 digests through the OpenSSL-backed context and SHA-0 digests through the file's
 * own compression function. CompressBlocks runs the shared 80-step compression, and its template
 * flag decides whether the message schedule is rotated. CompressLastBlocks pads the final block
 * and StoreDigest writes the result out, and both Sha1DigestPortable and TSHA's SHA-0 road use
 * them. TSHA routes every call by hash_type_, so a digest needs InitHash, then any number of
 * UpdateBytes/UpdateText calls, then FinishHash, all under one hash type.
 */
#include "backoffice/common/crypto/sha.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "backoffice/common/crypto/sha_internal.h"

namespace backoffice::common {
namespace {

// Starting chaining values, copied in by InitHash and Sha1DigestPortable before any block is
// compressed.
constexpr std::array<std::uint32_t, 5> kInitialChaining = {
    0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};

// Only called with n of 1, 5 and 30.
constexpr std::uint32_t RotateLeft(std::uint32_t x, int n) {
  return (x << n) | (x >> (32 - n));
}

// Reads four bytes as one big-endian word, so the result does not depend on the host's byte order
// or on the pointer's alignment.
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
  // Works on local copies so the chaining values can stay in registers across all blocks; they are
  // written back only once, after the last block.
  std::uint32_t h0 = chaining[0], h1 = chaining[1], h2 = chaining[2],
                h3 = chaining[3], h4 = chaining[4];
  for (; blocks > 0; --blocks, bytes += 64) {
    std::uint32_t w[16];
    for (int i = 0; i < 16; ++i) w[i] = LoadBig32(bytes + 4 * i);
    std::uint32_t a = h0, b = h1, c = h2, d = h3, e = h4;

    // At step t the slot t&15 still holds word t-16, and (t+13)&15, (t+8)&15 and (t+2)&15 hold
    // words t-3, t-8 and t-14. The new word overwrites the oldest one, so 16 words are enough for
    // all 80 steps.
    auto schedule = [&w](int t) {
      const std::uint32_t mixed =
          w[(t + 13) & 15] ^ w[(t + 8) & 15] ^ w[(t + 2) & 15] ^ w[t & 15];
      w[t & 15] = kRotate ? RotateLeft(mixed, 1) : mixed;
      return w[t & 15];
    };
    // Rotates the five working words by one position and feeds the step's function value, constant
    // and schedule word into the new a.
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
    // The first 16 steps use the loaded words directly; d ^ (b & (c ^ d)) takes c's bit where b is
    // 1 and d's bit where b is 0.
    for (int t = 0; t < 16; ++t) advance(d ^ (b & (c ^ d)), 0x5A827999, w[t]);
#pragma GCC unroll 4
    for (int t = 16; t < 20; ++t) {
      advance(d ^ (b & (c ^ d)), 0x5A827999, schedule(t));
    }
#pragma GCC unroll 20
    for (int t = 20; t < 40; ++t) advance(b ^ c ^ d, 0x6ED9EBA1, schedule(t));
#pragma GCC unroll 20
    for (int t = 40; t < 60; ++t) {
      // (b & c) and (d & (b ^ c)) never share a set bit, so the + acts as |; each bit is the
      // majority of b, c and d.
      advance((b & c) + (d & (b ^ c)), 0x8F1BBCDC, schedule(t));
    }
#pragma GCC unroll 20
    for (int t = 60; t < 80; ++t) advance(b ^ c ^ d, 0xCA62C1D6, schedule(t));

    // Adds the block's result into the chaining values, which the next block then starts from.
    h0 += a;
    h1 += b;
    h2 += c;
    h3 += d;
    h4 += e;
  }
  chaining = {h0, h1, h2, h3, h4};
}

// Pads the `fill` bytes in `block`, appends the bit length big-endian and
// compresses what that gives (one block or two).
template <typename Compressor>
void CompressLastBlocks(Compressor compress,
                        std::array<std::uint8_t, 64>& block, std::size_t fill,
                        std::uint64_t bit_length) {
  // There is always room for the marker byte, because fill is 0 to 63 on entry.
  block[fill++] = 0x80;
  // The last 8 bytes must hold the length. With fill 55 the marker ends at 56 and one block is
  // enough; with fill 56 to 63 the marker leaves fewer than 8 bytes, so this block is zero-filled,
  // compressed, and a second all-zero block carries the length.
  if (fill > 56) {
    std::fill(block.begin() + fill, block.end(), 0);
    compress(block.data());
    fill = 0;
  }
  std::fill(block.begin() + fill, block.begin() + 56, 0);
  for (int i = 0; i < 8; ++i) {
    // Writes the most significant byte first: i = 0 shifts by 56 and i = 7 by 0.
    block[56 + i] = static_cast<std::uint8_t>(bit_length >> (56 - 8 * i));
  }
  compress(block.data());
}

// Writes each chaining word big-endian, so byte 0 is the top byte of word 0.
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

std::array<std::uint8_t, 20> Sha1DigestPortable(std::string_view bytes) {
  std::array<std::uint32_t, 5> chaining = kInitialChaining;
  const auto* in = reinterpret_cast<const std::uint8_t*>(bytes.data());
  // Whole blocks are compressed straight from the input; only the tail of 0 to 63 bytes is copied.
  // Empty input gives a single block holding just the padding.
  const std::size_t whole = bytes.size() / 64;
  if (whole > 0) CompressBlocks<1>(chaining, in, whole);
  std::array<std::uint8_t, 64> block{};
  const std::size_t fill = bytes.size() - whole * 64;
  if (fill > 0) std::memcpy(block.data(), in + whole * 64, fill);
  CompressLastBlocks(
      [&](const std::uint8_t* b) { CompressBlocks<1>(chaining, b, 1); }, block,
      fill, static_cast<std::uint64_t>(bytes.size()) * 8);
  std::array<std::uint8_t, 20> digest{};
  StoreDigest(chaining, digest);
  return digest;
}

}  // namespace internal

TSHA::TSHA() { InitHash(); }

void TSHA::InitHash() {
  // Both roads are reset whatever the current hash type.
  sha1_.Restart();
  chaining_ = kInitialChaining;
  bit_length_ = 0;
  block_ = {};
  block_fill_ = 0;
}

void TSHA::HashBlock() {
  CompressBlocks<0>(chaining_, block_.data(), 1);
  block_fill_ = 0;
}

void TSHA::UpdateBytes(const void* buffer, std::size_t count) {
  if (hash_type_ == THashType::htSHA1) {
    sha1_.Update(buffer, count);
    return;
  }
  const auto* in = static_cast<const std::uint8_t*>(buffer);
  // The bit count is added before buffering, so it covers bytes still waiting in block_.
  bit_length_ += static_cast<std::uint64_t>(count) * 8;
  // Tops up a partly filled buffer first. For example, with 10 bytes buffered and 100 fed, 54
  // complete the block, it is compressed, and the other 46 stay buffered.
  if (block_fill_ > 0) {
    const std::size_t take = std::min(count, block_.size() - block_fill_);
    std::memcpy(block_.data() + block_fill_, in, take);
    block_fill_ += take;
    in += take;
    count -= take;
    // Too few bytes to complete the block: they stay buffered and nothing is compressed.
    if (block_fill_ < block_.size()) return;
    HashBlock();
  }
  const std::size_t whole = count / 64;
  // Once the buffer is empty, full blocks are compressed in place from the caller's memory.
  if (whole > 0) CompressBlocks<0>(chaining_, in, whole);
  in += whole * 64;
  count -= whole * 64;
  if (count > 0) std::memcpy(block_.data(), in, count);
  block_fill_ = count;
}

void TSHA::UpdateText(std::string_view text) {
  UpdateBytes(text.data(), text.size());
}

void TSHA::FinishHash() {
  if (hash_type_ == THashType::htSHA1) {
    // The SHA-0 fields below are cleared on this road too; only digest_ keeps the result.
    digest_ = sha1_.Finish();  // wipes OpenSSL's state
  } else {
    CompressLastBlocks(
        [this](const std::uint8_t* b) { CompressBlocks<0>(chaining_, b, 1); },
        block_, block_fill_, bit_length_);
    StoreDigest(chaining_, digest_);
  }
  chaining_ = {};
  bit_length_ = 0;
  block_ = {};
  block_fill_ = 0;
}

// Upper-case, two digits per byte, high nibble first: 20 bytes give 40 characters.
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
  // A fresh instance per call, so no state is shared between calls.
  TSHA sha;
  sha.SetHashType(THashType::htSHA1);
  sha.InitHash();
  sha.UpdateText(text);
  sha.FinishHash();
  return sha.DigestHex();
}

}  // namespace backoffice::common
