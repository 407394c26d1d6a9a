/*
 * Keeps the settings file's lines in an EditedFile that Load refills from disk. Every lookup walks
 * those lines with SectionOf and KeyOf to find a header, its end and a key, and the first match
 * wins. WriteString, DeleteKeys and EraseSection take a process-wide mutex, reload, keep a copy of
 * the lines, edit them and save atomically; if anything throws, the copy is put back. The integer
 * readers go through ParseDelphiInteger, and TwoWayNote turns the lines that decode both ways into
 * a GBK-safe log message.
 */
#include "platform/files/ini_file.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <limits>
#include <mutex>
#include <optional>
#include <utility>

#include "platform/core/error.h"
#include "platform/files/atomic_file.h"
#include "platform/text/ascii_case.h"
#include "platform/text/control_bytes.h"
#include "platform/text/cp936.h"
#include "platform/text/file_encoding.h"
#include "platform/text/trim.h"
#include "platform/text/utf8_chars.h"

namespace platform::files {
namespace {

namespace fs = std::filesystem;
using text::TrimBlanks;

// Names compare without regard to the case of ASCII letters (the lines are
// UTF-8 text, in which no byte of a multibyte character is one).
bool SameName(std::string_view a, std::string_view b) {
  return text::EqualsIgnoringAsciiCase(a, b);
}

// Writers of one process take turns over read-modify-write, so two objects on
// one file never lose each other's keys.
std::mutex& WriteLock() {
  // A function-local static is built once, on first use, and all IniFile objects in this process
  // share it. It only orders writers inside this process.
  static std::mutex lock;
  return lock;
}

// The section name of a "[name]" line; a line cut before its ']' still names
// its section. nullopt for other lines.
std::optional<std::string_view> SectionOf(std::string_view line) {
  // Example: "  [ Main ] ; x" trims to "[ Main ] ; x", is cut at ']' to " Main " and gives "Main".
  // "[Main" also gives "Main". "[]" gives an empty name but still counts as a header, so it ends
  // the section above it.
  line = TrimBlanks(line);
  if (line.empty() || line.front() != '[') return std::nullopt;
  line.remove_prefix(1);
  const std::size_t close = line.find(']');
  if (close != std::string_view::npos) line = line.substr(0, close);
  return TrimBlanks(line);
}

// Both fields are views into the text handed to KeyOf, so they are valid only while that text
// lives.
struct KeyLine {
  std::string_view key;
  std::string_view value;
};

// The key and value of a "key=value" line; nullopt for comments and lines
// without '='.
std::optional<KeyLine> KeyOf(std::string_view line) {
  const std::string_view trimmed = TrimBlanks(line);
  // A line starting with '[' is a header even when it holds '=', so "[a=b]" is never read as a
  // key.
  if (trimmed.empty() || trimmed.front() == ';' || trimmed.front() == '[') {
    return std::nullopt;
  }
  const std::size_t equals = trimmed.find('=');
  if (equals == std::string_view::npos) return std::nullopt;
  const std::string_view key = TrimBlanks(trimmed.substr(0, equals));
  if (key.empty()) return std::nullopt;
  // One pair of matching outer quotes is dropped. "\"a b\"" gives a b, "\"\"" gives an empty
  // value, and a lone quote or "'x\"" stays as it is.
  std::string_view value = TrimBlanks(trimmed.substr(equals + 1));
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
      value.back() == value.front()) {
    value = value.substr(1, value.size() - 2);
  }
  return KeyLine{key, value};
}

// A name for writing: control bytes blanked, trimmed. Throws FormatError
// when nothing is left.
std::string WritableName(std::string_view utf8, const char* what) {
  // A tab or line break becomes a blank and is then trimmed, so "\tName\n" is written as "Name".
  std::string name(TrimBlanks(text::BlankControlBytes(utf8)));
  if (name.empty()) {
    throw core::FormatError(std::string("empty INI ") + what + " name");
  }
  return name;
}

// Accepts an optional sign, then '$' or "0x"/"0X" for hexadecimal, then digits. An empty text, a
// bad digit, overflow or a result outside [low, high] gives nullopt. "0x" alone is too short to be
// a prefix, and its 'x' fails as a decimal digit.
std::optional<std::int64_t> ParseDelphiInteger(std::string_view text,
                                               std::int64_t low,
                                               std::int64_t high,
                                               int hex_bits) {
  text = TrimBlanks(text);
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  bool hex = false;
  if (!text.empty() && text.front() == '$') {
    hex = true;
    text.remove_prefix(1);
  } else if (text.size() > 2 && text[0] == '0' &&
             (text[1] == 'x' || text[1] == 'X')) {
    hex = true;
    text.remove_prefix(2);
  }
  if (text.empty()) return std::nullopt;
  unsigned __int128 value = 0;
  for (const char c : text) {
    int digit;
    if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if (hex && c >= 'a' && c <= 'f') {
      digit = c - 'a' + 10;
    } else if (hex && c >= 'A' && c <= 'F') {
      digit = c - 'A' + 10;
    } else {
      return std::nullopt;
    }
    value = value * (hex ? 16 : 10) + static_cast<unsigned>(digit);
    // Parsing stops once the value passes 2^64. Before that the next step is at most 2^64 * 16 +
    // 15, far inside 128 bits, so the product cannot wrap.
    if (value > (static_cast<unsigned __int128>(1) << 64)) return std::nullopt;
  }
  __int128 result;
  if (hex) {
    // A hexadecimal text is the number's bit pattern ("0xFFFFFFFF" is -1).
    if (value >> hex_bits) return std::nullopt;
    // With hex_bits 32, "0xFFFFFFFF" is 4294967295; that is above INT_MAX, so 2^32 is taken off,
    // giving -1. "0x100000000" has a bit above bit 31 and is refused.
    result = static_cast<__int128>(value);
    if (result > high) result -= static_cast<__int128>(1) << hex_bits;
  } else {
    result = static_cast<__int128>(value);
  }
  // The sign is applied after the bit-pattern step, so "-0xFFFFFFFF" reads as 1. Decimal
  // "-2147483648" negates 2147483648 to INT_MIN, which is in range.
  if (negative) result = -result;
  // Decimal "2147483648" without a sign is out of range for int, so ReadInteger falls back to its
  // default.
  if (result < low || result > high) return std::nullopt;
  return static_cast<std::int64_t>(result);
}

}  // namespace

