// One call of a companion library through its ten-argument entry: found in the
// program folder, loaded for the call, unloaded at once. Texts UTF-8. The call
// runs the companion's modal dialog on the calling thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace platform::lib {

// The arguments of CallDllOperate after the result (see call_dll_operate.h).
struct CompanionArgs {
  std::int32_t app_handle = 0;
  std::string db_user;
  std::string db_password;  // passed on, never logged or put in `detail`
  std::string db_name;
  std::string db_server;
  std::string cashier_id;
  std::string cashier_name;
  std::int32_t skin_index = 0;
  std::string params;  // the request, e.g. "1;2;"
};

enum class CompanionStatus {
  kCalled,       // the entry ran; `reply` is its answer
  kNotFound,     // no such library file in the folder (or a refused name)
  kNotLoadable,  // the file is there but cannot be loaded
  kNoEntry,      // loaded, but without the export asked for
};

struct CompanionResult {
  CompanionStatus status = CompanionStatus::kNotFound;
  // The companion's answer; "1;no called;" unless it ran and answered, so an
  // early end always reads as cancelled.
  std::string reply = "1;no called;";
  std::string detail;  // why it was not called, for a log line
};

// Finds `library_file_name` ("qvSq.dll" or "libqvSq.so") in `app_dir`, loads
// it, calls its export `export_name` (normally "CallDllOperate") with `args`
// and unloads it before returning. Never throws for a missing, unloadable or
// incomplete library; those are statuses.
CompanionResult CallCompanion(const std::filesystem::path& app_dir,
                              std::string_view library_file_name,
                              const std::string& export_name,
                              const CompanionArgs& args);

}  // namespace platform::lib
