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

#include <nlohmann/json.hpp>

#include "platform/db/connection.h"
#include "platform/db/date_time.h"

namespace backoffice::common {

// Where the command line's releases are said to come from.
inline constexpr std::string_view kCommandLinePlace = "命令行";

// The platform's dc78 answer `answer` to the request `request`
// ("cash_code_pay", "cash_pay_query", "cash_cancel_pay") on the trade
// `trade_no` (payid `payid` as known when it was sent), which came when
// nobody waited for it any more (the cashier left the dialog at the counter
// `place`): stored on the trade, as the page would have taken it. A "paid"
// goes by KeepLateScanPaid (kept for the bill's next opening to book, or
// recorded with the trade's release); an end the answer gives of this trade
// (a failed charge, a cancel done, an ERROR naming it) closes it; a payid it
// names is kept. An answer naming another trade changes nothing. Throws
// DbError.
void StoreLateScanWord(platform::db::Connection& conn,
                       std::string_view trade_no, std::string_view payid,
                       std::string_view request, const nlohmann::json& answer,
                       std::string_view place, platform::db::DateTime now);

// The fields of a "paid" answer the booking needs, as ScanTrade::PaidWord
// keeps them, with the time it came.
std::string PaidWordText(const nlohmann::json& answer,
                         platform::db::DateTime now);

// Releases the open trade `trade_no` for operator `operator_id`, whose
// H_B_Employee password must be `password` and who must hold the release
// right (kScanReleaseModule). The platform is asked once first
// (cash_pay_query): a trade it says is paid is not released, its word kept
// for the bill's next opening to book, or, when the bill was settled
// another way meanwhile, ended with a record of the late "paid" that names
// this operator and reason; one it says ended unpaid is closed instead; one
// whose guest is still confirming is not released; only without its answer
// is the trade released and recorded (place kCommandLinePlace). Returns
// what was done, in Chinese. Throws platform::core::Refusal (in Chinese)
// for a refusal, DbError or IoError otherwise.
std::string ReleaseScanTradeByHand(platform::db::Connection& conn,
                                   const std::filesystem::path& app_dir,
                                   std::string_view trade_no,
                                   std::string_view operator_id,
                                   std::string_view password,
                                   std::string_view reason,
                                   platform::db::DateTime now);

// The list, a header line and one line per trade: first the trades of
// unknown outcome (their bills are held), with a "paid" that came after the
// cashier left, then the releases, each with the platform's late word and
// what a person marked. With `ask`, each trade whose outcome is still open
// (OutcomeStillOpen, and the open trades) is asked about first: a "paid" for
// an open trade is kept for its bill's next opening to book (or, its bill
// settled another way, ends it with a record), for a released one recorded
// with its release, never booked; an end naming the trade closes it. Lines
// end with "\n". Throws DbError.
std::string ScanTradeListing(platform::db::Connection& conn,
                             const std::filesystem::path& app_dir, bool ask,
                             platform::db::DateTime now);

// Marks the release of `trade_no` that waits for a person as refunded or
// booked (MarkScanRelease) for operator `operator_id`, whose H_B_Employee
// password must be `password`. Returns what was done, in Chinese. Throws
// platform::core::Refusal (in Chinese), DbError.
std::string MarkScanReleaseByHand(platform::db::Connection& conn,
                                  std::string_view trade_no,
                                  std::string_view marked_as,
                                  std::string_view operator_id,
                                  std::string_view password,
                                  std::string_view reason,
                                  platform::db::DateTime now);

}  // namespace backoffice::common
