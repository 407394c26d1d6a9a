#include "platform/text/cp936.h"

#include <iconv.h>

#include <cerrno>
#include <cstddef>
#include <string>

#include "platform/core/error.h"
#include "platform/text/gbk_char.h"
#include "platform/text/utf8_chars.h"

namespace platform::text {
namespace {

// One iconv descriptor per thread and direction (a descriptor keeps state, so
// it is never shared between threads).
class Converter {
 public:
  Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {
    if (cd_ == reinterpret_cast<iconv_t>(-1)) {
      throw core::FormatError(std::string("iconv cannot convert ") + from +
                              " to " + to);
    }
  }
  ~Converter() { iconv_close(cd_); }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;
  iconv_t get() const { return cd_; }

 private:
  iconv_t cd_;
};

// Whether `text` is ASCII alone, which reads the same in UTF-8 and GBK.
bool IsAscii(std::string_view text) {
  for (const char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

// Converts `in` with `cd`. At a character iconv refuses, `skip(offset)` gives
// the number of bytes to replace by one '?' (at least 1); when `strict`, a
// FormatError naming `what` and the offset is thrown instead.
template <typename Skip>
std::string Convert(iconv_t cd, std::string_view in, bool strict,
                    const char* what, Skip skip) {
  // Codes, numbers and names of ASCII letters (most texts of a request) are
  // the same bytes in both.
  if (IsAscii(in)) return std::string(in);
  iconv(cd, nullptr, nullptr, nullptr, nullptr);  // back to the initial state
  std::string out;
  out.reserve(in.size() + in.size() / 2);
  char chunk[16384];
  std::size_t done = 0;
  while (done < in.size()) {
    char* in_ptr = const_cast<char*>(in.data() + done);
    std::size_t in_left = in.size() - done;
    char* out_ptr = chunk;
    std::size_t out_left = sizeof chunk;
    const std::size_t rc = iconv(cd, &in_ptr, &in_left, &out_ptr, &out_left);
    const int error = rc == static_cast<std::size_t>(-1) ? errno : 0;
    out.append(chunk, static_cast<std::size_t>(out_ptr - chunk));
    done = in.size() - in_left;
    if (error == 0 || error == E2BIG) continue;
    // EILSEQ or EINVAL (a character cut off at the end): replace and go on.
    if (strict) {
      throw core::FormatError(std::string(what) + " at byte " +
                              std::to_string(done));
    }
    out += '?';
    done += skip(done);
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
  }
  return out;
}

std::string Utf8ToGbkBytes(std::string_view utf8, bool strict) {
  thread_local Converter converter("CP936", "UTF-8");
  return Convert(converter.get(), utf8, strict,
                 "text without a GBK form or not UTF-8",
                 [utf8](std::size_t pos) {
                   const std::size_t n = Utf8CharLength(utf8, pos);
                   return n == 0 ? std::size_t{1} : n;
                 });
}

std::string GbkBytesToUtf8(std::string_view gbk, bool strict) {
  thread_local Converter converter("UTF-8", "CP936");
  return Convert(converter.get(), gbk, strict, "invalid GBK text",
                 [gbk](std::size_t pos) { return GbkCharLength(gbk, pos); });
}

}  // namespace

GbkText ToGbk(std::string_view utf8) {
  return GbkText(Utf8ToGbkBytes(utf8, false));
}

std::string FromGbk(const GbkText& gbk) {
  return GbkBytesToUtf8(gbk.view(), false);
}

GbkText ToGbkStrict(std::string_view utf8) {
  return GbkText(Utf8ToGbkBytes(utf8, true));
}

std::string FromGbkStrict(const GbkText& gbk) {
  return GbkBytesToUtf8(gbk.view(), true);
}

}  // namespace platform::text
