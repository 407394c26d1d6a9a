// The back-end's handset table "txt\手持设备表.txt" (number 1-4, caption
// 5-24), one line per handset the back-end serves, written at its start. The
// gateway's registration checks terminal numbers against it. Pure read; any
// thread.
#pragma once

#include <optional>
#include <string_view>

namespace gateway::data {

// The table's name in the program folder.
inline constexpr std::string_view kHandSetTable = "txt\\手持设备表.txt";
// The table as the texts name it: its folder as it is on disk.
inline constexpr std::string_view kHandSetTableShown = "TXT/手持设备表.txt";

// How many handsets the back-end serves (the handset numbers 1 .. the count):
// the lines whose columns 1-4 hold a number. nullopt when the table is not
// there (the back-end has not started in this folder yet). Never throws.
std::optional<int> HandSetCount();

}  // namespace gateway::data