IniFile::IniFile(fs::path file, std::optional<text::FileEncoding> declared)
    : file_(std::move(file)), declared_(declared) {
  // Reads at once, so a file that exists but cannot be read makes the constructor throw.
  Load();
}

void IniFile::Reload() { Load(); }

void IniFile::Load() {
  const std::optional<std::string> bytes =
      ReadFileIfExists(file_, kMaxFileBytes);
  // A missing file becomes empty text, still under the declared encoding, so the first write
  // chooses the encoding.
  lines_ = text::EditedFile(bytes ? std::string_view(*bytes) : "", declared_);
}

void IniFile::Save() {
  // A new file gets 0644. An existing file keeps its mode, special bits included, because st_mode
  // is masked with 07777.
  fs::perms permissions = fs::perms::owner_read | fs::perms::owner_write |
                          fs::perms::group_read | fs::perms::others_read;
  struct stat info {};
  if (::stat(file_.c_str(), &info) == 0) {
    permissions = static_cast<fs::perms>(info.st_mode & 07777);
  }
  // A private file keeps only the owner and special bits and always gains owner read/write. For
  // example, 0664 is saved as 0600.
  if (private_) {
    permissions &= fs::perms::owner_all | fs::perms::set_uid |
                   fs::perms::set_gid | fs::perms::sticky_bit;
    permissions |= fs::perms::owner_read | fs::perms::owner_write;
  }
  WriteFileAtomically(file_, lines_.bytes(), permissions);
}

bool IniFile::MakePrivate() {
  private_ = true;
  struct stat info {};
  if (::stat(file_.c_str(), &info) != 0) return true;  // made 0600 when saved
  // The file already has no group or other bits, so there is nothing to change.
  if ((info.st_mode & 077) == 0) return true;
  // The mask 07700 keeps the owner and special bits and clears the rest, so 0644 becomes 0600.
  return ::chmod(file_.c_str(), info.st_mode & 07700) == 0;
}

