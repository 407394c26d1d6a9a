#include "backoffice/common/host/error_text.h"

#include <chrono>

#include "backoffice/common/host/run_log.h"
#include "platform/db/db_error.h"
#include "platform/net/net_error.h"

namespace backoffice::common {

namespace {

// Appends `error`'s own text, with the time, to the run log
// "<kind>_YYYYMMDD.TXT" under `app_dir` and returns that file's name; empty
// when there is no folder or the log cannot be written.
std::string LogDetail(const std::exception& error,
                      const std::filesystem::path& app_dir,
                      std::string_view kind) {
  if (app_dir.empty()) return {};
  try {
    const auto now = std::chrono::system_clock::now();
    const std::string file =
        std::string(kind) + "_" + LocalStamp(now, "%Y%m%d") + ".TXT";
    WriteRunLog(app_dir,
                LocalStamp(now, "%Y-%m-%d %H:%M:%S") + ":" + error.what(),
                file);
    return file;
  } catch (...) {
    return {};
  }
}

}  // namespace

std::string PlatformFailureText(const std::exception& error) {
  try {
    if (dynamic_cast<const platform::net::NetNotReached*>(&error) != nullptr) {
      return "无法连接平台";
    }
    if (dynamic_cast<const platform::net::NetError*>(&error) != nullptr) {
      return "平台没有应答";
    }
    return error.what();
  } catch (...) {  // no memory for a text
    return {};
  }
}

std::string ErrorTextForCashier(const std::exception& error,
                                const std::filesystem::path& app_dir) {
  if (dynamic_cast<const platform::net::NetError*>(&error) != nullptr) {
    // The network's own text is English and names hosts: the log keeps it.
    (void)LogDetail(error, app_dir, "NetError");
    return PlatformFailureText(error);
  }
  if (dynamic_cast<const platform::db::DbError*>(&error) == nullptr) {
    return error.what();
  }
  std::string text = "数据库操作失败,请联系管理员检查数据库.";
  const std::string file = LogDetail(error, app_dir, "DbError");
  // Without a log to keep the detail the box does, so it is not lost.
  if (file.empty()) return text + " " + error.what();
  return text + " 详细信息见运行日志 RunLog/" + file;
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
