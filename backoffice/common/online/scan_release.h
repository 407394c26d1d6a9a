// The closing-time step for the checkout's scan trades (data/scan_trades.h)
// away from a counter: the list the merchant holds against the platform's
// statement (trades still of unknown outcome, holding their bills, and every
// release by hand with what the platform said after it), and the release of
// a trade by an operator who proves who they are. The platform is the dc78
// cash register API of the host folder. The caller's thread.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "platform/db/connection.h"
#include "platform/db/date_time.h"

namespace backoffice::common {

// Where the command line's releases are said to come from.
inline constexpr std::string_view kCommandLinePlace = "命令行";

// Releases the open trade `trade_no` for operator `operator_id`, whose
// H_B_Employee password must be `password` and who must hold the release
// right (kScanReleaseModule). The platform is asked once first
// (cash_pay_query): a trade it says is paid is not released (停止等待 at a
// counter books it); one it says ended unpaid is closed instead; one whose
// guest is still confirming is not released; only without its answer is
// the trade released and recorded (place kCommandLinePlace). Returns what
// was done, in Chinese. Throws platform::core::Refusal (in Chinese) for a
// refusal, DbError or IoError otherwise.
std::string ReleaseScanTradeByHand(platform::db::Connection& conn,
                                   const std::filesystem::path& app_dir,
                                   std::string_view trade_no,
                                   std::string_view operator_id,
                                   std::string_view password,
                                   std::string_view reason,
                                   platform::db::DateTime now);

// The list, a header line and one line per trade: first the trades of
// unknown outcome (their bills are held), then the releases, each with the
// platform's late word. With `ask`, each released trade whose late word is
// not known yet is asked about first (a "paid" answer is recorded with its
// release, never booked). Lines end with "\n". Throws DbError.
std::string ScanTradeListing(platform::db::Connection& conn,
                             const std::filesystem::path& app_dir, bool ask,
                             platform::db::DateTime now);

}  // namespace backoffice::common
