#include "platform/files/ini_file.h"

#include <sys/stat.h>

#include <algorithm>
#include <limits>
#include <mutex>
#include <optional>
#include <utility>

#include "platform/core/error.h"
#include "platform/files/atomic_file.h"
#include "platform/text/ascii_case.h"
#include "platform/text/control_bytes.h"
#include "platform/text/file_encoding.h"
#include "platform/text/trim.h"

namespace platform::files {
namespace {

namespace fs = std::filesystem;
using text::FileEncoding;
using text::TrimBlanks;

// Names compare without regard to the case of ASCII letters. In GBK the trail
// byte of a double-byte character may look like a letter and must match
// exactly; in UTF-8 no byte of a multibyte character is one.
bool SameName(std::string_view a, std::string_view b, FileEncoding encoding) {
  return encoding == FileEncoding::kGbk ? text::EqualsIgnoringAsciiCaseGbk(a, b)
                                        : text::EqualsIgnoringAsciiCase(a, b);
}

// Writers of one process take turns over read-modify-write, so two objects on
// one file never lose each other's keys.
std::mutex& WriteLock() {
  static std::mutex lock;
  return lock;
}

// The section name of a "[name]" line; a line cut before its ']' still names
// its section. nullopt for other lines.
std::optional<std::string_view> SectionOf(std::string_view line) {
  line = TrimBlanks(line);
  if (line.empty() || line.front() != '[') return std::nullopt;
  line.remove_prefix(1);
  const std::size_t close = line.find(']');
  if (close != std::string_view::npos) line = line.substr(0, close);
  return TrimBlanks(line);
}

struct KeyLine {
  std::string_view key;
  std::string_view value;
};

// The key and value of a "key=value" line; nullopt for comments and lines
// without '='.
std::optional<KeyLine> KeyOf(std::string_view line) {
  const std::string_view trimmed = TrimBlanks(line);
  if (trimmed.empty() || trimmed.front() == ';' || trimmed.front() == '[') {
    return std::nullopt;
  }
  const std::size_t equals = trimmed.find('=');
  if (equals == std::string_view::npos) return std::nullopt;
  const std::string_view key = TrimBlanks(trimmed.substr(0, equals));
  if (key.empty()) return std::nullopt;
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
  std::string name(TrimBlanks(text::BlankControlBytes(utf8)));
  if (name.empty()) {
    throw core::FormatError(std::string("empty INI ") + what + " name");
  }
  return name;
}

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
    if (value > (static_cast<unsigned __int128>(1) << 64)) return std::nullopt;
  }
  __int128 result;
  if (hex) {
    // A hexadecimal text is the number's bit pattern ("0xFFFFFFFF" is -1).
    if (value >> hex_bits) return std::nullopt;
    result = static_cast<__int128>(value);
    if (result > high) result -= static_cast<__int128>(1) << hex_bits;
  } else {
    result = static_cast<__int128>(value);
  }
  if (negative) result = -result;
  if (result < low || result > high) return std::nullopt;
  return static_cast<std::int64_t>(result);
}

}  // namespace

IniFile::IniFile(fs::path file) : file_(std::move(file)) { Load(); }

void IniFile::Reload() { Load(); }

void IniFile::Load() {
  lines_.clear();
  encoding_ = FileEncoding::kGbk;
  const std::optional<std::string> bytes =
      ReadFileIfExists(file_, kMaxFileBytes);
  if (!bytes) return;
  std::string_view rest(*bytes);
  encoding_ = text::DetectFileEncoding(rest);
  if (encoding_ == FileEncoding::kUtf8WithBom) {
    rest.remove_prefix(text::kUtf8Bom.size());
  }
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines_.emplace_back(line);
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
}

