// What a handset's requests have used of the numbers their keys carry
// (request_key.h), as the back-end recorded them: the highest running number
// of its handheld within the records' window, and the highest number the
// gateway gave its requests ("G") on the days a number the gateway gives now
// can name. A registry that lost what it counted (restored from a backup,
// made anew, short of its journal) goes on above them, so it never gives a
// number the back-end booked already. Both programs read them: in the
// back-end's answer to a login it accepted, and in the file the back-end
// writes before it starts the gateway, so that a handheld that goes on
// without a login is covered too. Pure but for the file (gate_files; the
// lines are gate_layout's); any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string_view>

#include "platform/text/gbk_text.h"

namespace gate {

struct UsedNumbers {
  std::int64_t running = 0;  // the handheld's own, 0 for none
  std::int64_t gateway = 0;  // "G" numbers, 0 for none

  bool operator==(const UsedNumbers&) const = default;
};

// Line 3 of the back-end's answer to a login it accepted (DL kAnswerData).
platform::text::GbkText UsedNumbersLine(const UsedNumbers& used);
// The numbers of such a line; zeros for a field that holds no number (an
// earlier back-end's line carries the running number only).
UsedNumbers ReadUsedNumbersLine(const platform::text::GbkText& line);

// The file in the gate folder (gate_files.h) that holds them for every
// handset the back-end recorded, one line each: the handset number, the
// running number and the gateway's number in decimal, a blank between.
inline constexpr std::string_view kUsedNumbersFile = "HANDNUMS.TXT";

// Replaces the file in the gate folder of `app_dir` (SaveGateLines). Throws
// platform::core::IoError; the old file then stays.
void SaveUsedNumbers(const std::filesystem::path& app_dir,
                     const std::map<int, UsedNumbers>& by_hand_set);
// The file's numbers by handset; empty when it is not there or cannot be
// read (a line that does not read is left out). Never throws.
std::map<int, UsedNumbers> LoadUsedNumbers(
    const std::filesystem::path& app_dir);

}  // namespace gate
