/*
 * Reads AppDir line files through the base-table reader, turning each GBK line into UTF-8. Writing
 * turns each line back into GBK, ends it with CR LF and replaces the whole file in one atomic
 * write.
 */
#include "gateway/menuboard/text_lines.h"

#include "gateway/data/base_table.h"
#include "platform/files/app_dir.h"
#include "platform/files/atomic_file.h"
#include "platform/text/cp936.h"

namespace gateway::menuboard {

std::vector<std::string> ReadTextLines(std::string_view relative_name) {
  std::vector<std::string> lines;
  for (const platform::text::GbkText& line :
       gateway::data::ReadBaseTable(relative_name)) {
    lines.push_back(platform::text::FromGbk(line));
  }
  return lines;
}

void WriteTextLines(std::string_view relative_name,
                    const std::vector<std::string>& lines) {
  std::string bytes;
  for (const std::string& line : lines) {
    bytes += platform::text::ToGbk(line).bytes();
    bytes += "\r\n";
  }
  // The whole text is built before anything is written, so a conversion that throws leaves the old
  // file as it was.
  platform::files::WriteFileAtomically(platform::files::AppPath(relative_name),
                                       bytes);
}

}  // namespace gateway::menuboard