void IniFile::Save() {
  const auto file_bytes = [](const std::vector<std::string>& lines,
                             FileEncoding encoding) {
    std::string bytes;
    if (encoding == FileEncoding::kUtf8WithBom) bytes = text::kUtf8Bom;
    for (const std::string& line : lines) {
      bytes += line;
      bytes += "\r\n";
    }
    return bytes;
  };
  std::string bytes = file_bytes(lines_, encoding_);
  // GBK that would read back as UTF-8 (all its Chinese a character or two
  // such as 卤, C2 B1) is written as UTF-8, which reads back as written.
  std::optional<std::vector<std::string>> utf8_lines;
  if (encoding_ == FileEncoding::kGbk &&
      text::DetectFileEncoding(bytes) != FileEncoding::kGbk) {
    utf8_lines.emplace();
    for (const std::string& line : lines_) {
      utf8_lines->push_back(text::DecodeFileText(line, FileEncoding::kGbk));
    }
    bytes = file_bytes(*utf8_lines, FileEncoding::kUtf8);
  }
  fs::perms permissions = fs::perms::owner_read | fs::perms::owner_write |
                          fs::perms::group_read | fs::perms::others_read;
  struct stat info {};
  if (::stat(file_.c_str(), &info) == 0) {
    permissions = static_cast<fs::perms>(info.st_mode & 07777);
  }
  if (private_) {
    permissions &= fs::perms::owner_all | fs::perms::set_uid |
                   fs::perms::set_gid | fs::perms::sticky_bit;
    permissions |= fs::perms::owner_read | fs::perms::owner_write;
  }
  WriteFileAtomically(file_, bytes, permissions);
  if (utf8_lines) {
    lines_ = std::move(*utf8_lines);
    encoding_ = FileEncoding::kUtf8;
  }
}

bool IniFile::MakePrivate() {
  private_ = true;
  struct stat info {};
  if (::stat(file_.c_str(), &info) != 0) return true;  // made 0600 when saved
  if ((info.st_mode & 077) == 0) return true;
  return ::chmod(file_.c_str(), info.st_mode & 07700) == 0;
}

namespace {

// Index of the first "[section]" line, or lines.size().
std::size_t FindSection(const std::vector<std::string>& lines,
                        std::string_view section, FileEncoding encoding,
                        std::size_t from = 0) {
  for (std::size_t i = from; i < lines.size(); ++i) {
    const std::optional<std::string_view> name = SectionOf(lines[i]);
    if (name && SameName(*name, section, encoding)) return i;
  }
  return lines.size();
}

// One past the last line of the section whose header is at `header`.
std::size_t SectionEnd(const std::vector<std::string>& lines,
                       std::size_t header) {
  std::size_t i = header + 1;
  while (i < lines.size() && !SectionOf(lines[i])) ++i;
  return i;
}

// The bytes in `encoding` of the name `utf8`, trimmed.
std::string NameBytes(std::string_view utf8, FileEncoding encoding) {
  return text::EncodeFileText(TrimBlanks(utf8), encoding);
}

// The first line of `key` in the first section `section` (names in the
// file's bytes), or lines.size().
std::size_t FindKey(const std::vector<std::string>& lines,
                    std::string_view section, std::string_view key,
                    FileEncoding encoding) {
  const std::size_t header = FindSection(lines, section, encoding);
  if (header == lines.size()) return lines.size();
  const std::size_t end = SectionEnd(lines, header);
  for (std::size_t i = header + 1; i < end; ++i) {
    const std::optional<KeyLine> line = KeyOf(lines[i]);
    if (line && SameName(line->key, key, encoding)) return i;
  }
  return lines.size();
}

}  // namespace

std::string IniFile::ReadString(std::string_view section, std::string_view key,
                                std::string_view default_value) const {
  const std::size_t at = FindKey(lines_, NameBytes(section, encoding_),
                                 NameBytes(key, encoding_), encoding_);
  if (at == lines_.size()) return std::string(default_value);
  return text::DecodeFileText(KeyOf(lines_[at])->value, encoding_);
}

int IniFile::ReadInteger(std::string_view section, std::string_view key,
                         int default_value) const {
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
  return ReadInteger(section, key, default_value ? 1 : 0) != 0;
}

bool IniFile::ReadYes(std::string_view section, std::string_view key) const {
  return ReadString(section, key, "NO") == "YES";
}

bool IniFile::SectionExists(std::string_view section) const {
  return FindSection(lines_, NameBytes(section, encoding_), encoding_) !=
         lines_.size();
}

bool IniFile::ValueExists(std::string_view section,
                          std::string_view key) const {
  return FindKey(lines_, NameBytes(section, encoding_),
                 NameBytes(key, encoding_), encoding_) != lines_.size();
}

std::vector<std::string> IniFile::ReadSections() const {
  std::vector<std::string_view> raw_names;
  for (const std::string& line : lines_) {
    const std::optional<std::string_view> name = SectionOf(line);
    if (!name) continue;
    bool seen = false;
    for (const std::string_view known : raw_names)
      seen = seen || SameName(known, *name, encoding_);
    if (!seen) raw_names.push_back(*name);
  }
  std::vector<std::string> names;
  for (const std::string_view name : raw_names)
    names.push_back(text::DecodeFileText(name, encoding_));
  return names;
}

