/*
 * Converts between raw printer command bytes and a tag text form, in both directions. EscPosToTags
 * copies plain bytes and replaces each recognised ESC, FS or GS command with a tag, dropping
 * unknown commands. Raster image data goes into a separate bitmap buffer. TagsToEscPos copies text
 * between tags. For each tag it writes fixed bytes, or a command head plus one value byte taken
 * from Val or from Width and Height, and for Bmp it writes the stored bitmap. There is one bitmap
 * buffer, so each Bmp command read overwrites the previous data, and every Bmp tag written uses
 * the same bitmap.
 */
#include "gateway/print/escpos_tags.h"

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace gateway::print {
namespace {

constexpr char kEsc = '\x1b';
constexpr char kFs = '\x1c';
constexpr char kGs = '\x1d';

// The bar-code sequence <CodeBar> stands for: module width 2, readable text
// below in font A, height 100 dots, CODE39 of the text, ended by 0.
constexpr std::string_view kCodeBar{
    "\x1d\x77\x02\x1d\x48\x01\x1d\x66\x00\x1d\x68\x64\x1d\x6b\x04"
    "/XIAOFSN/\x00",
    25};

// Byte `at` of `bytes` as a number, 0 past the end.
int ParamAt(std::string_view bytes, std::size_t at) {
  // Commands cut short by the end of the input still convert, with missing parameters read as 0.
  return at < bytes.size() ? static_cast<unsigned char>(bytes[at]) : 0;
}

std::string ValueTag(std::string_view name, int value) {
  return "<" + std::string(name) + " Val=\"" + std::to_string(value) + "\">";
}

std::string SizeTag(std::string_view name, int width, int height) {
  return "<" + std::string(name) + " Width=\"" + std::to_string(width) +
         "\" Height=\"" + std::to_string(height) + "\">";
}

struct Converted {
  std::string tag;
  // Unknown commands return this default: no tag, and two bytes skipped.
  std::size_t length = 2;  // bytes the command takes, before the clamp
};

// The tag of the command at `at` (a command byte with one byte after it).
Converted Command(std::string_view bytes, std::size_t at, std::string& bitmap) {
  // The caller guarantees at + 1 is in range.
  const char first = bytes[at];
  const char second = bytes[at + 1];
  const int n = ParamAt(bytes, at + 2);
  if (first == kFs) {
    if (second == '!') {
      // Bit 4 doubles the width and bit 8 the height; for example n = 12 gives Width 2, Height 2.
      return {SizeTag("USize", (n & 4) != 0 ? 2 : 1, (n & 8) != 0 ? 2 : 1), 3};
    }
    return {};
  }
  if (first == kGs) {
    switch (second) {
      case '!':
        // The high nibble plus 1 is the width and the low three bits plus 1 the height; for
        // example n = 0x11 gives Width 2, Height 2.
        return {SizeTag("TSize", ((n >> 4) & 0x0F) + 1, (n & 7) + 1), 3};
      case 'V':
        if (n == 'B') return {"<FeedCut>", 4};
        if (n == '1') return {"<CutPape>", 3};
        return {};
      case 'w':
        // The full length of the fixed sequence is skipped, whatever bytes actually follow.
        return {"<CodeBar>", kCodeBar.size()};
      case '*': {
        const std::size_t x = static_cast<std::size_t>(n);
        const std::size_t y = static_cast<std::size_t>(ParamAt(bytes, at + 3));
        // Four header bytes plus x*y*8 data bytes; for example x = 2, y = 3 gives 48 data bytes
        // and a length of 52. The buffer keeps x, y and then the data, cut short if the input ends
        // early.
        const std::size_t length = 4 + x * y * 8;
        bitmap.assign(1, static_cast<char>(x));
        bitmap += static_cast<char>(y);
        if (at + 4 < bytes.size()) {
          bitmap += bytes.substr(at + 4, length - 4);
        }
        return {"<Bmp>", length};
      }
      case '/':
        return {ValueTag("PrintBmp", n), 3};
      default:
        return {};
    }
  }
  // Only ESC reaches this switch, since the caller passes nothing but ESC, FS and GS.
  switch (second) {  // ESC
    case '!':
      return {ValueTag("PMode", n), 3};
    case 'a':
      return {ValueTag("Algin", n), 3};
    case 'L':
      // The length counts every parameter byte, but only the first is kept as Val; the three Beep
      // forms take 4, 5 and 6 bytes.
      return {ValueTag("Left", n), 4};
    case 'r':
      return {ValueTag("Color", n), 3};
    case '3':
      return {ValueTag("VSpace", n), 3};
    case '@':
      return {"<Init>", 2};
    case 'p':
      return {"<CashBox>", 5};
    case 'B':
      return {ValueTag("Beep", n), 4};
    case 'C':
      return {ValueTag("Beep", n), 5};
    case '\x08':
      return {ValueTag("Beep", n), 6};
    case '\x07':
      return {ValueTag("BYBeep", 1), 2};
    default:
      return {};
  }
}

// The number of attribute `name` ("Val", "Width") of a tag's attribute text:
// nullopt when the tag has none, 1 when its value is no number.
std::optional<long long> Attribute(std::string_view attributes,
                                   std::string_view name) {
  std::size_t from = 0;
  while (true) {
    const std::size_t found = attributes.find(name, from);
    if (found == std::string_view::npos) return std::nullopt;
    from = found + 1;
    // A whole attribute name: after the tag name or a blank.
    if (found == 0 || attributes[found - 1] != ' ') continue;
    std::size_t at = found + name.size();
    if (at >= attributes.size() || attributes[at] != '=') continue;
    ++at;
    // A value without an opening quote counts as 1.
    if (at >= attributes.size() || attributes[at] != '"') return 1;
    ++at;
    const std::size_t close = attributes.find('"', at);
    // A missing closing quote takes the rest of the text as the value.
    const std::string_view text = attributes.substr(
        at,
        close == std::string_view::npos ? std::string_view::npos : close - at);
    long long value = 0;
    const auto [end, error] =
        std::from_chars(text.data(), text.data() + text.size(), value);
    // An empty value, or text such as "12x", gives 1; from_chars accepts a leading minus.
    if (text.empty() || error != std::errc() ||
        end != text.data() + text.size()) {
      return 1;
    }
    return value;
  }
}

// A size attribute, 1 when missing, kept within 1 to 8.
int SizeAttribute(std::string_view attributes, std::string_view name) {
  const long long value = Attribute(attributes, name).value_or(1);
  // For example, Width="20" gives 8 and Width="0" gives 1.
  return static_cast<int>(std::clamp<long long>(value, 1, 8));
}

// The value byte of a tag: its Val, else (Width - 1) x 16 + (Height - 1).
char ValueByte(std::string_view attributes) {
  long long value = 0;
  if (const std::optional<long long> val = Attribute(attributes, "Val")) {
    value = *val;
  } else {
    // For example, Width 2 and Height 3 give 16 + 2 = 18.
    value = (SizeAttribute(attributes, "Width") - 1) * 16 +
            (SizeAttribute(attributes, "Height") - 1);
  }
  // Wraps any value into 0–255; -1 gives 255 and 300 gives 44.
  return static_cast<char>(((value % 256) + 256) % 256);
}

}  // namespace

TagText EscPosToTags(std::string_view bytes) {
  TagText out;
  std::string text;
  text.reserve(bytes.size());
  std::size_t at = 0;
  while (at < bytes.size()) {
    const char c = bytes[at];
    // A command byte that is the last byte of the input is copied as text.
    const bool command =
        (c == kEsc || c == kFs || c == kGs) && at + 1 < bytes.size();
    if (!command) {
      text += c;
      ++at;
      continue;
    }
    const Converted converted = Command(bytes, at, out.bitmap);
    text += converted.tag;
    // The clamp ends the scan at the input's end when a command claims more bytes than remain.
    at += std::min(converted.length, bytes.size() - at);
  }
  out.tags = platform::text::GbkText(std::move(text));
  return out;
}

std::string TagsToEscPos(const platform::text::GbkText& tags,
                         std::string_view bitmap) {
  const std::string_view text = tags.view();
  std::string out;
  out.reserve(text.size());
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t open = text.find('<', at);
    if (open == std::string_view::npos) {
      out += text.substr(at);
      break;
    }
    out += text.substr(at, open - at);
    // The name ends at the first '>' or blank, or at the end of the text.
    const std::size_t name_end =
        std::min(text.find_first_of("> ", open + 1), text.size());
    const std::string_view name = text.substr(open + 1, name_end - open - 1);
    // The tag: "<", the name and the character that ends it.
    const std::size_t tag_end = std::min(name_end + 1, text.size());
    // Up to and including the tag's ">".
    const std::size_t close = text.find('>', open + 1);
    const std::size_t through_close =
        close == std::string_view::npos ? text.size() : close + 1;
    const std::string_view attributes =
        text.substr(open + 1, through_close - open - 1);
    // Skips count further characters after tag_end, clamped to the text's end.
    const auto after = [&](std::size_t count) {
      return std::min(tag_end + count, text.size());
    };
    // Writes the head and the value byte, then resumes past the tag's '>'.
    const auto value_command = [&](std::string_view head) {
      out += head;
      out += ValueByte(attributes);
      return through_close;
    };
    if (name == "Init" || name == "InitPrint") {
      out += "\x1b@";
      at = tag_end;
    } else if (name == "FeedCut") {
      out += std::string_view("\x1d\x56\x42\x01", 4);
      at = after(1);
    } else if (name == "CutPape") {
      out += "\x1d\x56\x31";
      at = after(1);
    } else if (name == "CodeBar") {
      out += kCodeBar;
      at = after(2);
    } else if (name == "Algin") {
      at = value_command("\x1b\x61");
    } else if (name == "PMode") {
      at = value_command("\x1b\x21");
    } else if (name == "Color") {
      at = value_command("\x1b\x72");
    } else if (name == "VSpace") {
      at = value_command("\x1b\x33");
    } else if (name == "CashBox") {
      out += "\x1b\x70\x30\x19\xfa";
      at = tag_end;
    } else if (name == "TSize") {
      at = value_command("\x1d\x21");
    } else if (name == "USize") {
      char n = 0;
      // Any size above 1, from 2 up to 8, sets the same bit.
      if (SizeAttribute(attributes, "Width") > 1) n |= 4;
      if (SizeAttribute(attributes, "Height") > 1) n |= 8;
      out += "\x1c\x21";
      out += n;
      at = through_close;
    } else if (name == "Bmp") {
      out += "\x1d\x2a";
      // Writes x, y and the data after the two command bytes; with an empty buffer only those two
      // bytes are written.
      out += bitmap;
      at = tag_end;
    } else if (name == "Beep") {
      at = value_command("\x1b\x42");
      // Beep writes one more fixed byte after its value byte.
      out += '\x06';
    } else if (name == "BYBeep") {
      out += "\x0a\x0e\x01\x01\x01";
      at = through_close;
    } else if (name == "BYBee0") {
      out += "\x10\x14\x01\x01\x01";
      at = tag_end;
    } else if (name == "PrintBmp") {
      at = value_command("\x1d\x2f");
    } else {
      // An unknown name is dropped and scanning resumes after the character that ends the name, so
      // any attribute text that follows is copied as plain text.
      at = tag_end;
    }
  }
  return out;
}

}  // namespace gateway::print
