#include "crclib/crc32.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <string>
#include <vector>

#include "crclib/crc32_internal.h"

namespace crclib {
namespace {

std::uint8_t Reflect8(std::uint8_t byte) {
  std::uint8_t out = 0;
  for (int i = 0; i < 8; ++i) out |= ((byte >> i) & 1) << (7 - i);
  return out;
}

std::uint32_t Reflect32(std::uint32_t word) {
  std::uint32_t out = 0;
  for (int i = 0; i < 32; ++i) out |= ((word >> i) & 1u) << (31 - i);
  return out;
}

// Our CRC by zlib: zlib's CRC-32 uses the same polynomial bit-reflected, so
// over bit-reflected bytes, started at register 0 (zlib's crc argument
// ~0 undoes its pre-inversion) and without its final inversion, it gives our
// register bit-reflected.
std::uint32_t CrcByZlib(const std::vector<std::uint8_t>& bytes) {
  std::vector<std::uint8_t> reflected(bytes.size() + 1);  // never null
  for (std::size_t i = 0; i < bytes.size(); ++i)
    reflected[i] = Reflect8(bytes[i]);
  const uLong zlib_crc =
      crc32(0xFFFFFFFFul, reflected.data(), static_cast<uInt>(bytes.size()));
  return Reflect32(~static_cast<std::uint32_t>(zlib_crc));
}

TEST(Crc32Test, CheckValueAndTableEntries) {
  EXPECT_EQ(Crc32("123456789", 9), 0x89A1897Fu);
  EXPECT_EQ(Crc32("", 0), 0u);
  EXPECT_EQ(Crc32(nullptr, 0), 0u);
  // One byte i from register 0 is table entry i.
  const unsigned char one = 1, top = 0x80;
  EXPECT_EQ(Crc32(&one, 1), 0x04C11DB7u);
  EXPECT_EQ(Crc32(&top, 1), CrcByZlib({0x80}));
}

// Both roads of Crc32 (tables, and folding where the processor has it).
TEST(Crc32Test, AgreesWithZlibOnEveryLengthAndAlignment) {
  std::mt19937 random(7);
  std::vector<std::uint8_t> pool(1 << 16);
  for (auto& byte : pool) byte = static_cast<std::uint8_t>(random());
  const bool folding = internal::FoldingSupported();
  // Lengths across the 8-byte table steps, the 16- and 64-byte folding steps
  // and their tails, at every offset.
  for (std::size_t offset = 0; offset < 16; ++offset) {
    for (std::size_t length = 0; length <= 300; ++length) {
      SCOPED_TRACE(testing::Message() << offset << "+" << length);
      const std::uint8_t* p = pool.data() + offset;
      const std::uint32_t want = CrcByZlib({p, p + length});
      ASSERT_EQ(internal::Crc32Tables(0, p, length), want);
      if (folding) {
        ASSERT_EQ(internal::Crc32Folding(p, length), want);
      }
      ASSERT_EQ(Crc32(p, length), want);
    }
  }
  const std::uint8_t* p = pool.data() + 3;
  const std::size_t length = pool.size() - 3;
  const std::uint32_t want = CrcByZlib({p, p + length});
  EXPECT_EQ(internal::Crc32Tables(0, p, length), want);
  if (folding) {
    EXPECT_EQ(internal::Crc32Folding(p, length), want);
  }

  const std::vector<std::uint8_t> zeros(1000, 0), ones(1000, 0xFF);
  EXPECT_EQ(Crc32(zeros.data(), zeros.size()), 0u);  // initial 0 stays 0
  EXPECT_EQ(Crc32(ones.data(), ones.size()), CrcByZlib(ones));
  if (!folding) GTEST_SKIP() << "no PCLMULQDQ: the folding road was not tried";
}

}  // namespace
}  // namespace crclib
