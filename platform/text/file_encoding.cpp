#include "platform/text/file_encoding.h"

#include <algorithm>
#include <utility>

#include "platform/core/error.h"
#include "platform/text/cp936.h"
#include "platform/text/gbk_char.h"
#include "platform/text/utf16.h"
#include "platform/text/utf8_chars.h"

namespace platform::text {
namespace {

constexpr std::string_view kUtf16LeBom = "\xFF\xFE";
constexpr std::string_view kUtf16BeBom = "\xFE\xFF";
// A change may make other lines read anew (a tie goes by the file's other
// lines); a few rounds of writing them in what they are read in settle every
// file, else the file gets its mark.
constexpr int kSettleRounds = 4;

bool IsAscii(std::string_view bytes) {
  return std::all_of(bytes.begin(), bytes.end(), [](char c) {
    return static_cast<unsigned char>(c) < 0x80;
  });
}

// UTF-16BE bytes as UTF-16LE and back: each pair swapped (an odd last byte
// stays).
std::string SwapPairs(std::string_view bytes) {
  std::string swapped(bytes);
  for (std::size_t i = 0; i + 1 < swapped.size(); i += 2) {
    std::swap(swapped[i], swapped[i + 1]);
  }
  return swapped;
}

// `text` (well-formed UTF-8) in `encoding`; throws core::FormatError when
// GBK lacks one of its characters.
std::string EncodeStrict(std::string_view text, FileEncoding encoding) {
  switch (encoding) {
    case FileEncoding::kGbk:
      return ToGbkStrict(text).bytes();
    case FileEncoding::kUtf8:
      return std::string(text);
    case FileEncoding::kUtf16Le:
      return Utf8ToUtf16Le(text);
    case FileEncoding::kUtf16Be:
      return SwapPairs(Utf8ToUtf16Le(text));
  }
  return std::string(text);
}

std::optional<std::string> EncodeIfHeld(std::string_view text,
                                        FileEncoding encoding) {
  try {
    return EncodeStrict(text, encoding);
  } catch (const core::FormatError&) {
    return std::nullopt;
  }
}

std::string Decode(std::string_view bytes, FileEncoding encoding) {
  switch (encoding) {
    case FileEncoding::kGbk:
      return FromGbk(GbkText::FromBytes(bytes));
    case FileEncoding::kUtf8:
      return ReplaceIllFormedUtf8(bytes);
    case FileEncoding::kUtf16Le:
      return Utf16LeToUtf8(bytes);
    case FileEncoding::kUtf16Be:
      return Utf16LeToUtf8(SwapPairs(bytes));
  }
  return std::string(bytes);
}

// A line as it may be written: well-formed, no line end or NUL inside it
// (which would split it or make the file look like UTF-16), and no U+FEFF
// before it, which at the start of a file would read as its byte-order mark.
std::string Writable(std::string_view text) {
  while (text.starts_with(kUtf8Bom)) text.remove_prefix(kUtf8Bom.size());
  std::string line = ReplaceIllFormedUtf8(text);
  for (char& c : line) {
    if (c == '\r' || c == '\n' || c == '\0') c = ' ';
  }
  return line;
}

bool IsAsciiLetter(char32_t c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool IsLatinLetter(char32_t c) {
  return c >= 0xC0 && c <= 0x24F && c != 0xD7 && c != 0xF7;
}

// How natural a text is as a reading of a line: each non-ASCII character
// scored, 0 for one no one types (a control character, U+FFFD, a private-use
// or unmapped code), 1 rare, 2 a sign or a letter of another script, 3
// ordinary (punctuation, full-width forms, the less common Chinese), 4 common
// Chinese, 5 a letter with a mark inside a Latin word.
struct Reading {
  bool valid = false;
  std::string text;
  std::size_t chars = 0;  // non-ASCII characters
  int score = 0;          // their sum
  int least = 5;          // the lowest of them
};

int Utf8CharScore(char32_t c, bool in_latin_word) {
  if (c < 0xA0) return 0;
  if (c <= 0xBF || c == 0xD7 || c == 0xF7) return c == 0xA0 ? 1 : 2;
  if (c <= 0xFF) return in_latin_word ? 5 : 1;
  if (c <= 0x24F) return in_latin_word ? 3 : 1;
  if (c <= 0x36F) return 1;
  if (c <= 0x4FF) return 2;
  if (c <= 0x7FF) return 1;
  if (c >= 0x2000 && c <= 0x206F) return 3;
  if (c >= 0x2070 && c <= 0x2BFF) return 2;
  if (c >= 0x3000 && c <= 0x303F) return 3;
  if (c >= 0x3040 && c <= 0x30FF) return 2;
  if (c >= 0x3400 && c <= 0x4DBF) return 1;
  if (c >= 0x4E00 && c <= 0x9FFF) return 4;
  if (c >= 0xAC00 && c <= 0xD7A3) return 2;
  if (c >= 0xE000 && c <= 0xF8FF) return 0;
  if ((c >= 0xFF01 && c <= 0xFF5E) || (c >= 0xFFE0 && c <= 0xFFE6)) return 3;
  if (c == 0xFEFF || (c >= 0xFFF0 && c <= 0xFFFF)) return 0;
  if (c >= 0x1F300 && c <= 0x1FAFF) return 2;
  if (c >= 0xF0000) return 0;
  return 1;
}

int GbkCharScore(unsigned char lead, unsigned char trail, char32_t c) {
  if (c >= 0xE000 && c <= 0xF8FF) return 0;  // user-defined areas
  if (trail < 0xA1) return 1;                // GBK's rare extension
  if (lead >= 0xB0 && lead <= 0xD7) return 4;
  if (lead >= 0xD8 && lead <= 0xF7) return 3;
  if (lead == 0xA1 || lead == 0xA3) return 3;
  if (lead >= 0xA2 && lead <= 0xA9) return 2;
  return 1;
}

void Count(Reading& reading, int score) {
  ++reading.chars;
  reading.score += score;
  reading.least = std::min(reading.least, score);
}

Reading ReadUtf8(std::string_view bytes) {
  Reading reading;
  std::vector<char32_t> chars;
  for (std::size_t pos = 0; pos < bytes.size();) {
    const std::size_t length = Utf8CharLength(bytes, pos);
    if (length == 0) return reading;
    chars.push_back(Utf8CodePoint(bytes, pos, length));
    pos += length;
  }
  reading.valid = true;
  reading.text = std::string(bytes);
  // A letter with a mark counts as Latin where its run of letters holds an
  // ASCII letter (Café, Müller).
  for (std::size_t i = 0; i < chars.size(); ++i) {
    if (chars[i] < 0x80) continue;
    bool in_latin_word = false;
    if (IsLatinLetter(chars[i])) {
      std::size_t first = i;
      while (first > 0 && (IsLatinLetter(chars[first - 1]) ||
                           IsAsciiLetter(chars[first - 1]))) {
        --first;
      }
      for (std::size_t j = first;
           j < chars.size() && !in_latin_word &&
           (IsLatinLetter(chars[j]) || IsAsciiLetter(chars[j]));
           ++j) {
        in_latin_word = IsAsciiLetter(chars[j]);
      }
    }
    Count(reading, Utf8CharScore(chars[i], in_latin_word));
  }
  return reading;
}

Reading ReadGbk(std::string_view bytes) {
  Reading reading;
  try {
    reading.text = FromGbkStrict(GbkText::FromBytes(bytes));
  } catch (const core::FormatError&) {
    return reading;
  }
  reading.valid = true;
  // Each GBK character is one character of the UTF-8 text.
  std::size_t at = 0;
  for (std::size_t pos = 0; pos < bytes.size();) {
    const std::size_t length = GbkCharLength(bytes, pos);
    const std::size_t utf8_length = Utf8CharLength(reading.text, at);
    if (length == 0 || utf8_length == 0) break;
    const char32_t c = Utf8CodePoint(reading.text, at, utf8_length);
    if (c >= 0x80) {
      const auto lead = static_cast<unsigned char>(bytes[pos]);
      const auto trail =
          length == 2 ? static_cast<unsigned char>(bytes[pos + 1]) : 0;
      Count(reading, length == 2 ? GbkCharScore(lead, trail, c) : 1);
    }
    pos += length;
    at += utf8_length;
  }
  return reading;
}

bool BothPlausible(const Reading& gbk, const Reading& utf8) {
  return gbk.valid && utf8.valid && gbk.text != utf8.text && gbk.least >= 2 &&
         utf8.least >= 2;
}

// How one line of a GBK or UTF-8 file is read on its own.
struct LineReading {
  std::optional<FileEncoding> encoding;    // nullopt: close, the file decides
  FileEncoding lean = FileEncoding::kGbk;  // a close one in a file of no other
  std::string gbk;
  std::string utf8;
  bool both_ways = false;
};

LineReading ReadLine(std::string_view bytes, bool marked,
                     std::optional<FileEncoding> declared) {
  const Reading gbk = ReadGbk(bytes);
  const Reading utf8 = ReadUtf8(bytes);
  LineReading line;
  line.both_ways = BothPlausible(gbk, utf8);
  line.gbk = gbk.valid ? gbk.text : Decode(bytes, FileEncoding::kGbk);
  line.utf8 = utf8.text;
  if (!utf8.valid) {
    line.encoding = FileEncoding::kGbk;
  } else if (marked || !gbk.valid) {
    line.encoding = FileEncoding::kUtf8;
  } else if (line.both_ways && declared) {
    line.encoding = declared;
  } else if ((gbk.least == 0) != (utf8.least == 0)) {
    line.encoding = gbk.least == 0 ? FileEncoding::kUtf8 : FileEncoding::kGbk;
  } else {
    // Mean scores compared (score / chars, cross-multiplied); readings
    // within one point of each other go by the file's other lines, and so do
    // two plausible ones just one point apart (a Latin word's letter, 5,
    // against a common Chinese character, 4: GBK Tom猫 is UTF-8 Tomè, which
    // a GBK file of an earlier build meant as GBK).
    const auto gbk_chars =
        static_cast<long>(std::max<std::size_t>(gbk.chars, 1));
    const auto utf8_chars =
        static_cast<long>(std::max<std::size_t>(utf8.chars, 1));
    const long g = static_cast<long>(gbk.score) * utf8_chars;
    const long u = static_cast<long>(utf8.score) * gbk_chars;
    const FileEncoding more_natural =
        g >= u ? FileEncoding::kGbk : FileEncoding::kUtf8;
    const long gap = g > u ? g - u : u - g;
    const long point = gbk_chars * utf8_chars;
    if (line.both_ways ? gap > point : gap >= point) {
      line.encoding = more_natural;
    } else {
      line.lean = more_natural;
    }
  }
  return line;
}

// A file without a mark that holds UTF-16: most of its code units ASCII,
// their zero byte on one side.
std::optional<FileEncoding> UnmarkedUtf16(std::string_view bytes) {
  if (bytes.size() < 2 || bytes.size() % 2 != 0) return std::nullopt;
  std::size_t le = 0;
  std::size_t be = 0;
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    const auto first = static_cast<unsigned char>(bytes[i]);
    const auto second = static_cast<unsigned char>(bytes[i + 1]);
    if (second == 0 && first != 0 && first < 0x80) ++le;
    if (first == 0 && second != 0 && second < 0x80) ++be;
  }
  const std::size_t units = bytes.size() / 2;
  if (le * 2 >= units && be * 8 < le) return FileEncoding::kUtf16Le;
  if (be * 2 >= units && le * 8 < be) return FileEncoding::kUtf16Be;
  return std::nullopt;
}

}  // namespace

std::string_view EncodingName(FileEncoding encoding) {
  switch (encoding) {
    case FileEncoding::kGbk:
      return "GBK";
    case FileEncoding::kUtf8:
      return "UTF-8";
    case FileEncoding::kUtf16Le:
      return "UTF-16LE";
    case FileEncoding::kUtf16Be:
      return "UTF-16BE";
  }
  return "";
}

std::optional<std::string> OtherReading(std::string_view text) {
  if (IsAscii(text)) return std::nullopt;
  if (IsWellFormedUtf8(text)) {
    // Read as UTF-8 where GBK was meant: its bytes again, in GBK.
    const Reading gbk = ReadGbk(text);
    if (BothPlausible(gbk, ReadUtf8(text))) return gbk.text;
  }
  // Read as GBK where UTF-8 was meant: its GBK bytes, in UTF-8.
  if (const auto bytes = EncodeIfHeld(text, FileEncoding::kGbk)) {
    const Reading utf8 = ReadUtf8(*bytes);
    if (BothPlausible(ReadGbk(*bytes), utf8)) return utf8.text;
  }
  return std::nullopt;
}

EditedFile::EditedFile(std::string_view bytes,
                       std::optional<FileEncoding> declared)
    : declared_(declared) {
  ReadLines(bytes);
}

void EditedFile::ReadLines(std::string_view bytes) {
  lines_.clear();
  marked_ = false;
  utf16_.reset();
  if (bytes.starts_with(kUtf8Bom)) {
    marked_ = true;
    bytes.remove_prefix(kUtf8Bom.size());
  } else if (bytes.starts_with(kUtf16LeBom)) {
    marked_ = true;
    utf16_ = FileEncoding::kUtf16Le;
    bytes.remove_prefix(kUtf16LeBom.size());
  } else if (bytes.starts_with(kUtf16BeBom)) {
    marked_ = true;
    utf16_ = FileEncoding::kUtf16Be;
    bytes.remove_prefix(kUtf16BeBom.size());
  } else {
    utf16_ = UnmarkedUtf16(bytes);
  }
  // Lines end at LF, a byte that is no part of a GBK or UTF-8 character, or
  // in UTF-16 at the code unit U+000A.
  const std::size_t unit = utf16_ ? 2 : 1;
  const std::string lf = utf16_ ? EncodeStrict("\n", *utf16_) : "\n";
  const std::string cr = utf16_ ? EncodeStrict("\r", *utf16_) : "\r";
  std::size_t from = 0;
  while (from < bytes.size()) {
    std::size_t at = from;
    while (at + unit <= bytes.size() && bytes.compare(at, unit, lf) != 0) {
      at += unit;
    }
    Line line;
    if (at + unit > bytes.size()) {
      line.bytes = std::string(bytes.substr(from));
      from = bytes.size();
    } else {
      line.bytes = std::string(bytes.substr(from, at - from));
      line.end = "\n";
      if (line.bytes.size() >= unit &&
          line.bytes.compare(line.bytes.size() - unit, unit, cr) == 0) {
        line.bytes.resize(line.bytes.size() - unit);
        line.end = "\r\n";
      }
      from = at + unit;
    }
    lines_.push_back(std::move(line));
  }
  Resolve();
}

void EditedFile::Resolve() {
  if (utf16_) {
    for (Line& line : lines_) {
      line.encoding = *utf16_;
      line.text = Decode(line.bytes, *utf16_);
      line.ascii = false;
      line.other.reset();
    }
    return;
  }
  std::vector<LineReading> readings;
  readings.reserve(lines_.size());
  std::size_t gbk_lines = 0;
  std::size_t utf8_lines = 0;
  for (Line& line : lines_) {
    line.ascii = IsAscii(line.bytes);
    readings.push_back(line.ascii ? LineReading{}
                                  : ReadLine(line.bytes, marked_, declared_));
    if (line.ascii || !readings.back().encoding) continue;
    ++(*readings.back().encoding == FileEncoding::kGbk ? gbk_lines
                                                       : utf8_lines);
  }
  // A close one goes by the lines that read one way, else by its own lean.
  const std::optional<FileEncoding> tie =
      utf8_lines == gbk_lines
          ? std::nullopt
          : std::optional(utf8_lines > gbk_lines ? FileEncoding::kUtf8
                                                 : FileEncoding::kGbk);
  std::size_t close_gbk = 0;
  std::size_t close_utf8 = 0;
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    Line& line = lines_[i];
    const LineReading& reading = readings[i];
    line.other.reset();
    if (line.ascii) {
      line.text = line.bytes;
      continue;
    }
    line.encoding = reading.encoding.value_or(tie.value_or(reading.lean));
    if (!reading.encoding) {
      ++(line.encoding == FileEncoding::kGbk ? close_gbk : close_utf8);
    }
    const bool gbk = line.encoding == FileEncoding::kGbk;
    line.text = gbk ? reading.gbk : reading.utf8;
    if (reading.both_ways) line.other = gbk ? reading.utf8 : reading.gbk;
  }
  gbk_lines += close_gbk;
  utf8_lines += close_utf8;
  if (declared_) {
    new_line_encoding_ = *declared_;
  } else if (marked_) {
    new_line_encoding_ = FileEncoding::kUtf8;
  } else {
    new_line_encoding_ =
        gbk_lines > utf8_lines ? FileEncoding::kGbk : FileEncoding::kUtf8;
  }
  for (Line& line : lines_) {
    if (line.ascii) line.encoding = new_line_encoding_;
  }
}

