/*
 * Decodes JPEG images into Bitmaps and encodes Bitmaps as JPEG through libjpeg, whose errors
 * arrive by longjmp rather than by return. Each libjpeg phase (StartDecoding, DecodeRows,
 * EncodeRows) sets its own jump point and returns false when OnError jumps back, leaving the
 * formatted reason in ErrorManager::message for the caller to throw as FormatError. Decompressor
 * holds a decompressor whose header is read and scale chosen; DecodeJpegAtLeast bounds the size,
 * allocates the Bitmap and lets DecodeRows fill it, and the destructor releases libjpeg's state.
 * EncodeJpeg writes into a buffer libjpeg allocates, and frees that buffer and the compressor on
 * return and on throw alike.
 */
#include "platform/image/jpeg_file.h"

// clang-format off
#include <csetjmp>
#include <cstdio>
#include <jpeglib.h>
// clang-format on

#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#include "platform/core/error.h"
#include "platform/files/atomic_file.h"
#include "platform/image/bmp_file.h"

namespace platform::image {
namespace {

// libjpeg reports errors through error_exit, which must not return: it jumps
// back into the phase that called libjpeg. The phases below hold no object
// with a destructor, so the jump skips nothing.
struct ErrorManager {
  // Must stay the first member: libjpeg keeps a pointer to it as info->err, and OnError casts that
  // pointer back to the whole ErrorManager.
  jpeg_error_mgr base;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

void OnError(j_common_ptr info) {
  auto* error = reinterpret_cast<ErrorManager*>(info->err);
  (*info->err->format_message)(info, error->message);
  std::longjmp(error->jump, 1);
}

void OnMessage(j_common_ptr, int) {
}  // warnings of damaged data are not ours to print

bool StartDecoding(jpeg_decompress_struct* info, ErrorManager* error,
                   const unsigned char* bytes, unsigned long size,
                   int min_width) {
  // A later longjmp resumes here with a non-zero value, so a libjpeg failure in any call below
  // makes this function return false.
  if (setjmp(error->jump) != 0) return false;
  jpeg_create_decompress(info);
  jpeg_mem_src(info, bytes, size);
  jpeg_read_header(info, TRUE);
  // CMYK and YCCK files are asked for as four CMYK components, which DecodeRows folds into RGB;
  // every other file, grey included, as three RGB components.
  if (info->jpeg_color_space == JCS_CMYK ||
      info->jpeg_color_space == JCS_YCCK) {
    info->out_color_space = JCS_CMYK;
  } else {
    info->out_color_space = JCS_RGB;
  }
  // The scaled width is the stored one times M/8, rounded up.
  info->scale_denom = 8;
  info->scale_num = 8;
  const long long stored = info->image_width;
  // Tries M = 1 to 7 and keeps the first whose width reaches min_width; if none does, the scale
  // stays 8/8. Stored 1999, min 1024: M = 4 gives (7996 + 7) / 8 = 1000, too narrow; M = 5 gives
  // 1250. Held in long long so stored × M cannot wrap and the comparison with the signed min_width
  // stays signed.
  for (unsigned m = 1; m < 8; ++m) {
    if ((stored * m + 7) / 8 >= min_width) {
      info->scale_num = m;
      break;
    }
  }
  jpeg_calc_output_dimensions(info);
  return true;
}

bool DecodeRows(jpeg_decompress_struct* info, ErrorManager* error,
                Color* dots) {
  if (setjmp(error->jump) != 0) return false;
  jpeg_start_decompress(info);
  const JDIMENSION width = info->output_width;
  const int channels = info->output_components;
  JSAMPARRAY row = (*info->mem->alloc_sarray)(
      reinterpret_cast<j_common_ptr>(info), JPOOL_IMAGE,
      width * static_cast<JDIMENSION>(channels), 1);
  while (info->output_scanline < info->output_height) {
    // Taken before jpeg_read_scanlines, which advances output_scanline past the row it reads.
    Color* out = dots + static_cast<std::size_t>(info->output_scanline) * width;
    jpeg_read_scanlines(info, row, 1);
    const JSAMPLE* in = row[0];
    for (JDIMENSION x = 0; x < width; ++x, in += channels) {
      if (channels == 4) {
        // Adobe writes CMYK inverted: each value is already 255 - ink.
        const unsigned k = in[3];
        // Multiplying by K folds the black into each channel: C stored 255 (no cyan) with K stored
        // 128 gives red 255 × 128 / 255 = 128.
        out[x] = (in[0] * k / 255) << 16 | (in[1] * k / 255) << 8 |
                 (in[2] * k / 255);
      } else {
        out[x] = static_cast<Color>(in[0]) << 16 |
                 static_cast<Color>(in[1]) << 8 | in[2];
      }
    }
  }
  jpeg_finish_decompress(info);
  return true;
}

bool EncodeRows(jpeg_compress_struct* info, ErrorManager* error,
                const Bitmap& picture, int quality, unsigned char** out,
                unsigned long* out_size) {
  if (setjmp(error->jump) != 0) return false;
  jpeg_create_compress(info);
  jpeg_mem_dest(info, out, out_size);
  info->image_width = static_cast<JDIMENSION>(picture.width());
  info->image_height = static_cast<JDIMENSION>(picture.height());
  info->input_components = 3;
  info->in_color_space = JCS_RGB;
  // jpeg_set_defaults chooses its settings from in_color_space, so that and input_components must
  // be set before it.
  jpeg_set_defaults(info);
  jpeg_set_quality(info, quality, TRUE);
  jpeg_start_compress(info, TRUE);
  JSAMPARRAY row =
      (*info->mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(info),
                                 JPOOL_IMAGE, info->image_width * 3, 1);
  const Color* dots = picture.dots().data();
  while (info->next_scanline < info->image_height) {
    const Color* in = dots + static_cast<std::size_t>(info->next_scanline) *
                                 info->image_width;
    JSAMPLE* at = row[0];
    for (JDIMENSION x = 0; x < info->image_width; ++x) {
      *at++ = static_cast<JSAMPLE>(RedOf(in[x]));
      *at++ = static_cast<JSAMPLE>(GreenOf(in[x]));
      *at++ = static_cast<JSAMPLE>(BlueOf(in[x]));
    }
    jpeg_write_scanlines(info, row, 1);
  }
  jpeg_finish_compress(info);
  return true;
}

void InitErrors(ErrorManager& error, jpeg_error_mgr** slot) {
  *slot = jpeg_std_error(&error.base);
  error.base.error_exit = OnError;
  error.base.emit_message = OnMessage;
  std::strcpy(error.message, "not a JPEG file");
}

// A decompressor whose header has been read; freed with the object.
struct Decompressor {
  // `min_width` as DecodeJpegAtLeast (by default the stored size).
  explicit Decompressor(std::string_view file,
                        int min_width = std::numeric_limits<int>::max()) {
    std::memset(&info, 0, sizeof info);
    InitErrors(error, &info.err);
    if (!StartDecoding(&info, &error,
                       reinterpret_cast<const unsigned char*>(file.data()),
                       static_cast<unsigned long>(file.size()), min_width)) {
      // A constructor that throws runs no destructor, so the libjpeg state is released here before
      // the throw.
      jpeg_destroy_decompress(&info);
      throw core::FormatError(std::string("JPEG: ") + error.message);
    }
  }
  ~Decompressor() { jpeg_destroy_decompress(&info); }
  Decompressor(const Decompressor&) = delete;
  Decompressor& operator=(const Decompressor&) = delete;

