/*
 * Keeps one XDG autostart entry per name in a folder. WriteAutostartEntry builds the text with
 * EntryText and leaves the file alone when it already holds exactly that text; otherwise it
 * replaces the file through a temporary file and a rename. ReadAutostartEntry reads the file back
 * and takes the first Exec argument from the [Desktop Entry] group, undoing the two layers of
 * escaping that QuoteExecArgument applies. Every public call first passes the name through
 * EntryPath, so a bad name is refused before any file is touched.
 */
#include "platform/proc/autostart.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>

#include "platform/core/error.h"

namespace platform::proc {
namespace {

using platform::core::FormatError;
using platform::core::IoError;

std::filesystem::path EntryPath(std::string_view name,
                                const std::filesystem::path& folder) {
  const std::string file_name(name);
  // The name must be one plain path component. Empty, "." and ".." would name the folder or its
  // parent, a '/' would reach into another folder, and a '\0' would cut the path short in the C
  // calls that use it.
  if (file_name.empty() || file_name == "." || file_name == ".." ||
      file_name.find('/') != std::string::npos ||
      file_name.find('\0') != std::string::npos) {
    throw FormatError("not an autostart entry name: " + file_name);
  }
  // For example, "QvHandSet" in folder "/x" gives "/x/QvHandSet.desktop".
  return folder / (file_name + ".desktop");
}

// One argument of an Exec line: double-quoted with '"', '`', '$' and '\'
// escaped by a backslash, then written as a desktop-entry string (each '\'
// doubled), with '%' doubled for the field codes.
std::string QuoteExecArgument(const std::string& argument) {
  std::string quoted = "\"";
  for (char c : argument) {
    if (c == '\\') {
      // One backslash becomes four. The Exec quoting wants two, and the string layer doubles each
      // of those, so a\b is written as a\\\\b.
      quoted += "\\\\\\\\";
    } else if (c == '"' || c == '`' || c == '$') {
      // Two backslashes: the quoting's one, doubled by the string layer. For example, '$' is
      // written as \\$.
      quoted += "\\\\";
      quoted += c;
    } else if (c == '%') {
      // For example, "100%" is written as "100%%", so the launcher reads it as a plain percent
      // sign and not as a field code.
      quoted += "%%";
    } else {
      quoted += c;
    }
  }
  return quoted + "\"";
}

// The first argument of an Exec value: the string escapes undone, then the
// quoting; nullopt when the value is malformed.
std::optional<std::string> FirstExecArgument(const std::string& value) {
  std::string unescaped;
  for (std::size_t i = 0; i < value.size(); ++i) {
    // A lone backslash at the very end is kept as it is instead of reading past the end.
    if (value[i] != '\\' || i + 1 == value.size()) {
      unescaped += value[i];
      continue;
    }
    // An escaped character other than s, n, t or r stands for itself. So "\\\\" becomes "\\",
    // which the quoting pass below then reads as one backslash.
    const char next = value[++i];
    unescaped += next == 's'   ? ' '
                 : next == 'n' ? '\n'
                 : next == 't' ? '\t'
                 : next == 'r' ? '\r'
                               : next;
  }
  std::string argument;
  bool quoted = false;
  // This second pass undoes the quoting. Inside quotes, a backslash takes the next character
  // literally. Outside quotes, a blank ends the argument once something has been gathered, so
  // leading blanks are skipped.
  for (std::size_t i = 0; i < unescaped.size(); ++i) {
    const char c = unescaped[i];
    if (quoted) {
      if (c == '"') {
        quoted = false;
      } else if (c == '\\' && i + 1 < unescaped.size()) {
        argument += unescaped[++i];
      } else {
        argument += c;
      }
    } else if (c == '"') {
      quoted = true;
    } else if (c == ' ') {
      if (!argument.empty()) break;
    } else {
      argument += c;
    }
  }
  // An unclosed quote is malformed. So is an empty result, which includes a bare "" pair.
  if (quoted || argument.empty()) return std::nullopt;
  // "%%" stands for '%'.
  std::string plain;
  // For example, "100%%" becomes "100%", while a single '%' is kept.
  for (std::size_t i = 0; i < argument.size(); ++i) {
    plain += argument[i];
    if (argument[i] == '%' && i + 1 < argument.size() && argument[i + 1] == '%')
      ++i;
  }
  return plain;
}

std::string EntryText(std::string_view name,
                      const std::filesystem::path& executable) {
  std::string text = "[Desktop Entry]\n";
  text += "Type=Application\n";
  text += "Name=" + std::string(name) + "\n";
  text += "Exec=" + QuoteExecArgument(executable.string()) + "\n";
  text += "Terminal=false\n";
  text += "X-GNOME-Autostart-enabled=true\n";
  return text;
}

// Gives nullopt when the file cannot be opened, which covers a missing file. Binary mode keeps
// every byte, so the comparison with EntryText is exact.
std::optional<std::string> ReadWhole(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

// XDG_CONFIG_HOME counts only when it is an absolute path. When HOME is unset too, the result is
// /.config/autostart.
std::filesystem::path AutostartFolder() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  if (config != nullptr && config[0] == '/') {
    return std::filesystem::path(config) / "autostart";
  }
  const char* home = std::getenv("HOME");
  return std::filesystem::path(home != nullptr ? home : "/") / ".config" /
         "autostart";
}

std::optional<std::filesystem::path> ReadAutostartEntry(
    std::string_view name, const std::filesystem::path& folder) {
  const std::optional<std::string> text = ReadWhole(EntryPath(name, folder));
  if (!text) return std::nullopt;
  std::istringstream lines(*text);
  std::string line;
  bool in_entry = false;
  // Only the [Desktop Entry] group counts, and any other header turns matching off. The first
  // Exec= line inside the group decides the result, even when its value is malformed.
  while (std::getline(lines, line)) {
    // Drops the '\r' of CRLF line ends before the header and key compare.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty() && line.front() == '[') {
      in_entry = line == "[Desktop Entry]";
    } else if (in_entry && line.rfind("Exec=", 0) == 0) {
      const std::optional<std::string> program =
          FirstExecArgument(line.substr(5));
      if (!program) return std::nullopt;
      return std::filesystem::path(*program);
    }
  }
  return std::nullopt;
}

void WriteAutostartEntry(std::string_view name,
                         const std::filesystem::path& executable,
                         const std::filesystem::path& folder) {
  const std::filesystem::path path = EntryPath(name, folder);
  const std::string program = executable.string();
  // A CR or LF would end the Exec line and turn the rest of the path into a line of its own.
  if (!executable.is_absolute() ||
      program.find_first_of("\r\n") != std::string::npos) {
    throw FormatError("not an absolute program path: " + program);
  }
  const std::string text = EntryText(name, executable);
  // An identical file is not rewritten, so it keeps its inode and modification time.
  if (ReadWhole(path) == text) return;

  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) {
    throw IoError("cannot create " + folder.string() + ": " + error.message());
  }
  // The temporary file sits in the same folder, so the rename stays within one file system and
  // replaces the entry in one step.
  const std::filesystem::path temporary = path.string() + ".tmp";
  const int fd =
      ::open(temporary.c_str(),
             O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) {
    throw IoError("cannot write " + temporary.string() + ": " +
                  std::generic_category().message(errno));
  }
  // A short write counts as a failure. The fsync runs before the rename, so the new name never
  // points at content that has not reached the disk.
  const bool written = ::write(fd, text.data(), text.size()) ==
                           static_cast<ssize_t>(text.size()) &&
                       ::fsync(fd) == 0;
  // errno is saved here because close may change it.
  const int write_error = errno;
  ::close(fd);
  if (!written || ::rename(temporary.c_str(), path.c_str()) != 0) {
    // When the write succeeded, the failure was the rename's and errno still holds its code;
    // otherwise the saved code is used. In both cases the temporary file is removed.
    const int error_code = written ? errno : write_error;
    ::unlink(temporary.c_str());
    throw IoError("cannot write " + path.string() + ": " +
                  std::generic_category().message(error_code));
  }
}

bool RemoveAutostartEntry(std::string_view name,
                          const std::filesystem::path& folder) {
  const std::filesystem::path path = EntryPath(name, folder);
  std::error_code error;
  // remove reports false with no error for a missing file, so a missing entry returns false
  // instead of throwing.
  const bool removed = std::filesystem::remove(path, error);
  if (error)
    throw IoError("cannot remove " + path.string() + ": " + error.message());
  return removed;
}

}  // namespace platform::proc
