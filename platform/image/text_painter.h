// TextPainter: measures and draws one line of UTF-8 text on a Bitmap, the
// text cell filled with a background colour. FreeTypePainter draws with a
// font file (a Debian CJK font by default, so Chinese comments print);
// tests use fixed metrics (text_painter_fake.h). Implementations say from
// which threads they may be used.
#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <string_view>

#include "platform/image/bitmap.h"

namespace platform::image {

struct Font {
  int size = 9;  // points at 96 dots per inch (9 points = 12 dots)
  Color color = kBlack;
  friend bool operator==(const Font&, const Font&) = default;
};

struct TextSize {
  int width = 0;
  int height = 0;
  friend bool operator==(const TextSize&, const TextSize&) = default;
};

class TextPainter {
 public:
  virtual ~TextPainter() = default;
  // Width and height of `text` (0 x 0 when empty).
  virtual TextSize Measure(std::string_view text, const Font& font) = 0;
  // Fills the Measure(text) cell at (x, y) with `back`, then draws `text`
  // in font.color; what falls outside the picture is cut.
  virtual void Draw(Bitmap& picture, int x, int y, std::string_view text,
                    const Font& font, Color back) = 0;
};

// Draws with one font face of a TrueType/OpenType file. Any thread (calls are
// serialised).
class FreeTypePainter final : public TextPainter {
 public:
  // Throws platform::core::IoError naming the file when FreeType cannot open
  // it as a font.
  explicit FreeTypePainter(const std::filesystem::path& font_file);
  ~FreeTypePainter() override;

  TextSize Measure(std::string_view text, const Font& font) override;
  void Draw(Bitmap& picture, int x, int y, std::string_view text,
            const Font& font, Color back) override;

 private:
  struct Face;
  std::mutex lock_;
  std::unique_ptr<Face> face_;
};

// The first Debian CJK font present (WenQuanYi Zen Hei, then Noto Sans CJK);
// empty when none is installed.
std::filesystem::path DefaultCjkFontFile();

// A process-wide FreeTypePainter over DefaultCjkFontFile(), opened on first
// use. Throws platform::core::IoError when no such font is installed.
TextPainter& DefaultTextPainter();

}  // namespace platform::image
