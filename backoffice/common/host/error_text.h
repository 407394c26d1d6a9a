// What a back-office form tells the cashier about a failure it caught: a
// database failure in the system's words, its detail (the statement, the
// server's text) kept in a run log for whoever mends it; any other failure
// its own text. UTF-8. Any thread.
#pragma once

#include <exception>
#include <filesystem>
#include <string>
#include <string_view>

namespace backoffice::common {

// The text to show for `error`. A platform::db::DbError becomes
// "数据库操作失败,请联系管理员检查数据库. 详细信息见运行日志 RunLog/FILE"
// and its own text is appended, with the time, to the run log FILE
// ("DbError_YYYYMMDD.TXT") under `app_dir`; when there is no folder or the
// log cannot be written, the detail follows the text instead, so it is never
// lost. A platform::net::NetError becomes PlatformFailureText, its own text
// going to the run log "NetError_YYYYMMDD.TXT" (or, without a log, lost: it
// is English and names hosts). Any other error: its what(). Never throws.
std::string ErrorTextForCashier(const std::exception& error,
                                const std::filesystem::path& app_dir);

// The words a cashier reads for a request to an outside platform (payment or
// member platform) that got no answer: a platform::net::NetNotReached is
// "无法连接平台" (nothing left this side), any other platform::net::NetError
// "平台没有应答" (the request left, no answer came back); any other error
// keeps its own text. The network layer's own text (host, the transfer
// library's reason, in English) is for a run log only. Never throws.
std::string PlatformFailureText(const std::exception& error);

// The reason a headless export (PayedBills, CollectedBills, PrintPayBills,
// PrintCollectBills) answers for `error`, a failure that is no refusal; its
// caller passes it on, to a handheld too. A platform::db::DbError becomes
// "数据库出错."; any other error keeps its own text. The error's own text
// (the statement, the database server's text) goes to the export's run log
// under `app_dir` (LogExportLine) with `bill_id`. Never throws.
std::string ExportFailureReason(const std::exception& error,
                                const std::filesystem::path& app_dir,
                                std::string_view export_name,
                                std::string_view bill_id) noexcept;

}  // namespace backoffice::common
