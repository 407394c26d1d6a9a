// The text files people edit on the server (the settings files, the dish
// extension file), read as they were written and written back so that they
// read as written, with their own line ends. On disk: GBK (as Windows and the
// system's programs wrote them), UTF-8 (nano, vi) with or without a
// byte-order mark, or UTF-16 with or without its mark (an editor's
// "Unicode"); a file may hold lines of both GBK and UTF-8, each read on its
// own. UTF-8 in memory. Pure; any thread, one object per thread.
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
  kUtf16Le,  // after the mark FF FE, or without it
  kUtf16Be,  // after the mark FE FF, or without it
};

inline constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

// "GBK", "UTF-8", "UTF-16LE", "UTF-16BE".
std::string_view EncodingName(FileEncoding encoding);

// A line whose bytes read both ways: well-formed GBK and well-formed UTF-8,
// each reading made of characters a settings file holds (2楼 in GBK is 2¥ in
// UTF-8, Café in UTF-8 is Caf茅 in GBK).
struct TwoWayLine {
  std::size_t index = 0;  // 0-based line
  FileEncoding taken = FileEncoding::kGbk;
  std::string text;   // as read
  std::string other;  // in the other encoding
};

// The other reading of `text` (UTF-8) taken from a line that reads both ways:
// its UTF-8 bytes read as GBK, or its GBK bytes read as UTF-8, when those
// bytes read both ways; nullopt otherwise. Lets a name that must match
// another (a counter, a printer) be matched as its author may have meant it.
std::optional<std::string> OtherReading(std::string_view text);

// The lines of a file people edit. How its bytes are read, the whole rule:
//  - FF FE or FE FF at the start: UTF-16LE or UTF-16BE after the mark. A file
//    without a mark whose every other byte is 0 beside ASCII (most of its
//    code units ASCII, all in one byte order) is UTF-16 without the mark.
//  - Else each line on its own. A line that is not well-formed UTF-8 is GBK;
//    one that is not well-formed GBK is UTF-8. A line that is both is read in
//    the encoding whose reading is the more natural text: common Chinese
//    characters over signs and rare ones, a letter inside a Latin word (é in
//    Café) over a Chinese character; a reading with a character no one types
//    (a control character, U+FFFD, a private-use code) loses. So GBK 2楼
//    stays 2楼 beside UTF-8 lines, and UTF-8 Café stays Café in a file of
//    ASCII. Readings close to each other (Café ¥: é is natural, ¥ less so;
//    Café against Caf茅, a Latin word's letter one point above a common
//    Chinese character) go by the other lines of the file (the encoding most
//    of them are read in), in a file of no others by the more natural: GBK
//    Tom猫 in a GBK file stays Tom猫, not Tomè.
//  - After the mark EF BB BF, a well-formed UTF-8 line is UTF-8 and any other
//    line GBK (GBK bytes saved after a mark still read).
//  - A file declared GBK (the hand-over files another program reads) reads a
//    line that reads both ways in GBK.
// How lines are written: a line that does not change keeps its bytes; a
// changed line in the encoding it was read in, a new line (or one that was
// ASCII) in the encoding most non-ASCII lines of the file have (UTF-8 on a
// tie; the declared encoding in a declared file). A text that encoding lacks,
// or whose bytes would read as another text, goes in the other encoding;
// where neither reads back (¥ alone: its UTF-8 bytes read as GBK 楼) the
// file gets the UTF-8 mark, the lines that would then read otherwise written
// in UTF-8: what a program writes is never lost to '?'. A declared file is
// always written in its encoding: a text it lacks throws core::FormatError.
// Each line keeps its line end (LF or CR LF); a new line takes the one most
// lines have (CR LF on a tie or in a file without one).
class EditedFile {
 public:
  // A new (missing) file: no lines.
  EditedFile() = default;
  // The file of `bytes` (all of it, the mark included); `declared`, the
  // encoding its format gives it (GBK for a hand-over file).
  explicit EditedFile(std::string_view bytes,
                      std::optional<FileEncoding> declared = std::nullopt);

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
  // The lines that read both ways, in file order.
  std::vector<TwoWayLine> TwoWayLines() const;

  // Line `index` (< size()) becomes `text` (UTF-8 without a line end: CR,
  // LF and NUL become blanks, a U+FEFF before it goes; an ill-formed UTF-8
  // byte becomes '?'). The same text leaves the line's bytes as they are.
  void Replace(std::size_t index, std::string_view text);
  // `text` as a new line before line `index` (<= size()).
  void Insert(std::size_t index, std::string_view text);
  // Removes the lines [first, last).
  void Erase(std::size_t first, std::size_t last);

  // The file's bytes: the mark it had, then every line with its line end.
  std::string bytes() const;

 private:
  struct Line {
    std::string bytes;  // as on disk, without the line end
    std::string end;    // "\r\n", "\n", or "" (a last line without one)
    std::string text;   // what the line says, UTF-8
    FileEncoding encoding = FileEncoding::kUtf8;
    bool ascii = true;                 // reads the same in every encoding
    std::optional<std::string> other;  // the other reading, both ways
  };

  void ReadLines(std::string_view bytes);
  void Resolve();
  void Write(Line& line, std::string_view text, FileEncoding preferred) const;
  void Settle();
  std::string NewLineEnd() const;

  std::optional<FileEncoding> declared_;
  std::optional<FileEncoding> utf16_;  // the file is UTF-16
  bool marked_ = false;                // it starts with its byte-order mark
  std::vector<Line> lines_;
  FileEncoding new_line_encoding_ = FileEncoding::kUtf8;  // GBK and UTF-8
};

}  // namespace platform::text
