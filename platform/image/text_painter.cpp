/*
 * Measures and draws one line of UTF-8 text with a single FreeType face. Text is first decoded to
 * code points. Each code point is loaded into the face's glyph slot, and then either its advance
 * is added to a width (Measure) or its grey coverage bitmap is blended onto the picture (Draw).
 * The face, its current size and its glyph slot are shared state guarded by lock_. For that reason
 * Draw calls Measure before taking the lock itself. DefaultTextPainter opens one painter over the
 * first CJK font found and keeps it for the rest of the process.
 */
#include "platform/image/text_painter.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <string>
#include <vector>

#include "platform/core/error.h"

namespace platform::image {
namespace {

// The code points of UTF-8 text; a byte that starts no valid sequence is
// U+FFFD.
std::vector<char32_t> CodePoints(std::string_view text) {
  // The lead byte decides how many continuation bytes follow and which payload bits it keeps; for
  // example, C3 A9 gives extra 1 and cp 3, then (3 << 6) | 0x29 = U+00E9.
  std::vector<char32_t> out;
  for (std::size_t i = 0; i < text.size();) {
    const auto b = static_cast<unsigned char>(text[i]);
    std::size_t extra = 0;
    char32_t cp = b;
    if ((b & 0xE0) == 0xC0) {
      extra = 1, cp = b & 0x1F;
    } else if ((b & 0xF0) == 0xE0) {
      extra = 2, cp = b & 0x0F;
    } else if ((b & 0xF8) == 0xF0) {
      extra = 3, cp = b & 0x07;
    }
    // A lone continuation byte or a lead of 0xF8 or above leaves extra at 0 with b >= 0x80, so it
    // is rejected; a sequence that would run past the end is rejected too.
    bool ok = b < 0x80 || (extra > 0 && i + extra < text.size());
    for (std::size_t k = 1; ok && k <= extra; ++k) {
      const auto c = static_cast<unsigned char>(text[i + k]);
      ok = (c & 0xC0) == 0x80;
      cp = cp << 6 | (c & 0x3F);
    }
    out.push_back(ok ? cp : 0xFFFD);
    // On failure only the lead byte is consumed, so the bytes after it are read again as possible
    // starts of their own.
    i += ok ? extra + 1 : 1;
  }
  return out;
}

// Points to dots at 96 per inch, rounded to nearest: (9 * 96 + 36) / 72 = 12. The minimum of 1
// keeps a zero or negative size from reaching FreeType.
int DotsOf(const Font& font) { return std::max(1, (font.size * 96 + 36) / 72); }

// Mixes each channel linearly by coverage out of 255, rounded; coverage 255 gives fore and 0 gives
// back, while 128 over back 255 and fore 0 gives (255 * 127 + 127) / 255 = 127.
Color Blend(Color back, Color fore, unsigned coverage) {
  const auto mix = [coverage](int b, int f) {
    return static_cast<Color>((b * (255 - static_cast<int>(coverage)) +
                               f * static_cast<int>(coverage) + 127) /
                              255);
  };
  return mix(RedOf(back), RedOf(fore)) << 16 |
         mix(GreenOf(back), GreenOf(fore)) << 8 |
         mix(BlueOf(back), BlueOf(fore));
}

}  // namespace

// Owns the FreeType handles; the destructor releases the face before the library it was created
// from.
struct FreeTypePainter::Face {
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  int dots = 0;  // the size last set

  ~Face() {
    if (face != nullptr) FT_Done_Face(face);
    if (library != nullptr) FT_Done_FreeType(library);
  }
  // Skips FT_Set_Pixel_Sizes when the size is unchanged; a width of 0 asks FreeType to use the
  // height for both.
  void SetSize(int wanted) {
    if (dots == wanted) return;
    FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(wanted));
    dots = wanted;
  }
  // FreeType metrics are 26.6 fixed point, so >> 6 gives whole dots; the descender is negative, so
  // LineHeight adds its depth to the ascent.
  int Ascent() const {
    return static_cast<int>(face->size->metrics.ascender >> 6);
  }
  int LineHeight() const {
    return static_cast<int>(
        (face->size->metrics.ascender - face->size->metrics.descender) >> 6);
  }
};

