/*
 * Installs a database statement observer that formats each statement with its bound values as one
 * record and appends it to a log file. A thread-local Batch lets a StatementLogBatch gather one
 * thread's records and write them in a single append when the outermost batch ends. LogFile owns
 * the descriptor and serializes appends under its mutex. The observer and any open batch share
 * that LogFile through shared_ptr, so a batch that began before a later StartStatementLog still
 * writes what it gathered to the log it saw first.
 */
#include "backend/service/statement_log.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>

#include "platform/core/error.h"
#include "platform/db/statement_observer.h"
#include "platform/db/statement_record.h"

namespace backend {
namespace {

// The open log; statements of several threads append whole lines.
class LogFile {
 public:
  explicit LogFile(int fd) : fd_(fd) {}
  ~LogFile() { ::close(fd_); }
  LogFile(const LogFile&) = delete;
  LogFile& operator=(const LogFile&) = delete;

  // The mutex is held across partial writes, so a line from another thread never lands inside this
  // one. A short write resumes at `done`, and EINTR retries. Zero or any other error drops the
  // rest of the line.
  void Append(const std::string& line) {
    const std::lock_guard lock(mutex_);
    for (std::size_t done = 0; done < line.size();) {
      const ssize_t n = ::write(fd_, line.data() + done, line.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;  // a full disk costs the log, not the statement
      done += static_cast<std::size_t>(n);
    }
  }

 private:
  int fd_;
  std::mutex mutex_;
};

// The lines of this thread's open batch and the log they go to.
struct Batch {
  bool open = false;
  std::string lines;
  std::shared_ptr<LogFile> log;
};

thread_local Batch batch;

}  // namespace

// Only the first batch on a thread finds batch.open false, so nested batches leave the writing to
// it.
StatementLogBatch::StatementLogBatch() : outermost_(!batch.open) {
  batch.open = true;
}

StatementLogBatch::~StatementLogBatch() {
  // Inner batches return here and keep the gathered lines for the outer one.
  if (!outermost_) return;
  if (batch.log && !batch.lines.empty()) batch.log->Append(batch.lines);
  batch.lines.clear();
  batch.log.reset();
  batch.open = false;
}

void StartStatementLog(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(),
                        O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW,
                        S_IRUSR | S_IWUSR);
  if (fd < 0) {
    throw platform::core::IoError("cannot open the statement log " +
                                  path.string() + ": " + std::strerror(errno));
  }
  auto log = std::make_shared<LogFile>(fd);
  // fstat checks the file that was actually opened, not the path again. fchmod narrows an existing
  // file, for example 0644 becomes 0600. If this throws, `log` is destroyed and closes fd.
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
      st.st_uid != ::geteuid() || ::fchmod(fd, S_IRUSR | S_IWUSR) != 0) {
    throw platform::core::IoError("the statement log " + path.string() +
                                  " is no private file of this user");
  }
  platform::db::SetStatementObserver([log](platform::db::Backend,
                                           std::string_view sql,
                                           const platform::db::Params& params) {
    if (!batch.open) {
      log->Append(platform::db::FormatStatementRecord(sql, params));
      return;
    }
    // The lines gathered so far go to the older log first, so no record moves to a file it was not
    // meant for.
    if (batch.log && batch.log != log) {  // a new log since the batch began
      batch.log->Append(batch.lines);
      batch.lines.clear();
    }
    batch.log = log;
    batch.lines += platform::db::FormatStatementRecord(sql, params);
  });
}

void StartStatementLogFromEnvironment() {
  const char* path = ::getenv(kStatementLogVariable);
  if (path != nullptr && *path != '\0') StartStatementLog(path);
}

}  // namespace backend
