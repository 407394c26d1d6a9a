/*
 * Reads and writes BMP files. ReadHeader checks the file and info headers, rejects unsupported
 * depths, compressions and sizes, and finds the palette and colour masks. DecodeBmp then checks
 * that every padded row is present and reads dots by depth into a Bitmap, bottom row first unless
 * the height was negative. EncodeBmp always writes an uncompressed 24-bit bottom-up file with a
 * 40-byte info header. The load and save wrappers add file access and put the path in front of
 * format errors.
 */
#include "platform/image/bmp_file.h"

#include <algorithm>
#include <array>
#include <bit>

#include "platform/core/error.h"
#include "platform/files/atomic_file.h"

namespace platform::image {
namespace {

using core::FormatError;

constexpr std::size_t kFileHeaderBytes = 14;
constexpr std::uint32_t kRgb = 0;
constexpr std::uint32_t kRle8 = 1;
constexpr std::uint32_t kRle4 = 2;
constexpr std::uint32_t kBitFields = 3;
constexpr std::uint32_t kAlphaBitFields = 6;

// Reads little-endian values. Has compares count against size minus offset, so offset plus count
// cannot overflow. Callers must check Has before reading.
class Reader {
 public:
  explicit Reader(std::string_view bytes) : bytes_(bytes) {}
  bool Has(std::size_t offset, std::size_t count) const {
    return offset <= bytes_.size() && count <= bytes_.size() - offset;
  }
  std::uint32_t U8(std::size_t at) const {
    return static_cast<std::uint8_t>(bytes_[at]);
  }
  std::uint32_t U16(std::size_t at) const { return U8(at) | U8(at + 1) << 8; }
  std::uint32_t U32(std::size_t at) const {
    return U16(at) | U16(at + 2) << 16;
  }
  std::size_t size() const { return bytes_.size(); }

 private:
  std::string_view bytes_;
};

// One channel of a bit-field mask, scaled to 0-255.
struct Channel {
  std::uint32_t mask = 0;
  int shift = 0;
  std::uint32_t max = 0;

