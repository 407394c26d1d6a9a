// The QR code under a back-office ticket (the e-invoice address of the
// receipt, the pay address of the pre-bill): the symbol drawn into a white
// picture of the [EWM] size with its top-left corner at ([EWM] Left, 0), the
// picture kept as a BMP file beside the job, and the ESC/POS bit image of
// that file that goes into the job. A text that would not print as its own
// QR code (empty, unprintable, too long for the version, a picture too big
// for the print block) is refused rather than printed as a blank picture.
// The caller's thread.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "platform/image/bitmap.h"
#include "platform/text/gbk_text.h"

namespace platform::files {
class IniFile;
}

namespace backoffice::common {

// Section [EWM] of LocalSysInfo.ini; a value outside its range reads as the
// default.
struct QrPictureSettings {
  int Width = 420;   // 200-800 dots
  int Height = 210;  // 120-800 dots
  int Left = 160;    // 0-800 dots
  int WCJB = 1;      // error correction 0-3 (L, M, Q, H)
  int MKXH = 9;      // version 1-30
  int MKCC = 1;      // module size 0-10 dots (0 keeps the component's 1)
};
QrPictureSettings ReadQrPictureSettings(const platform::files::IniFile& ini);

// The GBK bytes of a QR text from outside (UTF-8). Throws
// platform::core::Refusal ("二维码内容含有不能打印的字符") when it holds a
// character GBK lacks.
platform::text::GbkText TicketQrText(std::string_view utf8);

// The picture of `code` (GBK bytes, encoded as they stand: no "~" escapes).
// Throws platform::core::Refusal with the reason ("二维码内容为空",
// "二维码内容含有不能打印的字符", "二维码内容超出第 %d 版的容量") when the
// text is empty, holds control bytes or bytes that are not GBK, or does not
// fit the version and level.
platform::image::Bitmap DrawTicketQr(const platform::text::GbkText& code,
                                     const QrPictureSettings& settings);

// The bit-image bytes of `code`'s picture, which is first saved as
// `picture_file` (replaced): the 32768-byte print block's valid bytes.
// Throws Refusal as DrawTicketQr, and "二维码图片 %d×%d 超出打印缓冲区" when
// the picture's bit image would not fit the block (then no file is written);
// platform::core::IoError when the file cannot be written or read back.
std::string TicketQrRaster(const platform::text::GbkText& code,
                           const QrPictureSettings& settings,
                           const std::filesystem::path& picture_file);

// TicketQrRaster of the QR code of `utf8` (TicketQrText), its picture kept
// as `picture` ("SystemSet\\1012.bmp") of the program folder `app_dir`.
// Throws platform::core::IoError when that place does not resolve, then as
// TicketQrText and TicketQrRaster.
std::string TicketQrRasterIn(const std::filesystem::path& app_dir,
                             std::string_view picture, std::string_view utf8,
                             const QrPictureSettings& settings);

}  // namespace backoffice::common