FileEncoding EditedFile::encoding() const {
  return utf16_ ? *utf16_ : new_line_encoding_;
}

std::vector<TwoWayLine> EditedFile::TwoWayLines() const {
  std::vector<TwoWayLine> lines;
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    const Line& line = lines_[i];
    if (line.other) lines.push_back({i, line.encoding, line.text, *line.other});
  }
  return lines;
}

// `text` (writable) into `line`: in `preferred` when it holds the text and
// the line reads back as it, else in the other encoding when that does,
// else in UTF-8 (Settle then gives the file its mark).
void EditedFile::Write(Line& line, std::string_view text,
                       FileEncoding preferred) const {
  const auto set = [&](std::string bytes, FileEncoding encoding) {
    line.bytes = std::move(bytes);
    line.encoding = encoding;
    line.text = std::string(text);
    line.other.reset();
    line.ascii = IsAscii(text);
  };
  if (utf16_ || declared_ || IsAscii(text)) {
    const FileEncoding encoding =
        utf16_ ? *utf16_ : (declared_ ? *declared_ : preferred);
    // A text a declared GBK lacks throws here, the line as it was.
    set(EncodeStrict(text, encoding), encoding);
    return;
  }
  const FileEncoding other = preferred == FileEncoding::kGbk
                                 ? FileEncoding::kUtf8
                                 : FileEncoding::kGbk;
  for (const FileEncoding encoding : {preferred, other}) {
    std::optional<std::string> bytes = EncodeIfHeld(text, encoding);
    if (!bytes) continue;
    const LineReading reading = ReadLine(*bytes, marked_, declared_);
    const FileEncoding read_as = reading.encoding.value_or(encoding);
    if (read_as != encoding) continue;
    if ((read_as == FileEncoding::kGbk ? reading.gbk : reading.utf8) != text) {
      continue;
    }
    set(std::move(*bytes), encoding);
    return;
  }
  set(std::string(text), FileEncoding::kUtf8);
}

