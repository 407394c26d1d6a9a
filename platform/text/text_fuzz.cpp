// libFuzzer target: every routine here that takes outside bytes must give a
// defined result for any input (no crash, no sanitizer report).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/text/control_bytes.h"
#include "platform/text/cp936.h"
#include "platform/text/file_encoding.h"
#include "platform/text/fixed_width.h"
#include "platform/text/gbk_char.h"
#include "platform/text/number_text.h"
#include "platform/text/split.h"
#include "platform/text/utf16.h"
#include "platform/text/utf8_chars.h"

namespace text = platform::text;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const text::GbkText gbk = text::GbkText::FromBytes(bytes);
  (void)text::FromGbk(gbk);
  (void)text::ToGbk(bytes);
  try {
    (void)text::FromGbkStrict(gbk);
  } catch (const std::exception&) {
  }
  (void)text::UnicodeBytesToAnsi(bytes);
  (void)text::AnsiToUnicodeBytes(gbk);
  (void)text::Utf16LeToUtf8(bytes);
  (void)text::Utf8ToUtf16Le(bytes);
  if (!text::IsWellFormedUtf8(text::ReplaceIllFormedUtf8(bytes))) {
    __builtin_trap();
  }
  {
    // A file read and written unchanged keeps its bytes; a line written
    // into it reads back as written.
    text::EditedFile file(bytes);
    if (file.bytes() != bytes) __builtin_trap();
    const std::size_t at = file.size() / 2;
    file.Insert(at, text::ReplaceIllFormedUtf8(bytes));
    const text::EditedFile again(file.bytes());
    if (again.size() != file.size() || again.line(at) != file.line(at)) {
      __builtin_trap();
    }
    for (const text::TwoWayLine& line : again.TwoWayLines()) {
      if (line.index >= again.size() || line.text == line.other) {
        __builtin_trap();
      }
    }
  }
  {
    // Declared GBK: read and written unchanged keeps its bytes too.
    const text::EditedFile file(bytes, text::FileEncoding::kGbk);
    if (file.bytes() != bytes) __builtin_trap();
  }
  (void)text::OtherReading(bytes);
  const std::size_t width = size == 0 ? 0 : data[0] % 64;
  const std::size_t start = size < 2 ? 0 : data[1] % 64;
  if (text::FixLenStr(gbk, width).size() != width) __builtin_trap();
  (void)text::CopyGbk(gbk, start, width);
  (void)text::PadLeftStr(gbk, width, '0');
  (void)text::AnsiPosOf(text::CopyGbk(gbk, start, 3), gbk);
  (void)text::SplitStr(bytes, ',', true);
  (void)text::StrToFloatDefault(bytes, 0);
  (void)text::StrToIntDefault(bytes, 0);
  (void)text::BlankControlBytes(bytes);
  return 0;
}
