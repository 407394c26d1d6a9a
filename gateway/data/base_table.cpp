/*
 * Reads the base-data tables under the program folder. BaseTablePath resolves a name without
 * regard to case, ReadBaseTable splits the file into GBK lines, and TableFieldUntrimmed and
 * TableField cut byte columns out of a line, the latter trimmed and turned into UTF-8. TablesAge
 * stats each table and packs the newest write time with DosDateTime. An unknown folder, a refused
 * name or an unreadable file becomes nullopt, an empty list or -1 rather than an exception.
 */
#include "gateway/data/base_table.h"

#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <exception>

#include "platform/files/app_dir.h"
#include "platform/files/atomic_file.h"
#include "platform/money/money_text.h"
#include "platform/text/cp936.h"
#include "platform/text/gbk_char.h"
#include "platform/text/trim.h"

namespace gateway::data {
namespace {

using platform::text::GbkText;

}  // namespace

std::int32_t DosDateTime(time_t seconds) {
  tm local{};
  if (localtime_r(&seconds, &local) == nullptr) return -1;
  const int year = local.tm_year + 1900;
  // The year field has 7 bits, 0 to 127 above 1980, hence 2107 as the last year that fits.
  if (year < 1980 || year > 2107) return -1;
  // Example: 2024-03-05 gives (44 << 9) | (3 << 5) | 5 = 22528 + 96 + 5 = 22629.
  const std::uint32_t date = static_cast<std::uint32_t>(
      ((year - 1980) << 9) | ((local.tm_mon + 1) << 5) | local.tm_mday);
  // Seconds are kept halved to fit in 5 bits: 14:30:21 packs as (14 << 11) | (30 << 5) | 10.
  const std::uint32_t time = static_cast<std::uint32_t>(
      (local.tm_hour << 11) | (local.tm_min << 5) | (local.tm_sec / 2));
  return static_cast<std::int32_t>((date << 16) | time);
}

std::optional<std::filesystem::path> BaseTablePath(
    std::string_view relative_name) {
  try {
    auto resolved =
        platform::files::ResolvePath(platform::files::AppDir(), relative_name);
    if (!resolved) return std::nullopt;
    return resolved.value();
  } catch (const std::exception&) {
    return std::nullopt;  // AppDir unknown
  }
}

bool BaseTableExists(std::string_view relative_name) {
  const auto path = BaseTablePath(relative_name);
  std::error_code error;
  return path && std::filesystem::is_regular_file(*path, error);
}

std::vector<GbkText> ReadBaseTable(std::string_view relative_name) {
  std::vector<GbkText> lines;
  const auto path = BaseTablePath(relative_name);
  if (!path) return lines;
  std::optional<std::string> bytes;
  try {
    bytes = platform::files::ReadFileIfExists(*path);
  } catch (const std::exception&) {
    return lines;  // unreadable: an empty list, as a missing table
  }
  if (!bytes) return lines;
  std::string_view rest = *bytes;
  // A final line end leaves nothing in rest and ends the loop, so "a\n" gives one line and not an
  // empty second one; an empty file gives no lines.
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(GbkText::FromBytes(line));
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return lines;
}

GbkText TableFieldUntrimmed(const GbkText& line, std::size_t first,
                            std::size_t last) {
  const std::string_view bytes = line.view();
  if (first == 0 || last < first || first > bytes.size()) return GbkText();
  const std::size_t begin = first - 1;                   // 0-based
  const std::size_t end = std::min(bytes.size(), last);  // one past
  std::string field;
  // Walks from byte 0 rather than from begin so that bytes are paired into characters as the
  // line's start pairs them. Example: "a" EB75 EB75 with columns 1 to 4 gives begin 0 and end 4;
  // 'a' at 0 and the pair at 1-2 are taken, and the pair at 3-4 crosses end and is left out,
  // giving "a雞".
  for (std::size_t i = 0; i < end;) {
    const std::size_t length = platform::text::GbkCharLength(bytes, i);
    if (i >= begin && i + length <= end) field.append(bytes.substr(i, length));
    i += length;
  }
  return GbkText(std::move(field));
}

std::string TableField(const GbkText& line, std::size_t first,
                       std::size_t last) {
  const GbkText field = TableFieldUntrimmed(line, first, last);
  return platform::text::FromGbk(
      GbkText::FromBytes(platform::text::TrimSpaceAndControls(field.view())));
}

platform::money::Money TableMoney(std::string_view text) {
  return platform::money::ParseMoney(text).value_or(platform::money::Money());
}

std::int32_t TablesAge(std::initializer_list<std::string_view> relative_names) {
  std::int32_t newest = -1;
  time_t newest_time = 0;
  for (std::string_view name : relative_names) {
    const auto path = BaseTablePath(name);
    struct stat info {};
    if (!path || ::stat(path->c_str(), &info) != 0 || !S_ISREG(info.st_mode))
      continue;
    // Compares the raw st_mtime seconds and packs only the winner, so the order of the names does
    // not matter.
    if (newest == -1 || info.st_mtime > newest_time) {
      newest_time = info.st_mtime;
      newest = DosDateTime(info.st_mtime);
    }
  }
  return newest;
}

}  // namespace gateway::data