namespace {

// Index of the first "[section]" line at or after `from`, or lines.size().
std::size_t FindSection(const text::EditedFile& lines, std::string_view section,
                        std::size_t from = 0) {
  // The asked name is trimmed and compared ignoring case, so " main " finds "[Main]". `from` lets
  // EraseSection carry on after a section it removed.
  section = TrimBlanks(section);
  for (std::size_t i = from; i < lines.size(); ++i) {
    const std::optional<std::string_view> name = SectionOf(lines.line(i));
    if (name && SameName(*name, section)) return i;
  }
  return lines.size();
}

// One past the last line of the section whose header is at `header`.
std::size_t SectionEnd(const text::EditedFile& lines, std::size_t header) {
  // The section runs to the next header or the end of the file, so comments and blank lines before
  // the next header belong to it.
  std::size_t i = header + 1;
  while (i < lines.size() && !SectionOf(lines.line(i))) ++i;
  return i;
}

// The first line of `key` in the first section `section`, or lines.size().
std::size_t FindKey(const text::EditedFile& lines, std::string_view section,
                    std::string_view key) {
  // Only the first matching section is searched; the same key in a second "[Main]" further down is
  // never found.
  const std::size_t header = FindSection(lines, section);
  if (header == lines.size()) return lines.size();
  key = TrimBlanks(key);
  const std::size_t end = SectionEnd(lines, header);
  for (std::size_t i = header + 1; i < end; ++i) {
    const std::optional<KeyLine> line = KeyOf(lines.line(i));
    if (line && SameName(line->key, key)) return i;
  }
  return lines.size();
}

}  // namespace

std::string IniFile::ReadString(std::string_view section, std::string_view key,
                                std::string_view default_value) const {
  const std::size_t at = FindKey(lines_, section, key);
  if (at == lines_.size()) return std::string(default_value);
  // FindKey returns only lines KeyOf accepted, so dereferencing the optional here cannot be empty.
  return std::string(KeyOf(lines_.line(at))->value);
}

int IniFile::ReadInteger(std::string_view section, std::string_view key,
                         int default_value) const {
  // Reading with "" as the default means a missing key and a non-number both reach
  // ParseDelphiInteger as bad text, and both give `default_value`.
  const std::optional<std::int64_t> value = ParseDelphiInteger(
      ReadString(section, key, ""), std::numeric_limits<int>::min(),
      std::numeric_limits<int>::max(), 32);
  return value ? static_cast<int>(*value) : default_value;
}

std::int64_t IniFile::ReadInt64(std::string_view section, std::string_view key,
                                std::int64_t default_value) const {
  const std::optional<std::int64_t> value = ParseDelphiInteger(
      ReadString(section, key, ""), std::numeric_limits<std::int64_t>::min(),
      std::numeric_limits<std::int64_t>::max(), 64);
  return value.value_or(default_value);
}

bool IniFile::ReadBool(std::string_view section, std::string_view key,
                       bool default_value) const {
  // "2" and "-1" read as true and "0" as false. Text such as "true" is no integer, so it gives the
  // default.
  return ReadInteger(section, key, default_value ? 1 : 0) != 0;
}

bool IniFile::ReadYes(std::string_view section, std::string_view key) const {
  // The match is exact and case-sensitive: "yes" or "YES " in the raw line… the value is trimmed,
  // so "YES " is true, but "yes" is false.
  return ReadString(section, key, "NO") == "YES";
}

bool IniFile::SectionExists(std::string_view section) const {
  return FindSection(lines_, section) != lines_.size();
}

bool IniFile::ValueExists(std::string_view section,
                          std::string_view key) const {
  return FindKey(lines_, section, key) != lines_.size();
}

std::vector<std::string> IniFile::ReadSections() const {
  std::vector<std::string> names;
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    const std::optional<std::string_view> name = SectionOf(lines_.line(i));
    if (!name) continue;
    bool seen = false;
    // Names already kept are compared ignoring case, so "[main]" after "[Main]" adds nothing, and
    // the first spelling is the one kept.
    for (const std::string& known : names)
      seen = seen || SameName(known, *name);
    if (!seen) names.emplace_back(*name);
  }
  return names;
}

