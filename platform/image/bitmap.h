// Bitmap: a picture of 32-bit dots (0x00RRGGBB) in memory, rows top first,
// with the few drawing operations the QR pictures need: filled rectangles,
// quarter turns and a left-right mirror. Value type; one thread at a time.
#pragma once

#include <cstdint>
#include <vector>

namespace platform::image {

using Color = std::uint32_t;  // 0x00RRGGBB
inline constexpr Color kBlack = 0x000000;
inline constexpr Color kWhite = 0xFFFFFF;

// The size of a picture as its file's header states it, before decoding.
struct PictureSize {
  int width = 0;
  int height = 0;
  friend bool operator==(const PictureSize&, const PictureSize&) = default;
};

constexpr int RedOf(Color c) { return static_cast<int>((c >> 16) & 0xFF); }
constexpr int GreenOf(Color c) { return static_cast<int>((c >> 8) & 0xFF); }
constexpr int BlueOf(Color c) { return static_cast<int>(c & 0xFF); }

class Bitmap {
 public:
  Bitmap() = default;
  // A `width` x `height` picture filled with `fill`; negative sizes count as 0.
  Bitmap(int width, int height, Color fill = kBlack);

  int width() const { return width_; }
  int height() const { return height_; }
  bool empty() const { return width_ == 0 || height_ == 0; }

  // Precondition: 0 <= x < width(), 0 <= y < height().
  Color pixel(int x, int y) const { return dots_[Index(x, y)]; }
  void set_pixel(int x, int y, Color c) { dots_[Index(x, y)] = c; }
  const std::vector<Color>& dots() const { return dots_; }
  Color* data() { return dots_.data(); }  // rows top first, width() dots each

  // Changes the size; the dots that stay keep their place (top left), new
  // ones are `fill`.
  void Resize(int width, int height, Color fill = kBlack);
  // Fills [left, right) x [top, bottom), cut to the picture.
  void FillRect(int left, int top, int right, int bottom, Color c);

  // Turned clockwise by 90, 180 or 270 degrees (other amounts: unchanged).
  // By 90 the dot at row r, column c comes from row (height - 1 - c),
  // column r of the old picture; by 270 from row c, column (width - 1 - r).
  Bitmap Turned(int degrees) const;
  // Mirrored left to right: column c comes from column width - 1 - c.
  Bitmap Mirrored() const;

  friend bool operator==(const Bitmap&, const Bitmap&) = default;

 private:
  std::size_t Index(int x, int y) const {
    return static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) +
           static_cast<std::size_t>(x);
  }

  int width_ = 0;
  int height_ = 0;
  std::vector<Color> dots_;
};

}  // namespace platform::image
