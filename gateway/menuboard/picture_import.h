// The batch import of dish pictures: an index file of lines (dish code in
// columns 1-8, picture address in columns 9-263, GBK) whose pictures are
// fetched over plain HTTP and converted into "CaipPic\" + code, with one log
// line per event in "~import.txt". Main thread (it blocks the window and
// keeps the wait window alive between pictures).
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "gateway/pay/wait_form.h"
#include "platform/core/clock.h"
#include "platform/text/gbk_text.h"

namespace gateway::menuboard {

// The HTTP settings of the import: time-outs 3000/9000 ms, bodies of at most
// 32 MiB, no redirects followed.
inline constexpr std::chrono::milliseconds kImportConnectTimeout{3000};
inline constexpr std::chrono::milliseconds kImportReadTimeout{9000};
inline constexpr std::size_t kMaxImportBodyBytes = std::size_t{32} << 20;
// A body of at most this many bytes is skipped without a log line.
inline constexpr std::size_t kMinPictureBytes = 1024;

struct IndexLine {
  std::string code;     // trimmed columns 1-8
  std::string address;  // trimmed columns 9-263, URL-encoded (EncodeUrl)
};

// One line of the index file.
IndexLine ParseIndexLine(const platform::text::GbkText& line);

struct ImportSettings {
  int picture_width = 1024;
  int thumb_width = 266;
  std::size_t max_body_bytes = kMaxImportBodyBytes;
};

// Imports every line of `index_file`: shows `wait` with "导入图片...", starts
// the log AppDir + "~import.txt" afresh with the date and time and " 导入图片",
// and for each line fetches the address. A code that is not a plain name
// (no "/", "\", "..", control bytes) is logged as a failure and nothing is
// fetched or written. A body of more than kMinPictureBytes becomes the
// picture and thumbnail of "CaipPic\" + code; the log says "完成" when they
// were written and "失败" with the reason when not; a fetch that fails (no
// answer, an HTTP error status, a body past `settings.max_body_bytes`) is
// logged as "失败". Returns the log's path. Throws platform::core::IoError
// when the index file or the log cannot be read or written.
std::filesystem::path ImportPictures(
    const std::filesystem::path& index_file, const ImportSettings& settings,
    gateway::pay::TfrmWait& wait,
    const platform::core::Clock& clock =
        platform::core::SystemClock::Instance());

}  // namespace gateway::menuboard
