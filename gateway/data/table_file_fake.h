// Writing base-data tables into the test's program folder (tests only): GBK
// lines ended by CR LF, as the back-end writes them.
#pragma once

#include <cstddef>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/files/app_dir.h"
#include "platform/files/atomic_file.h"
#include "platform/text/cp936.h"

namespace gateway::data {

// Writes `bytes` as the file `relative_name` ("txt\菜品表.TXT") of AppDir.
inline void WriteTableBytes(std::string_view relative_name,
                            std::string_view bytes) {
  platform::files::WriteFileAtomically(platform::files::AppPath(relative_name),
                                       bytes);
}

// A GBK line with the UTF-8 texts placed at their 1-based byte columns and
// blanks between: GbkLine({{1, "01"}, {3, "大厅"}}).
inline std::string GbkLine(
    std::initializer_list<std::pair<std::size_t, std::string_view>> fields) {
  std::string line;
  for (const auto& [column, text] : fields) {
    const std::string bytes = platform::text::ToGbk(text).bytes();
    if (line.size() < column - 1 + bytes.size())
      line.resize(column - 1 + bytes.size(), ' ');
    line.replace(column - 1, bytes.size(), bytes);
  }
  return line;
}

// Writes GBK lines, each followed by CR LF.
inline void WriteGbkTable(std::string_view relative_name,
                          const std::vector<std::string>& lines) {
  std::string bytes;
  for (const std::string& line : lines) bytes += line + "\r\n";
  WriteTableBytes(relative_name, bytes);
}

// Writes UTF-8 lines as GBK, each followed by CR LF.
inline void WriteTable(std::string_view relative_name,
                       std::initializer_list<std::string_view> lines) {
  std::vector<std::string> gbk;
  for (std::string_view line : lines)
    gbk.push_back(platform::text::ToGbk(line).bytes());
  WriteGbkTable(relative_name, gbk);
}

}  // namespace gateway::data
