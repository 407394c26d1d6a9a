// Lines sold from an estimate (Dish_IfEstimate 1) must have their weighed
// quantity entered before a bill is totalled or settled: a line whose
// amount has a fraction was weighed and is marked confirmed
// (Dish_IfEstimateChanged); a whole amount stays unconfirmed. The
// connection's thread.
#pragma once

#include <string>
#include <string_view>

#include "platform/db/connection.h"

namespace backoffice::common {

// Marks the weighed lines of `bill_id` confirmed and returns the refusal
// that lists the lines still unconfirmed ("商品未更改过数量,不能汇总结账:",
// a line of 31 dashes, then "name -> amount" each, every line ended by a
// carriage return), "" when none is left. Throws platform::db::DbError.
std::string ConfirmWeighedEstimates(platform::db::Connection& conn,
                                    std::string_view bill_id);

}  // namespace backoffice::common
