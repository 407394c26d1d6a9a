// What a gate handler answers for a failure that is no refusal (the
// database fails or cannot be reached, a file cannot be written): a reason
// the waiter can act on. The failure's own text (a statement, a database
// server's message) is for whoever looks after the service: it goes to the
// run list, and with it to the day log, never to a handheld. Text is UTF-8.
// Main thread.
#pragma once

#include <exception>
#include <string>
#include <string_view>

namespace backend {

class RunList;

// The waiter's reason for `error`: "数据库未连接,请稍后再操作." when no
// connection to the database could be made, "数据库出错." for another
// database failure, else "手持服务出错." (the gateway takes each for a
// refusal, gate/gate_answer.h).
std::string ReasonOf(const std::exception& error);

// True when `error` is a database that could not be reached.
bool IsDatabaseDown(const std::exception& error);

// Adds one run-list row under `source` with `what_failed` and the text of
// `error`; returns ReasonOf(error).
std::string FailureReason(const std::exception& error, RunList& run_list,
                          std::string_view source,
                          std::string_view what_failed);

}  // namespace backend