  explicit Channel(std::uint32_t m) : mask(m) {
    if (mask == 0) return;
    shift = std::countr_zero(mask);
    max = mask >> shift;
  }
  std::uint32_t Of(std::uint32_t value) const {
    if (max == 0) return 0;
    return (((value & mask) >> shift) * 255 + max / 2) / max;
  }
};

struct Header {
  std::int64_t width = 0;
  std::int64_t height = 0;  // rows, always positive here
  bool top_down = false;
  int bits = 0;
  std::uint32_t compression = kRgb;
  std::uint32_t masks[3] = {};
  std::size_t palette_at = 0;
  std::size_t palette_entry = 4;  // bytes per palette entry
  std::int64_t palette_count = 0;
};

// Needs the 14-byte file header plus the 4-byte info size before reading anything else.
Header ReadHeader(const Reader& in) {
  if (!in.Has(0, kFileHeaderBytes + 4) || in.U8(0) != 'B' || in.U8(1) != 'M') {
    throw FormatError("not a bitmap file (no BM header)");
  }
  const std::uint32_t info_size = in.U32(kFileHeaderBytes);
  if (info_size < 12 || !in.Has(kFileHeaderBytes, info_size)) {
    throw FormatError("bitmap header truncated");
  }
  Header h;
  const std::size_t at = kFileHeaderBytes;
  std::size_t after = at + info_size;
  // This header has unsigned 16-bit sizes and no compression field, so compression stays kRgb.
  if (info_size == 12) {  // OS/2 core header: 16-bit sizes, 3-byte palette
    h.width = in.U16(at + 4);
    h.height = in.U16(at + 6);
    h.bits = static_cast<int>(in.U16(at + 10));
    h.palette_entry = 3;
  } else {
    if (info_size < 40) throw FormatError("bitmap header truncated");
    // Sizes are signed 32-bit. A negative height means rows are stored top first.
    h.width = static_cast<std::int32_t>(in.U32(at + 4));
    const std::int64_t height = static_cast<std::int32_t>(in.U32(at + 8));
    h.top_down = height < 0;
    h.height = height < 0 ? -height : height;
    h.bits = static_cast<int>(in.U16(at + 14));
    h.compression = in.U32(at + 16);
    h.palette_count = in.U32(at + 32);
    // Masks lie inside the header from offset 40 when the header has at least 52 bytes. Otherwise
    // 12 or 16 bytes follow it, and `after` moves past them.
    if (h.compression == kBitFields || h.compression == kAlphaBitFields) {
      if (info_size >= 52) {
        for (int i = 0; i < 3; ++i)
          h.masks[i] = in.U32(at + 40 + 4 * static_cast<std::size_t>(i));
      } else {
        const std::size_t mask_bytes =
            h.compression == kAlphaBitFields ? 16 : 12;
        if (!in.Has(after, mask_bytes))
          throw FormatError("bitmap colour masks truncated");
        for (int i = 0; i < 3; ++i)
          h.masks[i] = in.U32(after + 4 * static_cast<std::size_t>(i));
        after += mask_bytes;
      }
    }
  }
  if (h.width < 0) throw FormatError("bitmap width negative");
  // Comparing height against the limit divided by width avoids overflow in width times height.
  if (h.width > 0 && h.height > kMaxPictureDots / h.width) {
    throw FormatError("bitmap too large");
  }
  switch (h.bits) {
    case 1:
    case 4:
    case 8:
    case 24:
      if (h.compression == kRle8 || h.compression == kRle4) {
        throw FormatError("run-length coded bitmaps are not supported");
      }
      if (h.compression != kRgb)
        throw FormatError("bitmap compression not supported");
      break;
    case 16:
    case 32:
      // Without bit fields, 16 bits means 5-5-5 and 32 bits means 8-8-8.
      if (h.compression == kRgb) {
        if (h.bits == 16) {
          h.masks[0] = 0x7C00, h.masks[1] = 0x03E0, h.masks[2] = 0x001F;
        } else {
          h.masks[0] = 0xFF0000, h.masks[1] = 0x00FF00, h.masks[2] = 0x0000FF;
        }
      } else if (h.compression != kBitFields &&
                 h.compression != kAlphaBitFields) {
        throw FormatError("bitmap compression not supported");
      }
      break;
    default:
      throw FormatError("bitmap depth " + std::to_string(h.bits) +
                        " not supported");
  }
  // A count of 0, or one above 2^bits, means the full palette, for example 16 entries at 4 bits.
  if (h.bits <= 8) {
    const std::int64_t full = std::int64_t{1} << h.bits;
    if (h.palette_count == 0 || h.palette_count > full) h.palette_count = full;
    // The OS/2 header states no count: the palette is what lies before the
    // dots.
    const std::size_t offset = in.U32(10);
    // The count is the gap before the dots divided by 3 bytes, capped at the full palette.
    if (info_size == 12 && offset > after) {
      h.palette_count = std::min<std::int64_t>(
          full, static_cast<std::int64_t>((offset - after) / 3));
    }
    h.palette_at = after;
    if (!in.Has(after,
                static_cast<std::size_t>(h.palette_count) * h.palette_entry)) {
      throw FormatError("bitmap palette truncated");
    }
  } else {
    h.palette_count =
        0;  // a colour count of a true-colour file names no palette
  }
  return h;
}

}  // namespace

Bitmap DecodeBmp(std::string_view file) {
  const Reader in(file);
  const Header h = ReadHeader(in);
  const std::size_t offset = in.U32(10);
  // Each row is padded to whole 32-bit words. Width 5 at 24 bits is 120 bits, so (120+31)/32 = 4
  // words = 16 bytes.
  const std::int64_t stride = (h.width * h.bits + 31) / 32 * 4;
  const std::int64_t data_bytes = stride * h.height;
  // This one check covers every row, so the dot reads below need no further checks. The 256-entry
  // palette has zeroes past palette_count, so stray indices read black.
  if (!in.Has(offset, static_cast<std::size_t>(data_bytes))) {
    throw FormatError("bitmap dots truncated");
  }

  std::array<Color, 256> palette{};
  for (std::int64_t i = 0; i < h.palette_count; ++i) {
    const std::size_t at =
        h.palette_at + static_cast<std::size_t>(i) * h.palette_entry;
    palette[static_cast<std::size_t>(i)] =
        in.U8(at + 2) << 16 | in.U8(at + 1) << 8 | in.U8(at);
  }
  const Channel red(h.masks[0]), green(h.masks[1]), blue(h.masks[2]);

  const int width = static_cast<int>(h.width);
  const int height = static_cast<int>(h.height);
  Bitmap out(width, height);
  if (out.empty()) return out;
  for (int y = 0; y < height; ++y) {
    // Files store the bottom row first unless the height was negative.
    const int file_row = h.top_down ? y : height - 1 - y;
    const std::size_t row = offset + static_cast<std::size_t>(file_row) *
                                         static_cast<std::size_t>(stride);
    for (int x = 0; x < width; ++x) {
      Color c = 0;
      const auto ux = static_cast<std::size_t>(x);
      switch (h.bits) {
        case 1:
          // 1-bit dots take the most significant bit first, and 4-bit dots take the high nibble
          // first.
          c = palette[(in.U8(row + ux / 8) >> (7 - ux % 8)) & 1];
          break;
        case 4:
          c = palette[(in.U8(row + ux / 2) >> (ux % 2 == 0 ? 4 : 0)) & 0x0F];
          break;
        case 8:
          c = palette[in.U8(row + ux)];
          break;
        case 24:
          // 24-bit dots are stored blue, green, red.
          c = in.U8(row + 3 * ux + 2) << 16 | in.U8(row + 3 * ux + 1) << 8 |
              in.U8(row + 3 * ux);
          break;
        // 16- and 32-bit dots are scaled through the three channel masks. Any alpha bits are
        // ignored.
        default: {
          const std::uint32_t v =
              h.bits == 16 ? in.U16(row + 2 * ux) : in.U32(row + 4 * ux);
          c = red.Of(v) << 16 | green.Of(v) << 8 | blue.Of(v);
        }
      }
      out.set_pixel(x, y, c);
    }
  }
  return out;
}

// Errors from ReadFile pass through unchanged. Only format errors get the path.
Bitmap LoadBmpFile(const std::filesystem::path& path) {
  const std::string bytes = files::ReadFile(path);
  try {
    return DecodeBmp(bytes);
  } catch (const FormatError& error) {
    throw FormatError(path.string() + ": " + error.what());
  }
}

std::string EncodeBmp(const Bitmap& picture) {
  const std::size_t width = static_cast<std::size_t>(picture.width());
  const std::size_t height = static_cast<std::size_t>(picture.height());
  // Rows of 3 bytes per dot are padded to 4 bytes, so width 5 gives 15 bytes, rounded to 16. The
  // padding stays zero from the string's initial fill.
  const std::size_t stride = (width * 3 + 3) / 4 * 4;
  const std::size_t data_at = kFileHeaderBytes + 40;
  std::string out(data_at + stride * height, '\0');
  const auto put16 = [&out](std::size_t at, std::uint32_t v) {
    out[at] = static_cast<char>(v & 0xFF);
    out[at + 1] = static_cast<char>((v >> 8) & 0xFF);
  };
  const auto put32 = [&put16](std::size_t at, std::uint32_t v) {
    put16(at, v & 0xFFFF);
    put16(at + 2, v >> 16);
  };
  out[0] = 'B';
  out[1] = 'M';
  // The header fields are total size at 2, dot offset at 10, info size at 14, width and positive
  // height (bottom-up), one plane, 24 bits, compression left 0, and dot bytes at 34.
  put32(2, static_cast<std::uint32_t>(out.size()));
  put32(10, static_cast<std::uint32_t>(data_at));
  put32(14, 40);
  put32(18, static_cast<std::uint32_t>(width));
  put32(22, static_cast<std::uint32_t>(height));
  put16(26, 1);
  put16(28, 24);
  put32(34, static_cast<std::uint32_t>(stride * height));
  for (std::size_t y = 0; y < height; ++y) {
    // Picture row y is written at file row height-1-y, so the file is bottom-up.
    char* row = out.data() + data_at + (height - 1 - y) * stride;
    for (std::size_t x = 0; x < width; ++x) {
      const Color c = picture.pixel(static_cast<int>(x), static_cast<int>(y));
      row[3 * x] = static_cast<char>(BlueOf(c));
      row[3 * x + 1] = static_cast<char>(GreenOf(c));
      row[3 * x + 2] = static_cast<char>(RedOf(c));
    }
  }
  return out;
}

void SaveBmpFile(const Bitmap& picture, const std::filesystem::path& path) {
  files::WriteFileAtomically(path, EncodeBmp(picture));
}

}  // namespace platform::image