std::vector<std::pair<std::string, std::string>> IniFile::ReadSectionValues(
    std::string_view section) const {
  std::vector<std::pair<std::string, std::string>> values;
  const std::size_t header =
      FindSection(lines_, NameBytes(section, encoding_), encoding_);
  if (header == lines_.size()) return values;
  const std::size_t end = SectionEnd(lines_, header);
  std::vector<std::string_view> seen;
  for (std::size_t i = header + 1; i < end; ++i) {
    const std::optional<KeyLine> line = KeyOf(lines_[i]);
    if (!line) continue;
    bool known = false;
    for (const std::string_view key : seen)
      known = known || SameName(key, line->key, encoding_);
    if (known) continue;
    seen.push_back(line->key);
    values.emplace_back(text::DecodeFileText(line->key, encoding_),
                        text::DecodeFileText(line->value, encoding_));
  }
  return values;
}

void IniFile::WriteString(std::string_view section, std::string_view key,
                          std::string_view value) {
  const std::string section_name = WritableName(section, "section");
  const std::string key_name = WritableName(key, "key");
  if (section_name.find(']') != std::string::npos) {
    throw core::FormatError("INI section name with ']': " +
                            std::string(section));
  }
  if (key_name.find('=') != std::string::npos || key_name.front() == '[' ||
      key_name.front() == ';') {
    throw core::FormatError("INI key name not writable: " + std::string(key));
  }
  const std::string clean_value = text::BlankControlBytes(value);

  std::lock_guard<std::mutex> guard(WriteLock());
  Load();
  // In the encoding the file has now.
  const std::string file_section =
      text::EncodeFileText(section_name, encoding_);
  const std::string file_key = text::EncodeFileText(key_name, encoding_);
  const std::string file_value = text::EncodeFileText(clean_value, encoding_);
  const std::vector<std::string> before = lines_;
  const std::size_t header = FindSection(lines_, file_section, encoding_);
  if (header == lines_.size()) {
    if (!lines_.empty() && !TrimBlanks(lines_.back()).empty())
      lines_.emplace_back();
    lines_.push_back("[" + file_section + "]");
    lines_.push_back(file_key + "=" + file_value);
  } else {
    const std::size_t end = SectionEnd(lines_, header);
    bool replaced = false;
    for (std::size_t i = header + 1; i < end && !replaced; ++i) {
      const std::optional<KeyLine> line = KeyOf(lines_[i]);
      if (line && SameName(line->key, file_key, encoding_)) {
        lines_[i] = std::string(line->key) + "=" + file_value;
        replaced = true;
      }
    }
    if (!replaced) {
      // After the section's last non-blank line, before the blank lines that
      // part it from the next section.
      std::size_t at = end;
      while (at > header + 1 && TrimBlanks(lines_[at - 1]).empty()) --at;
      lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(at),
                    file_key + "=" + file_value);
    }
  }
  try {
    Save();
  } catch (...) {
    lines_ = before;
    throw;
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
  if (keys.empty()) return;
  std::lock_guard<std::mutex> guard(WriteLock());
  Load();
  const std::string file_section = NameBytes(section, encoding_);
  std::vector<std::string> file_keys;
  for (const std::string& key : keys) {
    file_keys.push_back(NameBytes(key, encoding_));
  }
  const auto listed = [&](std::string_view key) {
    return std::any_of(file_keys.begin(), file_keys.end(),
                       [&](const std::string& file_key) {
                         return SameName(key, file_key, encoding_);
                       });
  };
  const std::vector<std::string> before = lines_;
  const std::size_t header = FindSection(lines_, file_section, encoding_);
  if (header == lines_.size()) return;
  std::size_t end = SectionEnd(lines_, header);
  bool removed = false;
  for (std::size_t i = header + 1; i < end;) {
    const std::optional<KeyLine> line = KeyOf(lines_[i]);
    if (line && listed(line->key)) {
      lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(i));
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
  const std::string file_section = NameBytes(section, encoding_);
  const std::vector<std::string> before = lines_;
  bool removed = false;
  for (std::size_t header = FindSection(lines_, file_section, encoding_);
       header < lines_.size();
       header = FindSection(lines_, file_section, encoding_, header)) {
    const std::size_t end = SectionEnd(lines_, header);
    lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(header),
                 lines_.begin() + static_cast<std::ptrdiff_t>(end));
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

}  // namespace platform::files
