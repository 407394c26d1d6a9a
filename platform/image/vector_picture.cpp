/*
 * Stores shapes in drawing order and replays them either as SVG text or through a TextPainter onto
 * a white Bitmap. A text shape carries the cell its caller measured, so writing SVG needs no
 * painter.
 */
#include "platform/image/vector_picture.h"

#include <cstdio>

namespace platform::image {
namespace {

// "#" plus six hex digits plus the terminator fills exactly 8 bytes; masking to 24 bits keeps the
// digit count at six.
std::string ColorText(Color c) {
  char text[8];
  std::snprintf(text, sizeof text, "#%06X",
                static_cast<unsigned>(c & 0xFFFFFF));
  return text;
}

// '&' is escaped as well, so text that looks like an entity stays literal. Bytes of 0x80 and above
// pass unchanged, which keeps UTF-8 intact.
std::string XmlEscaped(std::string_view text) {
  std::string out;
  for (const char c : text) {
    switch (c) {
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '&':
        out += "&amp;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        // Control bytes have no place in XML text.
        out += static_cast<unsigned char>(c) < 0x20 ? ' ' : c;
    }
  }
  return out;
}

}  // namespace

void VectorPicture::FillRect(int left, int top, int right, int bottom,
                             Color c) {
  // An empty text and a default font are what mark a shape as a rectangle.
  shapes_.push_back({left, top, right, bottom, c, {}, {}});
}

void VectorPicture::DrawText(int x, int y, std::string_view text,
                             const Font& font, Color back, TextSize size) {
  // An empty text would be stored as a rectangle filled with `back`, so it is dropped.
  if (text.empty()) return;
  shapes_.push_back(
      {x, y, x + size.width, y + size.height, back, std::string(text), font});
}

std::string VectorPicture::ToSvg() const {
  std::string out = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" +
                    std::to_string(width_) + "\" height=\"" +
                    std::to_string(height_) + "\" viewBox=\"0 0 " +
                    std::to_string(width_) + " " + std::to_string(height_) +
                    "\" shape-rendering=\"crispEdges\">\n";
  for (const Shape& s : shapes_) {
    // Every shape emits a rect; for text it is the background cell, matching what Render fills.
    const std::string rect = "<rect x=\"" + std::to_string(s.left) + "\" y=\"" +
                             std::to_string(s.top) + "\" width=\"" +
                             std::to_string(s.right - s.left) + "\" height=\"" +
                             std::to_string(s.bottom - s.top) + "\" fill=\"" +
                             ColorText(s.color) + "\"/>\n";
    out += rect;
    if (!s.text.empty()) {
      // The same points-to-dots rounding as the painter; the text's y is the cell top plus the
      // font size in dots, so 9 points puts it 12 dots down.
      const int dots = (s.font.size * 96 + 36) / 72;
      out += "<text x=\"" + std::to_string(s.left) + "\" y=\"" +
             std::to_string(s.top + dots) + "\" font-size=\"" +
             std::to_string(dots) + "\" fill=\"" + ColorText(s.font.color) +
             "\">" + XmlEscaped(s.text) + "</text>\n";
    }
  }
  out += "</svg>\n";
  return out;
}

Bitmap VectorPicture::Render(TextPainter& painter) const {
  // The white ground comes first; shapes then overdraw one another in the order they were added.
  Bitmap out(width_, height_, kWhite);
  for (const Shape& s : shapes_) {
    if (s.text.empty()) {
      out.FillRect(s.left, s.top, s.right, s.bottom, s.color);
    } else {
      // The painter fills its own measured cell, not the stored right and bottom.
      painter.Draw(out, s.left, s.top, s.text, s.font, s.color);
    }
  }
  return out;
}

}  // namespace platform::image
