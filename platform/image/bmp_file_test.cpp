/*
 * Builds each BMP byte by byte with MakeBmp and checks DecodeBmp against the stated dots. It
 * covers every depth and row order, and checks that bad files throw a FormatError whose message
 * holds a given phrase. It also checks that a picture with no rows reads as empty, and that a
 * saved file reads back equal while a removed file throws IoError. The patch offsets follow
 * MakeBmp's layout: width at 18, height at 22, depth at 28, compression at 30.
 */
#include "platform/image/bmp_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "platform/core/error.h"
#include "platform/image/bmp_testing.h"

namespace platform::image {
namespace {

using testing::BmpSpec;
using testing::MakeBmp;

TEST(DecodeBmpTest, ReadsEveryDepthAndRowOrder) {
  struct Case {
    const char* why;
    BmpSpec spec;
    std::vector<Color> want;
  };
  // Wanted colours run top row first, as spec dots do. In the top-down case, dot 1 on the top row
  // picks 0x0000FF. The 5-5-5 value 0x7C00 sets all five red bits and reads as 0xFF0000. At 32
  // bits the top byte 0xAA is dropped.
  const Case cases[] = {
      {"1 bit, palette",
       {.width = 3,
        .height = 2,
        .bits = 1,
        .dots = {0, 1, 0, 1, 1, 0},
        .palette = {0xFFFFFF, 0x000000}},
       {kWhite, kBlack, kWhite, kBlack, kBlack, kWhite}},
      {"4 bits, short palette",
       {.width = 2,
        .height = 1,
        .bits = 4,
        .dots = {2, 1},
        .palette = {0, 0x112233, 0xFF0000}},
       {0xFF0000, 0x112233}},
      {"8 bits, top-down rows",
       {.width = 1,
        .height = 2,
        .bits = 8,
        .top_down = true,
        .dots = {1, 0},
        .palette = {0x00FF00, 0x0000FF}},
       {0x0000FF, 0x00FF00}},
      {"16 bits 5-5-5",
       {.width = 2, .height = 1, .bits = 16, .dots = {0x7C00, 0x001F}},
       {0xFF0000, 0x0000FF}},
      {"16 bits 5-6-5 bit fields",
       {.width = 1,
        .height = 1,
        .bits = 16,
        .dots = {0x07E0},
        .compression = 3,
        .masks = {0xF800, 0x07E0, 0x001F}},
       {0x00FF00}},
      {"24 bits, padded rows",
       {.width = 1, .height = 2, .bits = 24, .dots = {0x010203, 0x7F7F7F}},
       {0x010203, 0x7F7F7F}},
      {"32 bits",
       {.width = 1, .height = 1, .bits = 32, .dots = {0xAA102030}},
       {0x102030}},
      {"OS/2 core header",
       {.width = 2,
        .height = 1,
        .bits = 8,
        .dots = {1, 0},
        .palette = {0x000000, 0x808080},
        .core_header = true},
       {0x808080, kBlack}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    // ASSERT ends the whole test on a wrong size, so no dot lists of different lengths are
    // compared.
    const Bitmap b = DecodeBmp(MakeBmp(c.spec));
    ASSERT_EQ(b.width(), c.spec.width);
    ASSERT_EQ(b.height(), c.spec.height);
    EXPECT_EQ(b.dots(), c.want);
  }
}

TEST(DecodeBmpTest, RefusesBadFilesWithAnError) {
  // Width 4 at 24 bits gives 12-byte rows, so this file is 14 + 40 + 48 = 102 bytes.
  const std::string good = MakeBmp({.width = 4,
                                    .height = 4,
                                    .bits = 24,
                                    .dots = std::vector<std::uint32_t>(16, 0)});
  const auto patched = [&good](std::size_t at, std::uint32_t v) {
    std::string bytes = good;
    for (int i = 0; i < 4; ++i)
      bytes[at + static_cast<std::size_t>(i)] = static_cast<char>(v >> (8 * i));
    return bytes;
  };
  struct Case {
    const char* why;
    std::string bytes;
    const char* reason;
  };
  // Height 0x80000000 is the lowest int32 and must read as too large. Width 0x7FFFFFFF times
  // height 4 passes kMaxPictureDots (2^26). The palette file is 62 bytes, and cutting it at 56
  // keeps the 54-byte header but splits its one palette entry.
  const Case cases[] = {
      {"empty", "", "no BM"},
      {"no signature", "XY" + good.substr(2), "no BM"},
      {"header cut", good.substr(0, 30), "header truncated"},
      {"dots cut by one byte", good.substr(0, good.size() - 1),
       "dots truncated"},
      {"negative width", patched(18, static_cast<std::uint32_t>(-4)),
       "width negative"},
      {"lowest height", patched(22, 0x80000000u), "too large"},
      {"size past the limit",
       [&] {
         // Byte 23 is the height's second byte, so height 4 becomes 0x1004.
         std::string b = patched(18, 0x10000);
         b[23] = 0x10;  // 65536 x 4100 dots
         return b;
       }(),
       "too large"},
      {"width x height overflows", patched(18, 0x7FFFFFFF), "too large"},
      {"dot array past the file", patched(10, 0xFFFFFFF0u), "dots truncated"},
      {"depth 7",
       [&good] {
         std::string b = good;
         b[28] = 7;
         return b;
       }(),
       "depth 7"},
      {"run-length coded", patched(30, 1), "run-length"},
      {"palette past the file",
       MakeBmp(
           {.width = 1, .height = 1, .bits = 8, .dots = {0}, .palette = {0}})
           .substr(0, 56),
       "palette truncated"},
  };
  // A case fails when decoding succeeds, and any other exception type fails the whole test.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    try {
      DecodeBmp(c.bytes);
      ADD_FAILURE() << "read";
    } catch (const core::FormatError& error) {
      EXPECT_NE(std::string(error.what()).find(c.reason), std::string::npos)
          << error.what();
    }
  }
}

TEST(DecodeBmpTest, PictureWithoutRowsIsEmpty) {
  // With height 0, MakeBmp writes only the 54 header bytes.
  const Bitmap b = DecodeBmp(MakeBmp({.width = 5, .height = 0, .bits = 24}));
  EXPECT_EQ(b.width(), 5);
  EXPECT_EQ(b.height(), 0);
}

TEST(BmpFileTest, SavedPictureReadsBackAndMissingFileIsAnIoError) {
  // The process id keeps test processes running at once from sharing a file.
  const std::filesystem::path file =
      std::filesystem::temp_directory_path() /
      ("bmp-file-test-" + std::to_string(::getpid()) + ".bmp");
  Bitmap picture(3, 2, kWhite);
  picture.set_pixel(2, 1, 0x123456);
  SaveBmpFile(picture, file);
  EXPECT_EQ(LoadBmpFile(file), picture);
  std::filesystem::remove(file);
  // Once the file is removed, reading fails as IoError rather than FormatError.
  EXPECT_THROW(LoadBmpFile(file), core::IoError);
}

}  // namespace
}  // namespace platform::image
