// `NewWshBizId`: the deal number of a member-platform payment, new for every
// settlement attempt of a bill: the bill number the first time, then the
// bill number with its characters 7-8 replaced by the attempt count (01, 02,
// ... 99, 100 ...), counted per bill in H_S_WshPrvRecord. The connection's
// thread.
#pragma once

#include <string>
#include <string_view>

#include "platform/db/connection.h"
#include "platform/db/date_time.h"

namespace backoffice::checkout {

// The next deal number of `bill_id` (eleven characters: YYMMDD and a
// five-digit counter); a first deal records `today` (date only). Throws
// platform::db::DbError.
std::string NewWshBizId(platform::db::Connection& conn,
                        std::string_view bill_id, platform::db::DateTime today);

}  // namespace backoffice::checkout