// After a change: the file read again must say what its lines say. A line
// read anew (a tie the change decided otherwise) is written in the other
// encoding; when that does not settle it, the file gets its mark and every
// GBK line that would read as UTF-8 under it is written in UTF-8.
void EditedFile::Settle() {
  for (int round = 0; round < kSettleRounds; ++round) {
    const EditedFile again(bytes(), declared_);
    // An empty last line without its line end is no line on disk.
    const bool empty_last = !lines_.empty() && lines_.back().bytes.empty() &&
                            lines_.back().end.empty();
    bool same =
        again.size() + (empty_last ? 1 : 0) == size() && again.utf16_ == utf16_;
    bool moved = false;
    for (std::size_t i = 0; same && i < again.size(); ++i) {
      Line& line = lines_[i];
      if (again.lines_[i].text == line.text) continue;
      if (utf16_ || declared_) {
        same = false;
        break;
      }
      const FileEncoding other = line.encoding == FileEncoding::kGbk
                                     ? FileEncoding::kUtf8
                                     : FileEncoding::kGbk;
      if (const auto encoded = EncodeIfHeld(line.text, other)) {
        line.bytes = *encoded;
        line.encoding = other;
        moved = true;
      } else {
        same = false;
      }
    }
    if (same && !moved) {
      // Encodings of ASCII lines, second readings and the new lines' encoding
      // as a reader finds them.
      std::vector<Line> read = again.lines_;
      if (empty_last) read.push_back(lines_.back());
      lines_ = std::move(read);
      new_line_encoding_ = again.new_line_encoding_;
      return;
    }
    if (!same) break;
  }
  if (declared_) {
    Resolve();
    return;  // written as its format says, whatever this reader makes of it
  }
  marked_ = true;
  for (Line& line : lines_) {
    if (!line.ascii && line.encoding == FileEncoding::kGbk &&
        IsWellFormedUtf8(line.bytes)) {
      line.bytes = line.text;
      line.encoding = FileEncoding::kUtf8;
    }
  }
  Resolve();
}

