// Which counters serve a table: H_B_Table.CashCounter holds the numbers of
// the counters that serve it, separated by ","; an empty list serves every
// counter. The checkout's table list and the summary dialog share this rule.
// Pure; any thread.
#pragma once

#include <string_view>

namespace backoffice::common {

// Whether counter `counter_id` serves a table whose CashCounter is
// `cash_counter`: true when the list is empty (blanks only), or when one of
// its items, trimmed, is exactly that number ("1" is not "12"; "01" is 1).
// An item that is not a number serves nobody.
bool CounterServesTable(std::string_view cash_counter, int counter_id);

}  // namespace backoffice::common
