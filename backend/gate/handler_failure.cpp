#include "backend/gate/handler_failure.h"

#include "backend/service/run_list.h"
#include "platform/db/db_error.h"

namespace backend {

std::string FailureReason(const std::exception& error, RunList& run_list,
                          std::string_view source,
                          std::string_view what_failed) {
  run_list.AddRunInfo(source, std::string(what_failed) + ": " + error.what());
  if (dynamic_cast<const platform::db::DbError*>(&error) != nullptr) {
    return "数据库出错.";
  }
  return "手持服务出错.";
}

}  // namespace backend