std::string EditedFile::NewLineEnd() const {
  const auto lf = static_cast<std::size_t>(
      std::count_if(lines_.begin(), lines_.end(),
                    [](const Line& line) { return line.end == "\n"; }));
  const auto crlf = static_cast<std::size_t>(
      std::count_if(lines_.begin(), lines_.end(),
                    [](const Line& line) { return line.end == "\r\n"; }));
  return lf > crlf ? "\n" : "\r\n";
}

void EditedFile::Replace(std::size_t index, std::string_view text) {
  const std::string writable = Writable(text);
  Line& line = lines_[index];
  if (writable == line.text) return;  // its bytes stay, whatever they were
  Write(line, writable, line.ascii ? encoding() : line.encoding);
  Settle();
}

void EditedFile::Insert(std::size_t index, std::string_view text) {
  const std::string end = NewLineEnd();
  Line line;
  line.end = end;
  Write(line, Writable(text), encoding());
  // A last line without its line end gets one before a line after it.
  if (index == lines_.size() && index > 0 && lines_.back().end.empty()) {
    lines_.back().end = end;
  }
  lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(index),
                std::move(line));
  Settle();
}

void EditedFile::Erase(std::size_t first, std::size_t last) {
  lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(first),
               lines_.begin() + static_cast<std::ptrdiff_t>(last));
  Settle();
}

std::string EditedFile::bytes() const {
  std::string bytes;
  if (marked_) {
    if (!utf16_) {
      bytes = kUtf8Bom;
    } else {
      bytes = *utf16_ == FileEncoding::kUtf16Le ? kUtf16LeBom : kUtf16BeBom;
    }
  }
  for (const Line& line : lines_) {
    bytes += line.bytes;
    bytes += utf16_ ? EncodeStrict(line.end, *utf16_) : line.end;
  }
  return bytes;
}

}  // namespace platform::text
