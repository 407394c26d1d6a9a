// The statement log for benchmarks: when the environment variable
// QV_STATEMENT_LOG names a file, every statement the service runs is appended
// to it (its text and bound values, one platform::db::StatementRecord a line)
// before it runs, so that a benchmark can replay the same work. Off by
// default. The file is the user's alone (0600): it holds what the orders
// bound, never a query's result. Any thread.
#pragma once

#include <filesystem>

namespace backend {

inline constexpr char kStatementLogVariable[] = "QV_STATEMENT_LOG";

// Appends every statement of this process to `path` from now on, creating
// the file or adding to it. Throws platform::core::IoError when it cannot be
// opened, is no regular file of this user, or is a symbolic link.
void StartStatementLog(const std::filesystem::path& path);

// StartStatementLog on the file QV_STATEMENT_LOG names; nothing when it is
// unset or empty.
void StartStatementLogFromEnvironment();

// While one lives on a thread, the statements that thread runs are gathered
// and written to the log in one append when the outermost one ends: one write
// per gate request instead of one per statement. Nothing without a log.
class StatementLogBatch {
 public:
  StatementLogBatch();
  ~StatementLogBatch();
  StatementLogBatch(const StatementLogBatch&) = delete;
  StatementLogBatch& operator=(const StatementLogBatch&) = delete;

 private:
  bool outermost_;
};

}  // namespace backend
