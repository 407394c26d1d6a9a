/*
 * Checks TPosPrintBmp byte for byte. Each test writes a picture into a temporary folder named per
 * process, prints it through GetPrintData and compares the result with kHead, the bands and kTail.
 * Tiny pictures pin the exact raster, and file names pin which decoder is chosen. Broken headers
 * and an oversized picture pin the errors and FDataLen. A QR symbol drawn by TQRCode is rebuilt
 * from its bands by FromBands and read back with zbar.
 */
#include "backoffice/common/qr/pos_print_bmp.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>

#include "backoffice/common/qr/qr_code.h"
#include "platform/core/error.h"
#include "platform/files/atomic_file.h"
#include "platform/image/bmp_file.h"
#include "platform/image/bmp_testing.h"
#include "platform/image/text_painter_fake.h"
#include "platform/qr/zbar_reader.h"

namespace backoffice::common {
namespace {

using platform::image::testing::BmpSpec;
using platform::image::testing::MakeBmp;

std::string Bytes(const char* text, std::size_t size) {
  return std::string(text, size);
}
// Every expected sequence carries these bytes at its start, and kTail at its end, even when there
// are no rows.
const std::string kHead = Bytes("\x1B\x40\x0A\x1B\x33\x18", 6);
const std::string kTail = Bytes("\x1B\x33\x1E\x0A", 4);

class TPosPrintBmpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id in the name keeps parallel test processes out of each other's folders;
    // TearDown removes the folder and everything in it.
    folder_ = std::filesystem::temp_directory_path() /
              ("pos-print-bmp-test-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder_);
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  std::filesystem::path Write(const std::string& name,
                              const std::string& bytes) {
    const std::filesystem::path file = folder_ / name;
    // A later write under the same name replaces the file, so one name can serve many cases.
    platform::files::WriteFileAtomically(file, bytes);
    return file;
  }
  std::string Print(const std::filesystem::path& file) {
    TPosPrintBmp bmp(file);
    const TPosPrintBmp::TPrintBlock block = bmp.GetPrintData();
    // Only the first FDataLen() bytes of the 32768-byte block belong to the sequence.
    return std::string(block.data(), static_cast<std::size_t>(bmp.FDataLen()));
  }

  std::filesystem::path folder_;
};

TEST_F(TPosPrintBmpTest, ByteExactRastersOfTinyPictures) {
  // A band is its three header bytes, then the width's low and high bytes (420 gives 0xA4, 0x01),
  // then three bytes per column.
  const auto band = [](int width, std::string columns) {
    return Bytes("\x1B\x2A\x21", 3) + static_cast<char>(width % 256) +
           static_cast<char>(width / 256) + columns;
  };
  struct Case {
    const char* why;
    BmpSpec spec;
    std::string want;
  };
  // Column x takes bytes 3x to 3x+2, top dot first. So the bottom dot of column 419 is the low bit
  // of byte 3*419+2.
  std::string wide_columns(3 * 420, '\0');
  wide_columns[0] = '\x80';            // the top left dot
  wide_columns[3 * 419 + 2] = '\x01';  // row 23 of the last column
  std::vector<std::uint32_t> wide_dots(420 * 24, 0xFFFFFF);
  wide_dots[0] = 0;
  wide_dots[23 * 420 + 419] = 0;
  const Case cases[] = {
      {"1 x 1 black",
       {.width = 1, .height = 1, .bits = 24, .dots = {0x000000}},
       kHead + band(1, Bytes("\x80\x00\x00", 3)) + kTail},
      {"no rows", {.width = 3, .height = 0, .bits = 24}, kHead + kTail},
      {"a 420-wide band",
       {.width = 420, .height = 24, .bits = 24, .dots = wide_dots},
       kHead + band(420, wide_columns) + kTail},
      {"grey 126 prints, grey 127 does not; red and blue print, green does not",
       {.width = 1,
        .height = 5,
        .bits = 8,
        .dots = {0, 1, 2, 3, 4},
        .palette = {0x7E7E7E, 0x7F7F7F, 0xFF0000, 0x00FF00, 0x0000FF}},
       kHead + band(1, Bytes("\xA8\x00\x00", 3)) + kTail},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(Print(Write("picture.bmp", MakeBmp(c.spec))), c.want);
  }
}

TEST_F(TPosPrintBmpTest, ExtensionPicksTheDecoder) {
  const std::string bmp =
      MakeBmp({.width = 1, .height = 1, .bits = 24, .dots = {0}});
  // A bitmap named .jpg is read as JPEG and fails; named .jpeg it is a bitmap.
  EXPECT_THROW(Print(Write("picture.JpG", bmp)), platform::core::FormatError);
  // 18 bytes is 6 of head, 5 of band header, 3 for the single column and 4 of tail.
  EXPECT_EQ(Print(Write("picture.jpeg", bmp)).size(), 18u);
  const std::string not_bmp = "\xFF\xD8\xFF\xE0 a JPEG header";
  EXPECT_THROW(Print(Write("photo.jpeg", not_bmp)),
               platform::core::FormatError);
  EXPECT_THROW(Print(folder_ / "missing.bmp"), platform::core::IoError);
}

TEST_F(TPosPrintBmpTest, BadPicturesGiveAnErrorAndKeepTheLength) {
  const std::string good =
      MakeBmp({.width = 2, .height = 2, .bits = 24, .dots = {0, 0, 0, 0}});
  std::string lowest_height = good;
  lowest_height[25] = '\x80';  // height -2^31
  lowest_height[22] = lowest_height[23] = lowest_height[24] = '\0';
  std::string overflow = good;
  overflow[18] = overflow[19] = overflow[20] = '\xFF';
  overflow[21] = '\x7F';  // width 2^31 - 1
  // The good object prints first. Failing objects start at 0 and stay there, and the good object's
  // length is left alone.
  TPosPrintBmp bmp(Write("good.bmp", good));
  (void)bmp.GetPrintData();
  const int length = bmp.FDataLen();
  for (const std::string& bytes :
       {good.substr(0, good.size() - 2), lowest_height, overflow}) {
    TPosPrintBmp bad(Write("good.bmp", bytes));
    EXPECT_THROW((void)bad.GetPrintData(), platform::core::FormatError);
    EXPECT_EQ(bad.FDataLen(), 0);
  }
  EXPECT_EQ(bmp.FDataLen(), length);

  // 800 x 800 needs 81,813 bytes: refused before anything is written.
  platform::image::SaveBmpFile(platform::image::Bitmap(800, 800),
                               folder_ / "big.bmp");
  TPosPrintBmp big(folder_ / "big.bmp");
  EXPECT_THROW((void)big.GetPrintData(), platform::image::RasterTooLong);
  EXPECT_EQ(big.FDataLen(), 0);
  std::string stream = "text";
  // WriteBitImage has no block to fit, so the same picture that GetPrintData refuses is appended
  // whole.
  big.WriteBitImage(stream);  // a growing stream takes it whole
  EXPECT_EQ(stream.size(), 4u + 81813u);
}

// Rebuilds the dots from the bit-image bands of a sequence.
platform::image::MonoImage FromBands(const std::string& bytes) {
  platform::image::MonoImage out;
  // Starts just past kHead and stops at the first bytes that are not a band header, which are
  // kTail's.
  std::size_t at = 6;
  int band = 0;
  while (bytes.compare(at, 3, "\x1B\x2A\x21") == 0) {
    const int width = static_cast<unsigned char>(bytes[at + 3]) +
                      256 * static_cast<unsigned char>(bytes[at + 4]);
    at += 5;
    out.width = width;
    // The height grows by 24 per band, so the rebuilt picture is padded to a multiple of 24 rows.
    out.height = band + 24;
    out.dots.resize(static_cast<std::size_t>(width) *
                    static_cast<std::size_t>(out.height));
    for (int x = 0; x < width; ++x) {
      for (int k = 0; k < 24; ++k) {
        // Row k of the band is in byte k/8 of the column, at bit 0x80 >> (k % 8). For example, k =
        // 23 is bit 0x01 of the third byte.
        const auto byte = static_cast<unsigned char>(
            bytes[at + static_cast<std::size_t>(k / 8)]);
        if (byte & (0x80 >> (k % 8))) {
          out.dots[static_cast<std::size_t>((band + k) * width + x)] = 1;
        }
      }
      at += 3;
    }
    // The line feed after a band is skipped only when it is present.
    if (bytes[at] == '\x0A') ++at;
    band += 24;
  }
  return out;
}

TEST_F(TPosPrintBmpTest, PrintedQrCodeReadsBack) {
  platform::image::FixedCellPainter painter;
  platform::image::Clipboard clipboard;
  auto qr = std::make_unique<TQRCode>(painter, clipboard);
  const std::string address =
      "https://fp.example.com/i?c=" + std::string(60, '7');
  // Each setter repaints. With binary operation off, the address is used as raw bytes, and SetCode
  // comes last so its repaint uses every setting.
  qr->SetEclevel(1);
  qr->SetPxmag(2);
  qr->SetVersion(6);
  qr->SetBinaryOperation(false);
  qr->SetCode(platform::text::GbkText(address));
  // Stops the test when no symbol was drawn, so nothing is printed from an empty picture.
  ASSERT_TRUE(qr->SymbolDisped());
  platform::image::SaveBmpFile(qr->Picture(), folder_ / "1012.bmp");
  const std::string printed = Print(folder_ / "1012.bmp");
  const platform::image::MonoImage dots = FromBands(printed);
  EXPECT_EQ(platform::qr::ReadQrWithZbar(
                dots.width, dots.height,
                [&dots](int x, int y) { return dots.black(x, y); }, folder_,
                "printed"),
            address);
}

}  // namespace
}  // namespace backoffice::common