std::vector<std::pair<std::string, std::string>> IniFile::ReadSectionValues(
    std::string_view section) const {
  std::vector<std::pair<std::string, std::string>> values;
  const std::size_t header = FindSection(lines_, section);
  if (header == lines_.size()) return values;
  const std::size_t end = SectionEnd(lines_, header);
  for (std::size_t i = header + 1; i < end; ++i) {
    const std::optional<KeyLine> line = KeyOf(lines_.line(i));
    if (!line) continue;
    bool known = false;
    // A repeated key is skipped, so the pair keeps the value of its first line.
    for (const auto& [key, value] : values)
      known = known || SameName(key, line->key);
    if (known) continue;
    values.emplace_back(line->key, line->value);
  }
  return values;
}

void IniFile::WriteString(std::string_view section, std::string_view key,
                          std::string_view value) {
  const std::string section_name = WritableName(section, "section");
  const std::string key_name = WritableName(key, "key");
  // A ']' would end the header early on reading, so the name could never be found again.
  if (section_name.find(']') != std::string::npos) {
    throw core::FormatError("INI section name with ']': " +
                            std::string(section));
  }
  // A key starting with '[' or ';' would read back as a header or a comment, and an '=' would
  // split the key.
  if (key_name.find('=') != std::string::npos || key_name.front() == '[' ||
      key_name.front() == ';') {
    throw core::FormatError("INI key name not writable: " + std::string(key));
  }
  const std::string clean_value = text::BlankControlBytes(value);

  std::lock_guard<std::mutex> guard(WriteLock());
  // Reloading under the lock picks up writes that other objects or processes made since this
  // object last read, so they survive this save.
  Load();
  const text::EditedFile before = lines_;
  try {
    Edit(section_name, key_name, clean_value);
    Save();
  } catch (...) {
    lines_ = before;
    throw;
  }
}

void IniFile::Edit(const std::string& section_name, const std::string& key_name,
                   const std::string& clean_value) {
  const std::size_t header = FindSection(lines_, section_name);
  // Example: a file ending in "b=2" gains a blank line, then "[New]", then the key. If it already
  // ends in a blank line, no extra blank line is added.
  if (header == lines_.size()) {
    if (lines_.size() > 0 &&
        !TrimBlanks(lines_.line(lines_.size() - 1)).empty())
      lines_.Insert(lines_.size(), "");
    lines_.Insert(lines_.size(), "[" + section_name + "]");
    lines_.Insert(lines_.size(), key_name + "=" + clean_value);
  } else {
    const std::size_t end = SectionEnd(lines_, header);
    bool replaced = false;
    for (std::size_t i = header + 1; i < end && !replaced; ++i) {
      const std::optional<KeyLine> line = KeyOf(lines_.line(i));
      if (line && SameName(line->key, key_name)) {
        // The same value leaves the line's bytes alone (a byte read as '?'
        // would otherwise be lost).
        if (line->value != TrimBlanks(clean_value)) {
          // The key keeps the spelling it has in the file; only the value is new.
          lines_.Replace(i, std::string(line->key) + "=" + clean_value);
        }
        replaced = true;
      }
    }
    if (!replaced) {
      // After the section's last non-blank line, before the blank lines that
      // part it from the next section.
      std::size_t at = end;
      while (at > header + 1 && TrimBlanks(lines_.line(at - 1)).empty()) --at;
      lines_.Insert(at, key_name + "=" + clean_value);
    }
  }
}

void IniFile::WriteInteger(std::string_view section, std::string_view key,
                           std::int64_t value) {
  WriteString(section, key, std::to_string(value));
}

void IniFile::WriteBool(std::string_view section, std::string_view key,
                        bool value) {
  WriteString(section, key, value ? "1" : "0");
}

void IniFile::WriteYes(std::string_view section, std::string_view key,
                       bool value) {
  WriteString(section, key, value ? "YES" : "NO");
}

void IniFile::DeleteKey(std::string_view section, std::string_view key) {
  DeleteKeys(section, {std::string(key)});
}

