/*
 * Turns a handler's exception into the waiter's reason by the exception's dynamic type. It first
 * writes the exception's own text to the run list, then returns that reason.
 */
#include "backend/gate/handler_failure.h"

#include "backend/service/run_list.h"
#include "gate/gate_answer.h"
#include "platform/db/db_error.h"

namespace backend {

bool IsDatabaseDown(const std::exception& error) {
  return dynamic_cast<const platform::db::DbUnreachableError*>(&error) !=
         nullptr;
}

std::string ReasonOf(const std::exception& error) {
  // This is tested before the general DbError case, so a database out of reach keeps its own
  // reason.
  if (IsDatabaseDown(error)) return std::string(gate::kDatabaseDownReason);
  if (dynamic_cast<const platform::db::DbError*>(&error) != nullptr) {
    return std::string(gate::kDatabaseFailedReason);
  }
  return std::string(gate::kServiceFailedReason);
}

std::string FailureReason(const std::exception& error, RunList& run_list,
                          std::string_view source,
                          std::string_view what_failed) {
  run_list.AddRunInfo(source, std::string(what_failed) + ": " + error.what());
  return ReasonOf(error);
}

}  // namespace backend
