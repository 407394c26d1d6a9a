// QvHandSet's command lines for the checkout's scan trades at closing time:
//   --scan-trades [--ask]
//       lists the trades of unknown outcome (their bills are held) and the
//       releases by hand; --ask first asks the platform about each released
//       trade whose late word is not known yet.
//   --release-scan TRADE_NO EMP_ID REASON
//       releases a trade whose platform never answers, for an operator
//       holding the release right; the password is read from standard input
//       (one line), never from the command line.
//   --mark-scan TRADE_NO refunded|booked EMP_ID REASON
//       records what a person did of a released trade that waits for one (a
//       late "paid", a bill settled another way); the password as above.
//   --start-step [FOLDER]
//       runs the start step, taking in the scan charges an earlier checkout
//       kept in FOLDER (a counter's program folder; this one by default)
//       under that folder's counter; its lines go to standard output.
// The database is the one of SystemSet/handSet.ini in the program folder,
// after the start step every program runs (database_start.h).
// Main thread.
#pragma once

#include <filesystem>
#include <iosfwd>
#include <optional>

namespace backend {

// The exit status of one of these command lines (0 done, 1 refused or
// failed, with one line on `err`, 2 a wrong command line, nothing changed);
// nullopt when argv[1] is none of these options.
std::optional<int> ScanTradeCommand(int argc, const char* const* argv,
                                    const std::filesystem::path& app_dir,
                                    std::istream& in, std::ostream& out,
                                    std::ostream& err);

}  // namespace backend
