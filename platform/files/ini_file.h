// IniFile: a settings file with the semantics of the Windows profile API, as
// the system's INI files are read and written. On disk GBK (code page 936),
// UTF-8 with or without a byte-order mark, or UTF-16, read line by line as it
// was written each time it is read (text::EditedFile); a write keeps the
// mark, the encoding of the lines and their line ends (a new line goes in
// the encoding and with the line end the file's lines have; into a new or
// ASCII-only file in UTF-8 with CR LF), and what it writes reads back as
// written (never as '?'). A hand-over file that another program reads as
// GBK is opened declared GBK and written in GBK alone. UTF-8 in this
// interface; section and key names compared without regard to ASCII case;
// the first matching section and key win; values trimmed and one pair of
// enclosing quotes removed; every write saves the file atomically at once.
// One object per thread; several objects (and processes) may share a file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/text/file_encoding.h"

namespace platform::files {

class IniFile {
 public:
  // The largest settings file read (16 MiB); a larger one is refused.
  static constexpr std::size_t kMaxFileBytes = std::size_t{16} << 20;

  // Opens `file` (a full path; see ResolvePath for the system's names) and
  // reads it; a missing file reads as empty. `declared`: the encoding the
  // file's format gives it (GBK for a hand-over file). Throws core::IoError
  // when the file exists but cannot be read or is too large.
  explicit IniFile(std::filesystem::path file,
                   std::optional<text::FileEncoding> declared = std::nullopt);

  const std::filesystem::path& path() const { return file_; }
  // The encoding a new line of the file is written in: that of most of its
  // lines (UTF-8 for a missing or ASCII-only file).
  text::FileEncoding encoding() const { return lines_.encoding(); }

  // Reads the file again (another program may have changed it).
  void Reload();

  // The lines that read both ways (GBK and UTF-8), as read now.
  std::vector<text::TwoWayLine> TwoWayLines() const {
    return lines_.TwoWayLines();
  }

  // The value of `key`, or `default_value` when the section or key is
  // missing. Bytes that are no character of the line's encoding read as '?'.
  std::string ReadString(std::string_view section, std::string_view key,
                         std::string_view default_value) const;
  // The value as a 32-bit decimal (or "0x" hexadecimal) integer, as Delphi's
  // ReadInteger: `default_value` when missing, not a number or out of range.
  int ReadInteger(std::string_view section, std::string_view key,
                  int default_value) const;
  // As ReadInteger, 64 bits.
  std::int64_t ReadInt64(std::string_view section, std::string_view key,
                         std::int64_t default_value) const;
  // The INI Boolean form: an integer, true when not 0; `default_value` when
  // missing or not a number.
  bool ReadBool(std::string_view section, std::string_view key,
                bool default_value) const;
  // A YES switch: true when the value is exactly "YES" (a missing key is "NO").
  bool ReadYes(std::string_view section, std::string_view key) const;

  bool SectionExists(std::string_view section) const;
  bool ValueExists(std::string_view section, std::string_view key) const;
  // Section names in file order (each name once, first spelling).
  std::vector<std::string> ReadSections() const;
  // Keys of the (first) section in file order, each with its value; a key
  // that appears twice is listed once, with its first value.
  std::vector<std::pair<std::string, std::string>> ReadSectionValues(
      std::string_view section) const;

  // Writes "key=value" into the first matching section (the first matching
  // key is replaced, else the key is added at the end of the section; a
  // missing section is added at the end of the file) and saves the file,
  // creating it and its folder when missing.
  // Control bytes (CR, LF, tab ...) in names and value become blanks. A key
  // that already has the value keeps its line as it is. Throws
  // core::FormatError for an empty name, a section name with ']' or a key
  // with '=', and in a file declared GBK for a text GBK lacks; core::IoError
  // when the file cannot be saved (the file is then as it was).
  void WriteString(std::string_view section, std::string_view key,
                   std::string_view value);
  // Writes the value in decimal.
  void WriteInteger(std::string_view section, std::string_view key,
                    std::int64_t value);
  // Writes the INI Boolean form "1" or "0".
  void WriteBool(std::string_view section, std::string_view key, bool value);
  // Writes "YES" or "NO".
  void WriteYes(std::string_view section, std::string_view key, bool value);

  // Removes the key (every occurrence in the first matching section) and saves.
  void DeleteKey(std::string_view section, std::string_view key);
  // Removes every one of `keys` so, in one save; nothing is saved when none
  // was there.
  void DeleteKeys(std::string_view section,
                  const std::vector<std::string>& keys);
  // Removes every section of that name with its keys and saves. Nothing is
  // saved when there was no such section.
  void EraseSection(std::string_view section);

  // The file holds secrets or customers' codes: from now on it is its
  // owner's alone (0600). An existing file that others may read is changed
  // at once; every save of this object keeps it so. Returns false when the
  // mode of an existing file cannot be changed (not ours); never throws.
  bool MakePrivate();

 private:
  void Load();
  void Save();
  // The lines after WriteString's change, not yet saved.
  void Edit(const std::string& section_name, const std::string& key_name,
            const std::string& clean_value);

  std::filesystem::path file_;
  std::optional<text::FileEncoding> declared_;
  text::EditedFile lines_;
  bool private_ = false;  // MakePrivate
};

// For the run log at a program's start: the lines of `ini` that read both
// ways, each with the reading taken and the other, in Chinese and English;
// "" when there are none. The value of a key that may hold a secret
// (password, key, connection string) is not shown.
std::string TwoWayNote(const IniFile& ini);

}  // namespace platform::files
