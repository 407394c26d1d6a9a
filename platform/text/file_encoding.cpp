#include "platform/text/file_encoding.h"

#include <algorithm>
#include <utility>

#include "platform/text/cp936.h"
#include "platform/text/utf16.h"
#include "platform/text/utf8_chars.h"

namespace platform::text {
namespace {

constexpr std::string_view kUtf16LeBom = "\xFF\xFE";
constexpr std::string_view kUtf16BeBom = "\xFE\xFF";
// A line changed by a write may make other lines read anew, whose rewrite may
// again: a few rounds settle every file (each round only moves lines to the
// encoding they are read in).
constexpr int kSettleRounds = 4;

bool IsUtf16(FileEncoding encoding) {
  return encoding == FileEncoding::kUtf16Le ||
         encoding == FileEncoding::kUtf16Be;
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

std::string Encode(std::string_view text, FileEncoding encoding) {
  switch (encoding) {
    case FileEncoding::kGbk:
      return ToGbk(text).bytes();
    case FileEncoding::kUtf8:
      return ReplaceIllFormedUtf8(text);
    case FileEncoding::kUtf16Le:
      return Utf8ToUtf16Le(text);
    case FileEncoding::kUtf16Be:
      return SwapPairs(Utf8ToUtf16Le(text));
  }
  return std::string(text);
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

// A line as it may be written: no line end inside it, and no U+FEFF before
// it, which at the start of a file would read as its byte-order mark.
std::string Writable(std::string_view text) {
  while (text.starts_with(kUtf8Bom)) text.remove_prefix(kUtf8Bom.size());
  std::string line(text);
  std::replace(line.begin(), line.end(), '\r', ' ');
  std::replace(line.begin(), line.end(), '\n', ' ');
  return line;
}

}  // namespace

EditedFile::Kind EditedFile::KindOf(std::string_view bytes) {
  Kind kind = Kind::kAscii;
  for (std::size_t pos = 0; pos < bytes.size();) {
    const std::size_t length = Utf8CharLength(bytes, pos);
    if (length == 0) return Kind::kNotUtf8;
    if (length >= 3) kind = Kind::kWide;
    if (length == 2 && kind == Kind::kAscii) kind = Kind::kNarrow;
    pos += length;
  }
  return kind;
}

EditedFile::EditedFile(std::string_view bytes) {
  if (bytes.starts_with(kUtf8Bom)) {
    mark_ = FileEncoding::kUtf8;
    bytes.remove_prefix(kUtf8Bom.size());
  } else if (bytes.starts_with(kUtf16LeBom)) {
    mark_ = FileEncoding::kUtf16Le;
    bytes.remove_prefix(kUtf16LeBom.size());
  } else if (bytes.starts_with(kUtf16BeBom)) {
    mark_ = FileEncoding::kUtf16Be;
    bytes.remove_prefix(kUtf16BeBom.size());
  }
  // Lines end at LF, a byte that is no part of a GBK or UTF-8 character, or
  // in UTF-16 at the code unit U+000A.
  const bool wide = mark_ && IsUtf16(*mark_);
  const std::size_t unit = wide ? 2 : 1;
  const std::string lf = wide ? Encode("\n", *mark_) : "\n";
  const std::string cr = wide ? Encode("\r", *mark_) : "\r";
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
    if (!mark_) line.kind = KindOf(line.bytes);
    lines_.push_back(std::move(line));
  }
  Resolve();
  for (Line& line : lines_) line.text = Decode(line.bytes, line.encoding);
}

void EditedFile::Resolve() {
  if (mark_) {
    for (Line& line : lines_) line.encoding = *mark_;
    return;
  }
  const auto has = [this](Kind kind) {
    return std::any_of(lines_.begin(), lines_.end(),
                       [kind](const Line& line) { return line.kind == kind; });
  };
  const bool gbk_file = has(Kind::kNotUtf8) || !has(Kind::kWide);
  std::size_t gbk_lines = 0;
  std::size_t utf8_lines = 0;
  for (Line& line : lines_) {
    switch (line.kind) {
      case Kind::kAscii:
        continue;
      case Kind::kNotUtf8:
        line.encoding = FileEncoding::kGbk;
        break;
      case Kind::kWide:
        line.encoding = FileEncoding::kUtf8;
        break;
      case Kind::kNarrow:
        line.encoding = gbk_file ? FileEncoding::kGbk : FileEncoding::kUtf8;
        break;
    }
    ++(line.encoding == FileEncoding::kGbk ? gbk_lines : utf8_lines);
  }
  new_line_encoding_ =
      gbk_lines > utf8_lines ? FileEncoding::kGbk : FileEncoding::kUtf8;
  for (Line& line : lines_) {
    if (line.kind == Kind::kAscii) line.encoding = new_line_encoding_;
  }
}

FileEncoding EditedFile::encoding() const {
  return mark_ ? *mark_ : new_line_encoding_;
}

void EditedFile::Set(Line& line, std::string_view text,
                     FileEncoding encoding) const {
  const std::string writable = Writable(text);
  // GBK bytes that begin as the UTF-8 mark does (锘 is EF BB) would make the
  // file a marked one: such a line goes in UTF-8.
  if (encoding == FileEncoding::kGbk &&
      Encode(writable, encoding).starts_with(kUtf8Bom)) {
    encoding = FileEncoding::kUtf8;
  }
  line.bytes = Encode(writable, encoding);
  line.text = Decode(line.bytes, encoding);
  line.encoding = encoding;
  if (!mark_) line.kind = KindOf(line.bytes);
}

// After a change: every line that its bytes no longer say (read now in
// another encoding) is written in the encoding it is read in.
void EditedFile::Settle() {
  std::vector<FileEncoding> was;
  for (int round = 0; round < kSettleRounds; ++round) {
    was.clear();
    for (const Line& line : lines_) was.push_back(line.encoding);
    Resolve();
    bool moved = false;
    for (std::size_t i = 0; i < lines_.size(); ++i) {
      Line& line = lines_[i];
      if (line.encoding == was[i] || line.kind == Kind::kAscii ||
          Decode(line.bytes, line.encoding) == line.text) {
        continue;
      }
      const std::string text = line.text;
      Set(line, text, line.encoding);
      moved = true;
    }
    if (!moved) return;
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
  Line& line = lines_[index];
  Set(line, text, line.kind == Kind::kAscii ? encoding() : line.encoding);
  Settle();
}

void EditedFile::Insert(std::size_t index, std::string_view text) {
  const std::string end = NewLineEnd();
  Line line;
  line.end = end;
  Set(line, text, encoding());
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
  if (mark_) {
    switch (*mark_) {
      case FileEncoding::kUtf8:
        bytes = kUtf8Bom;
        break;
      case FileEncoding::kUtf16Le:
        bytes = kUtf16LeBom;
        break;
      case FileEncoding::kUtf16Be:
        bytes = kUtf16BeBom;
        break;
      case FileEncoding::kGbk:
        break;
    }
  }
  for (const Line& line : lines_) {
    bytes += line.bytes;
    bytes += mark_ && IsUtf16(*mark_) ? Encode(line.end, *mark_) : line.end;
  }
  return bytes;
}

}  // namespace platform::text
