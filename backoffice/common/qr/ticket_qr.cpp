/*
 * Turns a ticket's QR text into printer bytes. UTF-8 is converted to strict GBK, checked for bytes
 * that would not print, encoded by the QR component with the [EWM] level and version, and copied
 * into a white picture at the configured left offset. TicketQrRaster then saves that picture as a
 * BMP file and returns the valid bytes that TPosPrintBmp reads back from it.
 */
#include "backoffice/common/qr/ticket_qr.h"

#include <exception>

#include "backoffice/common/qr/pos_print_bmp.h"
#include "backoffice/common/qr/qr_code.h"
#include "platform/core/error.h"
#include "platform/files/app_dir.h"
#include "platform/files/ini_file.h"
#include "platform/image/bmp_file.h"
#include "platform/image/escpos_raster.h"
#include "platform/text/cp936.h"

namespace backoffice::common {
namespace {

using platform::core::Refusal;

// Both bounds are inclusive: a Width of 200 is kept and 900 reads as 420. The fallback is also
// passed to ReadInteger, so a missing key reads as the default too.
int InRange(const platform::files::IniFile& ini, std::string_view key,
            int fallback, int low, int high) {
  const int value = ini.ReadInteger("EWM", key, fallback);
  return value < low || value > high ? fallback : value;
}

// The checks run in order, so an empty text is reported as empty first. Bytes 0x80 and above pass
// the loop and are left to the GBK decode below.
void CheckPrintable(const platform::text::GbkText& code) {
  if (code.empty()) throw Refusal("二维码内容为空");
  for (const char c : code.view()) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) {
      throw Refusal("二维码内容含有不能打印的字符");
    }
  }
  // A byte pair with no GBK character passes the control-byte check, so it is the strict decode
  // that refuses it; the decoded text is discarded.
  try {
    (void)platform::text::FromGbkStrict(code);
  } catch (const platform::core::FormatError&) {
    throw Refusal("二维码内容含有不能打印的字符");
  }
}

}  // namespace

QrPictureSettings ReadQrPictureSettings(const platform::files::IniFile& ini) {
  QrPictureSettings settings;
  settings.Width = InRange(ini, "Width", 420, 200, 800);
  settings.Height = InRange(ini, "Height", 210, 120, 800);
  settings.Left = InRange(ini, "Left", 160, 0, 800);
  settings.WCJB = InRange(ini, "WCJB", 1, 0, 3);
  settings.MKXH = InRange(ini, "MKXH", 9, 1, 30);
  settings.MKCC = InRange(ini, "MKCC", 1, 0, 10);
  return settings;
}

platform::text::GbkText TicketQrText(std::string_view utf8) {
  try {
    return platform::text::ToGbkStrict(utf8);
  } catch (const platform::core::FormatError&) {
    throw Refusal("二维码内容含有不能打印的字符");
  }
}

platform::image::Bitmap DrawTicketQr(const platform::text::GbkText& code,
                                     const QrPictureSettings& settings) {
  CheckPrintable(code);
  TQRCode qr;
  qr.SetEclevel(settings.WCJB);
  qr.SetPxmag(settings.MKCC);  // 0 is out of the component's range: 1 stays
  qr.SetVersion(settings.MKXH);
  qr.SetSymbolPicture(TPictures::picBMP);
  qr.SetMatch(true);
  qr.SetUsejis(false);
  qr.SetBackColor(platform::image::kWhite);
  qr.SetSymbolColor(platform::image::kBlack);
  qr.SetAngle(0);
  // The text as it stands: an address may hold "~".
  qr.SetBinaryOperation(false);
  qr.SetCode(code);
  if (!qr.SymbolDisped()) {
    throw Refusal("二维码内容超出第 " + std::to_string(qr.Version()) +
                  " 版的容量");
  }
  platform::image::Bitmap picture(settings.Width, settings.Height,
                                  platform::image::kWhite);
  const platform::image::Bitmap& symbol = qr.Picture();
  // Rows past the picture's height end the outer loop, and columns past its right edge break the
  // inner one, so a large symbol is cropped rather than scaled. With Left 160, a 33-dot symbol
  // fills columns 160 to 192 of rows 0 to 32.
  for (int y = 0; y < symbol.height() && y < picture.height(); ++y) {
    for (int x = 0; x < symbol.width(); ++x) {
      const int to = settings.Left + x;
      if (to >= picture.width()) break;
      picture.set_pixel(to, y, symbol.pixel(x, y));
    }
  }
  return picture;
}

std::string TicketQrRaster(const platform::text::GbkText& code,
                           const QrPictureSettings& settings,
                           const std::filesystem::path& picture_file) {
  // The size is checked before drawing, so an oversize picture never reaches the file.
  // CheckPrintable runs first so that a bad text is reported ahead of the size.
  if (platform::image::EscPosRasterLength(settings.Width, settings.Height) >
      TPosPrintBmp::kPrintBlockSize) {
    CheckPrintable(code);
    throw Refusal("二维码图片 " + std::to_string(settings.Width) + "×" +
                  std::to_string(settings.Height) + " 超出打印缓冲区");
  }
  const platform::image::Bitmap picture = DrawTicketQr(code, settings);
  std::error_code ignored;
  std::filesystem::remove(picture_file, ignored);
  platform::image::SaveBmpFile(picture, picture_file);
  TPosPrintBmp bmp(picture_file);
  const TPosPrintBmp::TPrintBlock block = bmp.GetPrintData();
  return std::string(block.data(), static_cast<std::size_t>(bmp.FDataLen()));
}

std::string TicketQrRasterIn(const std::filesystem::path& app_dir,
                             std::string_view picture, std::string_view utf8,
                             const QrPictureSettings& settings) {
  // The path is resolved before the text is converted, so a place that does not resolve reports
  // IoError even for a text that would be refused.
  const auto file = platform::files::ResolvePath(app_dir, picture);
  if (!file) throw platform::core::IoError(file.reason());
  return TicketQrRaster(TicketQrText(utf8), settings, *file);
}

}  // namespace backoffice::common
