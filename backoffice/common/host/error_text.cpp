#include "backoffice/common/host/error_text.h"

#include <chrono>

#include "backoffice/common/host/run_log.h"
#include "platform/db/db_error.h"

namespace backoffice::common {

std::string ErrorTextForCashier(const std::exception& error,
                                const std::filesystem::path& app_dir) {
  if (dynamic_cast<const platform::db::DbError*>(&error) == nullptr) {
    return error.what();
  }
  std::string text = "数据库操作失败,请联系管理员检查数据库.";
  if (app_dir.empty()) return text + " " + error.what();  // no log to keep it
  try {
    const auto now = std::chrono::system_clock::now();
    const std::string file = "DbError_" + LocalStamp(now, "%Y%m%d") + ".TXT";
    WriteRunLog(app_dir,
                LocalStamp(now, "%Y-%m-%d %H:%M:%S") + ":" + error.what(),
                file);
    text += " 详细信息见运行日志 RunLog/" + file;
  } catch (...) {
    // The log cannot keep the detail: the box does, so it is not lost.
    text += " ";
    text += error.what();
  }
  return text;
}

std::string ExportFailureReason(const std::exception& error,
                                const std::filesystem::path& app_dir,
                                std::string_view export_name,
                                std::string_view bill_id) noexcept {
  LogExportLine(app_dir, export_name, bill_id, error.what());
  try {
    if (dynamic_cast<const platform::db::DbError*>(&error) != nullptr) {
      return "数据库出错.";
    }
    return error.what();
  } catch (...) {  // no memory for a text
    return {};
  }
}

}  // namespace backoffice::common
