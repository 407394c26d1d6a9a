// The text files people edit on the server (the settings files, the dish
// extension file), read as they were written and written back in the
// encoding their lines already use, with their own line ends. On disk: GBK
// (as Windows and the system's programs wrote them), UTF-8 (nano, vi) with
// or without a byte-order mark, or UTF-16 after its mark (an editor's
// "Unicode"); a file without a mark may hold lines of both GBK and UTF-8.
// UTF-8 in memory. Pure; any thread, one object per thread.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::text {

// The encoding of one line of a file.
enum class FileEncoding {
  kGbk,      // code page 936
  kUtf8,     // with or without the mark EF BB BF before the first line
  kUtf16Le,  // only after the mark FF FE
  kUtf16Be,  // only after the mark FE FF
};

inline constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

// The lines of a file people edit. How its bytes are read, the whole rule:
//  - A byte-order mark decides for the whole file, whatever follows it:
//    EF BB BF UTF-8, FF FE UTF-16LE, FE FF UTF-16BE.
//  - Without one, each line on its own: a line that is not well-formed UTF-8
//    is GBK; a well-formed one with a character of three or four bytes
//    (U+0800 and up: every Chinese character and full-width sign) is UTF-8.
//    Chinese text in UTF-8 always has such characters, and GBK text almost
//    never forms them.
//  - The one weak spot: a line whose non-ASCII characters are all of two
//    UTF-8 bytes may be either. The GBK bytes of 62 characters form such a
//    character (楼 C2 A5 is UTF-8 for ¥; 路 卢 鲁 陆 毛 梅 ...), and so do
//    many GBK pairs (一 D2 BB reads as a Cyrillic letter); in UTF-8 they are
//    signs and letters (¥ ° × é, Greek, Cyrillic), never Chinese. Such a line
//    is read as UTF-8 when the file is well-formed UTF-8 throughout and
//    holds a character of three or four bytes, else as GBK: a GBK file of
//    2楼 alone stays GBK, a UTF-8 file whose only non-ASCII characters are
//    such signs reads as GBK, and a GBK line of them beside lines a Linux
//    editor wrote in UTF-8 (and no other GBK line) reads as UTF-8.
//  - A file of ASCII only (or empty, or missing) keeps no encoding: what is
//    written into it goes in UTF-8.
// How lines are written: a line replaced in the encoding it was read in, a
// new line (or one that was ASCII) in the encoding most non-ASCII lines of
// the file have (UTF-8 on a tie). A line whose bytes would then read as
// another text (GBK bytes that form UTF-8 of three bytes; UTF-8 of two-byte
// characters alone in a GBK file; another line read anew because this one
// changed the file's kind) is written in the encoding it would be read in.
// Each line keeps its line end (LF or CR LF); a new line takes the one most
// lines have (CR LF on a tie or in a file without one). Lines that do not
// change are written back byte for byte.
class EditedFile {
 public:
  // A new (missing) file: no lines.
  EditedFile() = default;
  // The file of `bytes` (all of it, the mark included).
  explicit EditedFile(std::string_view bytes);

  std::size_t size() const { return lines_.size(); }
  // Line `index` (< size()) as UTF-8 text, without its line end. A byte that
  // starts no character of the line's encoding reads as '?'.
  const std::string& line(std::size_t index) const {
    return lines_[index].text;
  }
  // The encoding line `index` is read and written in.
  FileEncoding encoding(std::size_t index) const {
    return lines_[index].encoding;
  }
  // The encoding a new line is written in.
  FileEncoding encoding() const;

  // Line `index` (< size()) becomes `text` (UTF-8 without a line end: CR
  // and LF become blanks, a U+FEFF before it goes). A character the line's
  // encoding lacks (an emoji in GBK) becomes '?', as does an ill-formed UTF-8
  // byte.
  void Replace(std::size_t index, std::string_view text);
  // `text` as a new line before line `index` (<= size()).
  void Insert(std::size_t index, std::string_view text);
  // Removes the lines [first, last).
  void Erase(std::size_t first, std::size_t last);

  // The file's bytes: the mark it had, then every line with its line end.
  std::string bytes() const;

 private:
  // What the bytes of a line may be, in a file without a mark.
  enum class Kind {
    kAscii,
    kNotUtf8,  // not well-formed UTF-8: GBK
    kWide,     // well-formed UTF-8 with a character of three or four bytes
    kNarrow,   // well-formed UTF-8 with characters of two bytes only
  };
  struct Line {
    std::string bytes;  // as on disk, without the line end
    std::string end;    // "\r\n", "\n", or "" (a last line without one)
    std::string text;   // what the line says, UTF-8
    Kind kind = Kind::kAscii;
    FileEncoding encoding = FileEncoding::kUtf8;
  };

  static Kind KindOf(std::string_view bytes);
  void Resolve();
  void Settle();
  void Set(Line& line, std::string_view text, FileEncoding encoding) const;
  std::string NewLineEnd() const;

  std::optional<FileEncoding> mark_;
  std::vector<Line> lines_;
  FileEncoding new_line_encoding_ = FileEncoding::kUtf8;  // without a mark
};

}  // namespace platform::text
