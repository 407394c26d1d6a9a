// Base-data text tables as the gateway reads them: fixed-width GBK lines in
// files under AppDir ("txt\菜品表.TXT"), fields taken by 1-based byte columns
// and handed on as UTF-8. Names are resolved without regard to case. Pure
// reads; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/money/money.h"
#include "platform/text/gbk_text.h"

namespace gateway::data {

// The file of the system's relative name ("txt\菜品表.TXT") inside AppDir, the
// existing spelling when one matches without regard to case; nullopt when the
// name is refused (a ".." part, an absolute path) or AppDir is unknown.
[[nodiscard]] std::optional<std::filesystem::path> BaseTablePath(
    std::string_view relative_name);

// Whether the table exists as a regular file.
bool BaseTableExists(std::string_view relative_name);

// The lines of the table, line ends (LF or CR LF) removed. A missing or
// unreadable table, or a refused name, gives no lines; never throws.
std::vector<platform::text::GbkText> ReadBaseTable(
    std::string_view relative_name);

// Columns `first`..`last` (1-based bytes) of `line` as UTF-8, blanks (and
// other bytes up to 0x20) trimmed at both ends. Characters are paired from the
// start of the line (gbk_char.h); one that begins before `first` or ends after
// `last` is left out whole, so no half character is read. Columns beyond a
// short line read as empty.
std::string TableField(const platform::text::GbkText& line, std::size_t first,
                       std::size_t last);

// The same columns untrimmed, as GBK bytes (for the fields the tables compare
// as they stand).
platform::text::GbkText TableFieldUntrimmed(const platform::text::GbkText& line,
                                            std::size_t first,
                                            std::size_t last);

// A decimal money text of a table ("12.50"); 0 when it is not a number.
platform::money::Money TableMoney(std::string_view text);

// The packed date-time of the local time of `seconds` (date in the high word
// as (year - 1980) * 512 + month * 32 + day, time in the low word as hour *
// 2048 + minute * 32 + second / 2); -1 outside the years 1980-2107.
std::int32_t DosDateTime(time_t seconds);

// The newest last-write time of the tables as a 32-bit DOS date-time value
// (local time; date in the high word, time in the low word, seconds halved);
// -1 when none of them exists.
std::int32_t TablesAge(std::initializer_list<std::string_view> relative_names);

}  // namespace gateway::data
