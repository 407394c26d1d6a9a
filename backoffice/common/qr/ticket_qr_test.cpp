/*
 * Tests the [EWM] range clamping, where the drawn symbol sits, each refusal, and that an oversize
 * raster writes no file. The drawn symbol is read back with zbar to show that the text survives
 * exactly as written.
 */
#include "backoffice/common/qr/ticket_qr.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/core/error.h"
#include "platform/files/ini_file.h"
#include "platform/qr/zbar_reader.h"
#include "platform/text/cp936.h"

namespace backoffice::common {
namespace {

namespace fs = std::filesystem;
using platform::text::GbkText;

// Each test gets a freshly emptied folder under the test temp dir, so a file left by an earlier
// run cannot satisfy an existence check.
fs::path Scratch(const char* name) {
  const fs::path dir = fs::path(testing::TempDir()) / name;
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

TEST(ReadQrPictureSettingsTest, ValuesOutOfRangeReadAsTheDefault) {
  struct Case {
    const char* key;
    const char* value;
    int QrPictureSettings::*field;
    int want;
  };
  // Each key gets one value just outside its range and one on a bound, which shows the bounds are
  // inclusive. MKCC "x" shows that a value that does not parse also reads as the default.
  const Case cases[] = {
      {"Width", "900", &QrPictureSettings::Width, 420},
      {"Width", "200", &QrPictureSettings::Width, 200},
      {"Height", "119", &QrPictureSettings::Height, 210},
      {"Height", "800", &QrPictureSettings::Height, 800},
      {"Left", "-1", &QrPictureSettings::Left, 160},
      {"Left", "0", &QrPictureSettings::Left, 0},
      {"WCJB", "4", &QrPictureSettings::WCJB, 1},
      {"WCJB", "3", &QrPictureSettings::WCJB, 3},
      {"MKXH", "31", &QrPictureSettings::MKXH, 9},
      {"MKXH", "30", &QrPictureSettings::MKXH, 30},
      {"MKCC", "11", &QrPictureSettings::MKCC, 1},
      {"MKCC", "0", &QrPictureSettings::MKCC, 0},
      {"MKCC", "x", &QrPictureSettings::MKCC, 1},
  };
  const fs::path dir = Scratch("ewm");
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key) + "=" + c.value);
    platform::files::IniFile ini(dir / "LocalSysInfo.ini");
    // The same file is reused for every case, so the section is cleared to leave only the key
    // under test set.
    ini.EraseSection("EWM");
    ini.WriteString("EWM", c.key, c.value);
    EXPECT_EQ(ReadQrPictureSettings(ini).*c.field, c.want);
  }
}

TEST(DrawTicketQrTest, TheSymbolSitsAtLeftInAWhitePicture) {
  QrPictureSettings settings;
  settings.MKCC = 0;  // out of the component's range: module size 1
  settings.MKXH = 2;
  const platform::image::Bitmap picture =
      DrawTicketQr(GbkText("http://t.cn/~7e~"), settings);
  ASSERT_EQ(picture.width(), 420);
  ASSERT_EQ(picture.height(), 210);
  // Version 2 at one dot a module: 25 modules and the quiet zone of 4.
  const int side = 25 + 8;
  for (int y = 0; y < 210; ++y) {
    for (int x = 0; x < 420; ++x) {
      // Only that square may hold black. Every other dot must be white, which also shows nothing
      // was drawn below or to the right of it.
      if (x >= 160 && x < 160 + side && y < side) continue;
      ASSERT_EQ(picture.pixel(x, y), platform::image::kWhite) << x << "," << y;
    }
  }
  // The escapes stay as they are written.
  EXPECT_EQ(platform::qr::ReadQrWithZbar(
                side, side,
                [&](int x, int y) {
                  // Reader coordinates are shifted by the default Left of 160 so that they land on
                  // the symbol.
                  return picture.pixel(160 + x, y) != platform::image::kWhite;
                },
                Scratch("draw"), "v2", 4, 4),
            "http://t.cn/~7e~");
}

TEST(DrawTicketQrTest, RefusesWhatWouldNotPrintAsItsOwnCode) {
  QrPictureSettings version1;
  version1.MKXH = 1;
  struct Case {
    GbkText code;
    QrPictureSettings settings;
    const char* why;
  };
  // The control-byte cases and the non-GBK case all give the same message. "\xff\xff" gets past
  // the control-byte loop and is refused only by the GBK decode.
  const Case cases[] = {
      {GbkText(), QrPictureSettings(), "二维码内容为空"},
      {GbkText("http://a\nb"), QrPictureSettings(),
       "二维码内容含有不能打印的字符"},
      {GbkText("http://a\x7f"), QrPictureSettings(),
       "二维码内容含有不能打印的字符"},
      {GbkText("\xff\xff"), QrPictureSettings(),  // no GBK character
       "二维码内容含有不能打印的字符"},
      // 1-M holds 14 bytes.
      {GbkText("http://t.cn/123"), version1, "二维码内容超出第 1 版的容量"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    try {
      (void)DrawTicketQr(c.code, c.settings);
      ADD_FAILURE() << "drawn";
    } catch (const platform::core::Refusal& refusal) {
      EXPECT_STREQ(refusal.what(), c.why);
    }
  }
  EXPECT_NO_THROW((void)DrawTicketQr(GbkText("http://t.cn/12"), version1));
}

TEST(TicketQrRasterTest, APictureTooBigForTheBlockWritesNothing) {
  const fs::path dir = Scratch("raster");
  QrPictureSettings big;
  big.Width = 800;
  big.Height = 800;
  try {
    (void)TicketQrRaster(GbkText("http://t.cn/x"), big, dir / "1013.bmp");
    ADD_FAILURE() << "printed";
  } catch (const platform::core::Refusal& refusal) {
    EXPECT_STREQ(refusal.what(), "二维码图片 800×800 超出打印缓冲区");
  }
  // The size refusal comes before any file work, so the scratch folder stays empty.
  EXPECT_FALSE(fs::exists(dir / "1013.bmp"));

  // The default picture: 11403 bytes, and the file beside it.
  const std::string raster = TicketQrRaster(
      GbkText("http://t.cn/x"), QrPictureSettings(), dir / "1013.bmp");
  // With the default settings the picture fits the block, and the call returns the bytes and
  // leaves the BMP file in place.
  EXPECT_EQ(raster.size(), 11403u);
  EXPECT_EQ(raster.substr(0, 6), "\x1b@\n\x1b\x33\x18");
  EXPECT_TRUE(fs::exists(dir / "1013.bmp"));
}

}  // namespace
}  // namespace backoffice::common