// If FT_New_Face throws after the library has started, the already-built face_ is destroyed and
// ~Face releases the library.
FreeTypePainter::FreeTypePainter(const std::filesystem::path& font_file)
    : face_(std::make_unique<Face>()) {
  if (FT_Init_FreeType(&face_->library) != 0) {
    throw core::IoError("FreeType cannot start");
  }
  if (FT_New_Face(face_->library, font_file.c_str(), 0, &face_->face) != 0) {
    throw core::IoError("cannot open font " + font_file.string());
  }
}

FreeTypePainter::~FreeTypePainter() = default;

// Code points FreeType cannot load add no width; the height is the face's line height whatever the
// text is.
TextSize FreeTypePainter::Measure(std::string_view text, const Font& font) {
  if (text.empty()) return {};
  const std::lock_guard guard(lock_);
  face_->SetSize(DotsOf(font));
  int width = 0;
  for (const char32_t cp : CodePoints(text)) {
    if (FT_Load_Char(face_->face, cp, FT_LOAD_DEFAULT) == 0) {
      width += static_cast<int>(face_->face->glyph->advance.x >> 6);
    }
  }
  return {width, face_->LineHeight()};
}

void FreeTypePainter::Draw(Bitmap& picture, int x, int y, std::string_view text,
                           const Font& font, Color back) {
  if (text.empty()) return;
  // Measure takes lock_ itself and std::mutex is not recursive, so the cell is measured before the
  // lock is taken here.
  const TextSize cell = Measure(text, font);
  const std::lock_guard guard(lock_);
  // The cell is filled first so glyph edges blend over `back` rather than over what the picture
  // held before.
  picture.FillRect(x, y, x + cell.width, y + cell.height, back);
  const int baseline = y + face_->Ascent();
  int pen = x;
  for (const char32_t cp : CodePoints(text)) {
    if (FT_Load_Char(face_->face, cp, FT_LOAD_RENDER) != 0) continue;
    const FT_GlyphSlot glyph = face_->face->glyph;
    const FT_Bitmap& bits = glyph->bitmap;
    for (unsigned r = 0; r < bits.rows; ++r) {
      // bitmap_top is the glyph's height above the baseline; rows below the cell's bottom are cut
      // so descenders stay inside the cell.
      const int py = baseline - glyph->bitmap_top + static_cast<int>(r);
      if (py < 0 || py >= picture.height() || py >= y + cell.height) continue;
      for (unsigned c = 0; c < bits.width; ++c) {
        const int px = pen + glyph->bitmap_left + static_cast<int>(c);
        if (px < 0 || px >= picture.width()) continue;
        const unsigned coverage =
            bits.buffer[static_cast<std::ptrdiff_t>(r) * bits.pitch + c];
        if (coverage != 0)
          picture.set_pixel(px, py,
                            Blend(picture.pixel(px, py), font.color, coverage));
      }
    }
    // The pen moves by the same whole-dot advance that Measure sums, so the text ends at the
    // measured width.
    pen += static_cast<int>(glyph->advance.x >> 6);
  }
}

// Returns the first candidate that exists as a regular file, in the listed order; file system
// errors count as absent.
std::filesystem::path DefaultCjkFontFile() {
  const char* const candidates[] = {
      "/usr/share/fonts/truetype/wqy/wqy-zenhei.ttc",
      "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc",
      "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc",
  };
  for (const char* file : candidates) {
    std::error_code error;
    if (std::filesystem::is_regular_file(file, error)) return file;
  }
  return {};
}

TextPainter& DefaultTextPainter() {
  // A function-local static is initialised once even under concurrent calls; if the lambda throws,
  // the next call tries again. The painter is never deleted.
  static FreeTypePainter* const painter = [] {
    const std::filesystem::path file = DefaultCjkFontFile();
    if (file.empty())
      throw core::IoError("no CJK font installed (fonts-wqy-zenhei)");
    return new FreeTypePainter(file);
  }();
  return *painter;
}

}  // namespace platform::image
