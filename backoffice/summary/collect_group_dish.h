// The summary library's own `ExpandGroupDish`: the member lines of a
// set-meal line at a collection, with their share of the line's money. It
// differs from the checkout's: member quantities are written to two
// decimals, existing member lines follow a quantity changed since they were
// written, and nothing is made or changed when the set-meal line or its
// definition is gone. The connection's thread, inside the collection's
// transaction; database errors pass to the caller as platform::db::DbError.
#pragma once

#include <cstdint>
#include <string_view>

#include "backoffice/common/rules/group_spread.h"
#include "platform/db/connection.h"

namespace backoffice::summary {

void ExpandGroupDish(platform::db::Connection& conn, std::string_view bill_id,
                     std::string_view dish_id, std::int64_t order_id,
                     const common::GroupDishMoney& money);

}  // namespace backoffice::summary