void IniFile::DeleteKeys(std::string_view section,
                         const std::vector<std::string>& keys) {
  // An empty list returns without locking, reloading or saving.
  if (keys.empty()) return;
  std::lock_guard<std::mutex> guard(WriteLock());
  Load();
  const auto listed = [&](std::string_view key) {
    return std::any_of(keys.begin(), keys.end(), [&](const std::string& name) {
      return SameName(key, TrimBlanks(name));
    });
  };
  const text::EditedFile before = lines_;
  const std::size_t header = FindSection(lines_, section);
  // The object now holds the reloaded lines even though nothing is saved.
  if (header == lines_.size()) return;
  std::size_t end = SectionEnd(lines_, header);
  bool removed = false;
  for (std::size_t i = header + 1; i < end;) {
    const std::optional<KeyLine> line = KeyOf(lines_.line(i));
    if (line && listed(line->key)) {
      // Erasing moves the later lines up, so `i` stays where it is and `end` shrinks by one. This
      // removes every occurrence in the section.
      lines_.Erase(i, i + 1);
      --end;
      removed = true;
    } else {
      ++i;
    }
  }
  if (!removed) return;
  try {
    Save();
  } catch (...) {
    lines_ = before;
    throw;
  }
}

void IniFile::EraseSection(std::string_view section) {
  std::lock_guard<std::mutex> guard(WriteLock());
  Load();
  const text::EditedFile before = lines_;
  bool removed = false;
  for (std::size_t header = FindSection(lines_, section);
       header < lines_.size(); header = FindSection(lines_, section, header)) {
    lines_.Erase(header, SectionEnd(lines_, header));
    removed = true;
  }
  if (!removed) return;
  try {
    Save();
  } catch (...) {
    lines_ = before;
    throw;
  }
}

std::string TwoWayNote(const IniFile& ini) {
  const std::vector<text::TwoWayLine> lines = ini.TwoWayLines();
  if (lines.empty()) return "";
  // Matches on substrings of the lowercased key, so "DbConnStr" or "UserPwd" are hidden and shown
  // as "key=...".
  const auto secret = [](std::string_view line) {
    const std::optional<KeyLine> key = KeyOf(line);
    if (!key) return false;
    const std::string name = text::ToLowerAscii(key->key);
    for (const std::string_view word :
         {"psd", "pwd", "password", "pass", "key", "secret", "conn"}) {
      if (name.find(word) != std::string::npos) return true;
    }
    return false;
  };
  // The run log is GBK: a character GBK lacks (¥) is shown by its number.
  const auto loggable = [](std::string_view line) {
    std::string out;
    for (std::size_t pos = 0; pos < line.size();) {
      const std::size_t length =
          std::max<std::size_t>(text::Utf8CharLength(line, pos), 1);
      const std::string_view one = line.substr(pos, length);
      pos += length;
      try {
        (void)text::ToGbkStrict(one);
        out += one;
      } catch (const core::FormatError&) {
        char number[16];
        const auto code =
            static_cast<unsigned>(text::Utf8CodePoint(one, 0, length));
        // %04X pads to four hex digits; a code point above U+FFFF prints with more.
        std::snprintf(number, sizeof number, "<U+%04X>", code);
        out += number;
      }
    }
    return out;
  };
  const auto shown = [&](const std::string& line) {
    // secret is true only when KeyOf succeeded, so KeyOf here has a value.
    return secret(line) ? std::string(KeyOf(line)->key) + "=..."
                        : loggable(line);
  };
  std::string chinese =
      ini.path().string() + " 中以下行按 GBK 或 UTF-8 都可读:";
  std::string english = ini.path().string() + " has lines that read both ways:";
  for (const text::TwoWayLine& line : lines) {
    const std::string_view taken = text::EncodingName(line.taken);
    // `other` is the encoding that was not taken, so each line is shown in both readings.
    const std::string_view other = text::EncodingName(
        line.taken == text::FileEncoding::kGbk ? text::FileEncoding::kUtf8
                                               : text::FileEncoding::kGbk);
    // The note numbers lines from index + 1.
    const std::string number = std::to_string(line.index + 1);
    chinese += " 第" + number + "行按 " + std::string(taken) + " 读作 \"" +
               shown(line.text) + "\" (按 " + std::string(other) + " 为 \"" +
               shown(line.other) + "\");";
    english += " line " + number + " read as " + std::string(taken) + " \"" +
               shown(line.text) + "\" (as " + std::string(other) + " \"" +
               shown(line.other) + "\");";
  }
  // The Chinese and English halves form a single log line, joined by " / ".
  return chinese + " / " + english +
         " 名称按两种读法匹配 / names are matched under either reading";
}

}  // namespace platform::files