  jpeg_decompress_struct info;
  ErrorManager error;
};

}  // namespace

PictureSize ReadJpegSize(std::string_view file) {
  Decompressor decompressor(file);
  return {static_cast<int>(decompressor.info.image_width),
          static_cast<int>(decompressor.info.image_height)};
}

std::string EncodeJpeg(const Bitmap& picture, int quality) {
  if (picture.empty()) throw core::FormatError("JPEG: empty picture");
  jpeg_compress_struct info;
  std::memset(&info, 0, sizeof info);
  ErrorManager error;
  InitErrors(error, &info.err);
  unsigned char* out = nullptr;
  unsigned long out_size = 0;
  struct Destroy {
    jpeg_compress_struct* info;
    unsigned char** out;
    ~Destroy() {
      jpeg_destroy_compress(info);
      std::free(*out);
    }
  } destroy{&info, &out};
  if (!EncodeRows(&info, &error, picture, quality, &out, &out_size)) {
    throw core::FormatError(std::string("JPEG: ") + error.message);
  }
  return std::string(reinterpret_cast<const char*>(out), out_size);
}

void SaveJpegFile(const Bitmap& picture, const std::filesystem::path& path,
                  int quality) {
  files::WriteFileAtomically(path, EncodeJpeg(picture, quality));
}

Bitmap DecodeJpeg(std::string_view file) {
  return DecodeJpegAtLeast(file, std::numeric_limits<int>::max());
}

Bitmap DecodeJpegAtLeast(std::string_view file, int min_width) {
  Decompressor decompressor(file, min_width);
  jpeg_decompress_struct& info = decompressor.info;
  ErrorManager& error = decompressor.error;
  const std::int64_t width = info.output_width;
  const std::int64_t height = info.output_height;
  // Compared by division so width × height is never formed and cannot overflow; a zero width skips
  // the check.
  if (width > 0 && height > kMaxPictureDots / width)
    throw core::FormatError("JPEG too large");
  Bitmap out(static_cast<int>(width), static_cast<int>(height));
  if (!DecodeRows(&info, &error, out.data())) {
    throw core::FormatError(std::string("JPEG: ") + error.message);
  }
  return out;
}

Bitmap LoadJpegFile(const std::filesystem::path& path) {
  const std::string bytes = files::ReadFile(path);
  // Only FormatError is rethrown with the path; an IoError from ReadFile is thrown outside the try
  // and passes through unchanged.
  try {
    return DecodeJpeg(bytes);
  } catch (const core::FormatError& error) {
    throw core::FormatError(path.string() + ": " + error.what());
  }
}

}  // namespace platform::image
