// A hook for benchmarks and tests: every statement that a connection of this
// process runs (Execute, Query and what is built on them; not the
// transaction commands), with its text and values, handed to one observer
// before it runs. Off unless set. Set and cleared only while no connection
// is running a statement; the observer is called on the connection's thread.
#pragma once

#include <functional>
#include <string_view>

#include "platform/db/connection_string.h"
#include "platform/db/sql_value.h"

namespace platform::db {

using StatementObserver = std::function<void(
    Backend backend, std::string_view sql, const Params& params)>;

// Replaces the observer; an empty one switches the hook off.
void SetStatementObserver(StatementObserver observer);

}  // namespace platform::db
