#include "platform/print/print_sink.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <unordered_set>
#include <utility>

#include "platform/print/print_sink_internal.h"
#include "platform/text/ascii_case.h"
#include "platform/text/trim.h"

namespace platform::print {
namespace {

namespace fs = std::filesystem;

constexpr std::uint16_t kRawTcpPort = 9100;
// A folder with this many jobs numbered past the highest is not sane.
constexpr int kFolderNameAttempts = 1000;

std::string ErrnoText(int error) { return std::strerror(error); }

std::optional<std::uint16_t> ParsePort(std::string_view text) {
  unsigned value = 0;
  const auto [end, error] =
      std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() ||
      end != text.data() + text.size() || value == 0 || value > 65535) {
    return std::nullopt;
  }
  return static_cast<std::uint16_t>(value);
}

struct HostPort {
  std::string host;
  std::uint16_t port;
};

// "host", "host:port", "[v6]", "[v6]:port" or a bare IPv6 address.
core::Result<HostPort> ParseHostPort(std::string_view text,
                                     std::uint16_t default_port) {
  std::string_view host = text;
  std::string_view port_text;
  if (!text.empty() && text.front() == '[') {
    const std::size_t close = text.find(']');
    if (close == std::string_view::npos) {
      return core::Failure{"unclosed '[' in \"" + std::string(text) + "\""};
    }
    host = text.substr(1, close - 1);
    const std::string_view rest = text.substr(close + 1);
    if (!rest.empty()) {
      if (rest.front() != ':') {
        return core::Failure{"text after ']' in \"" + std::string(text) + "\""};
      }
      port_text = rest.substr(1);
    }
  } else if (const std::size_t colon = text.find(':');
             colon != std::string_view::npos &&
             text.find(':', colon + 1) == std::string_view::npos) {
    host = text.substr(0, colon);
    port_text = text.substr(colon + 1);
  }
  if (!IsHostName(host)) {
    return core::Failure{"not a host: \"" + std::string(host) + "\""};
  }
  std::uint16_t port = default_port;
  if (!port_text.empty() || (text.size() > host.size() && text.back() == ':')) {
    const std::optional<std::uint16_t> parsed = ParsePort(port_text);
    if (!parsed) {
      return core::Failure{"not a port: \"" + std::string(port_text) + "\""};
    }
    port = *parsed;
  }
  return HostPort{std::string(host), port};
}

// Writes every byte to `fd`; false with errno set when the file refuses.
bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (written == 0) {
      errno = EIO;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

SinkResult Sent() { return {SinkStatus::kSent, {}}; }
SinkResult NotConnected(std::string detail) {
  return {SinkStatus::kNotConnected, std::move(detail)};
}
SinkResult Failed(std::string detail) {
  return {SinkStatus::kFailed, std::move(detail)};
}

SinkResult SendToDevice(const PrintSink& sink, std::string_view bytes) {
  // Never created: a device that is not there is a printer not connected.
  const int fd =
      ::open(sink.target.c_str(), O_WRONLY | O_APPEND | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    return NotConnected("cannot open " + sink.target + ": " + ErrnoText(errno));
  }
  if (!WriteAll(fd, bytes)) {
    const int error = errno;
    ::close(fd);
    return Failed("cannot write " + sink.target + ": " + ErrnoText(error));
  }
  if (::close(fd) != 0) {
    return Failed("cannot finish " + sink.target + ": " + ErrnoText(errno));
  }
  return Sent();
}

constexpr std::string_view kJobSuffix = ".prn";
// The temporary a job is written to before it is named (see SendToFolder).
constexpr std::string_view kTemporaryPrefix = ".job-";

// What this process knows of a folder it sends jobs to: the number after the
// highest "NNNNNN[-ID].prn" and the ids its jobs carry, found by one scan the
// first time and then kept up to date, so that a job costs no scan however
// many the folder holds. Found again when the folder is another one (removed
// and made anew) or changed since this process last wrote there (another
// process's job: the folder's time differs from the one its last job left).
struct FolderJobs {
  std::mutex mutex;
  bool scanned = false;
  dev_t device = 0;
  ino_t inode = 0;
  timespec changed{};  // the folder's time after this process's last job
  unsigned long next_number = 1;
  std::unordered_set<std::string> job_ids;
};

bool SameTime(const timespec& a, const timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

FolderJobs& JobsOf(const fs::path& folder) {
  static std::mutex folders_mutex;
  static std::map<std::string, std::unique_ptr<FolderJobs>> folders;
  const std::lock_guard lock(folders_mutex);
  std::unique_ptr<FolderJobs>& jobs = folders[folder.string()];
  if (!jobs) jobs = std::make_unique<FolderJobs>();
  return *jobs;
}

bool Older(const timespec& a, const timespec& b) {
  return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

// Reads the folder's numbers and ids into `jobs`. The first scan of this
// process also removes the temporaries a process killed while writing a job
// left behind (those last written before the scan began; one being written
// now is left alone).
void ScanFolder(const fs::path& folder, const struct stat& folder_stat,
                FolderJobs& jobs) {
  timespec began{};
  ::clock_gettime(CLOCK_REALTIME, &began);
  const bool first = !jobs.scanned;
  unsigned long highest = 0;
  jobs.job_ids.clear();
  std::error_code error;
  for (const fs::directory_entry& entry :
       fs::directory_iterator(folder, error)) {
    const std::string name = entry.path().filename().string();
    if (first && name.starts_with(kTemporaryPrefix)) {
      struct stat leftover;
      if (::lstat(entry.path().c_str(), &leftover) == 0 &&
          S_ISREG(leftover.st_mode) && Older(leftover.st_mtim, began)) {
        ::unlink(entry.path().c_str());
      }
      continue;
    }
    if (name.size() <= kJobSuffix.size() ||
        name.compare(name.size() - kJobSuffix.size(), kJobSuffix.size(),
                     kJobSuffix) != 0) {
      continue;
    }
    const std::string_view stem(name.data(), name.size() - kJobSuffix.size());
    const std::size_t dash = stem.find('-');
    const std::string_view digits = stem.substr(0, dash);
    unsigned long number = 0;
    const auto [stop, parse_error] =
        std::from_chars(digits.data(), digits.data() + digits.size(), number);
    if (parse_error != std::errc() || stop != digits.data() + digits.size()) {
      continue;
    }
    if (number > highest) highest = number;
    if (dash != std::string_view::npos) {
      jobs.job_ids.emplace(stem.substr(dash + 1));
    }
  }
  jobs.scanned = true;
  jobs.device = folder_stat.st_dev;
  jobs.inode = folder_stat.st_ino;
  jobs.changed = folder_stat.st_mtim;
  jobs.next_number = highest + 1;
}

std::string JobFileName(unsigned long number, std::string_view job_id) {
  char digits[32];
  std::snprintf(digits, sizeof digits, "%06lu", number);
  std::string name = digits;
  if (!job_id.empty()) name += "-" + std::string(job_id);
  return name + std::string(kJobSuffix);
}

// Syncs the folder's names; returns its time after this job's changes.
timespec SyncFolder(const fs::path& folder) {
  timespec changed{};
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return changed;
  ::fsync(fd);
  struct stat info;
  if (::fstat(fd, &info) == 0) changed = info.st_mtim;
  ::close(fd);
  return changed;
}

// The job goes to a hidden temporary file first and is then linked under its
// number, which fails rather than replaces when another process took the
// number: a reader never sees half a job and no job is overwritten. Jobs to
// one folder go one at a time within this process.
SinkResult SendToFolder(const PrintSink& sink, std::string_view bytes,
                        std::string_view job_id) {
  const fs::path folder = sink.target;
  struct stat folder_stat;
  if (::stat(folder.c_str(), &folder_stat) != 0 ||
      !S_ISDIR(folder_stat.st_mode)) {
    return NotConnected("no folder " + folder.string());
  }
  FolderJobs& jobs = JobsOf(folder);
  const std::lock_guard lock(jobs.mutex);
  if (!jobs.scanned || jobs.device != folder_stat.st_dev ||
      jobs.inode != folder_stat.st_ino ||
      !SameTime(jobs.changed, folder_stat.st_mtim)) {
    ScanFolder(folder, folder_stat, jobs);
  }
  if (!job_id.empty() && jobs.job_ids.count(std::string(job_id)) != 0) {
    return Sent();  // accepted before; its sender had not noted it
  }
  std::string temporary =
      (folder / (std::string(kTemporaryPrefix) + "XXXXXX")).string();
  const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) {
    return NotConnected("cannot create a job in " + folder.string() + ": " +
                        ErrnoText(errno));
  }
  auto fail = [&](const char* what, int error) {
    ::unlink(temporary.c_str());
    return Failed(std::string(what) + " " + temporary + ": " +
                  ErrnoText(error));
  };
  if (!WriteAll(fd, bytes)) {
    const int error = errno;
    ::close(fd);
    return fail("cannot write", error);
  }
  if (::fchmod(fd, 0644) != 0 || ::fsync(fd) != 0) {
    const int error = errno;
    ::close(fd);
    return fail("cannot save", error);
  }
  if (::close(fd) != 0) return fail("cannot save", errno);
  for (int attempt = 0; attempt < kFolderNameAttempts; ++attempt) {
    const unsigned long number = jobs.next_number;
    const fs::path job = folder / JobFileName(number, job_id);
    if (::link(temporary.c_str(), job.c_str()) == 0) {
      ::unlink(temporary.c_str());
      jobs.changed = SyncFolder(folder);
      jobs.next_number = number + 1;
      if (!job_id.empty()) jobs.job_ids.emplace(job_id);
      return Sent();
    }
    if (errno != EEXIST) return fail("cannot name", errno);
    // Another process took the number: the folder is read again.
    ScanFolder(folder, folder_stat, jobs);
    if (jobs.next_number <= number) jobs.next_number = number + 1;
    if (!job_id.empty() && jobs.job_ids.count(std::string(job_id)) != 0) {
      ::unlink(temporary.c_str());
      return Sent();  // that process sent this very job
    }
  }
  return fail("no free job number for", EEXIST);
}

}  // namespace

bool IsJobId(std::string_view job_id) {
  if (job_id.empty() || job_id.size() > 64) return false;
  for (char c : job_id) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                    (c >= '0' && c <= '9') || c == '-';
    if (!ok) return false;
  }
  return true;
}

bool IsQueueName(std::string_view name) {
  if (name.empty() || name.size() > 127) return false;
  for (char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte >= 0x7F || c == '/' || c == '\\' || c == '#' ||
        c == '@') {
      return false;
    }
  }
  return true;
}

bool IsHostName(std::string_view host) {
  if (host.empty() || host.size() > 255) return false;
  for (char c : host) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                    (c >= '0' && c <= '9') || c == '.' || c == '-' ||
                    c == '_' || c == ':';
    if (!ok) return false;
  }
  return host.front() != '-';
}

core::Result<PrintSink> ParsePrintSink(std::string_view setting,
                                       const fs::path& base_dir) {
  setting = text::TrimBlanks(setting);
  // " status=..." at the end says whether a printer on TCP answers the
  // status; the lines of earlier builds have none.
  std::optional<StatusAnswer> status;
  if (const std::size_t blank = setting.find_last_of(" \t");
      blank != std::string_view::npos) {
    const std::string word = text::ToLowerAscii(setting.substr(blank + 1));
    if (word.starts_with("status=")) {
      const std::string_view value = std::string_view(word).substr(7);
      if (value == "auto") {
        status = StatusAnswer::kAuto;
      } else if (value == "yes") {
        status = StatusAnswer::kYes;
      } else if (value == "no") {
        status = StatusAnswer::kNo;
      } else {
        return core::Failure{"status is auto, yes or no, not \"" +
                             std::string(value) + "\""};
      }
      setting = text::TrimBlanks(setting.substr(0, blank));
    }
  }
  const std::size_t colon = setting.find(':');
  if (colon == std::string_view::npos) {
    return core::Failure{"print sink without a kind: \"" +
                         std::string(setting) + "\""};
  }
  const std::string kind =
      text::ToLowerAscii(text::TrimBlanks(setting.substr(0, colon)));
  const std::string_view rest = text::TrimBlanks(setting.substr(colon + 1));
  if (status && kind != "tcp") {
    return core::Failure{"status= is for a printer on TCP, not \"" + kind +
                         ":\""};
  }
  PrintSink sink;
  if (kind == "cups") {
    sink.kind = SinkKind::kCups;
    const std::size_t at = rest.find('@');
    sink.target = std::string(rest.substr(0, at));
    if (!IsQueueName(sink.target)) {
      return core::Failure{"not a CUPS queue: \"" + sink.target + "\""};
    }
    if (at != std::string_view::npos) {
      core::Result<HostPort> server = ParseHostPort(rest.substr(at + 1), 0);
      if (!server) return core::Failure{server.reason()};
      sink.server = server->host;
      sink.port = server->port;
    }
    return sink;
  }
  if (kind == "tcp") {
    core::Result<HostPort> printer = ParseHostPort(rest, kRawTcpPort);
    if (!printer) return core::Failure{printer.reason()};
    sink.kind = SinkKind::kTcp;
    sink.target = printer->host;
    sink.port = printer->port;
    sink.status = status.value_or(StatusAnswer::kAuto);
    return sink;
  }
  if (kind == "device") {
    if (rest.empty() || rest.front() != '/' ||
        rest.find('\0') != std::string_view::npos) {
      return core::Failure{"a device is an absolute path: \"" +
                           std::string(rest) + "\""};
    }
    sink.kind = SinkKind::kDevice;
    sink.target = std::string(rest);
    return sink;
  }
  if (kind == "folder") {
    if (rest.empty() || rest.find('\0') != std::string_view::npos) {
      return core::Failure{"folder sink without a folder"};
    }
    sink.kind = SinkKind::kFolder;
    sink.target = (base_dir / fs::path(rest)).lexically_normal().string();
    return sink;
  }
  return core::Failure{"unknown print sink kind \"" + kind + "\""};
}

SinkResult SendToSink(const PrintSink& sink, std::string_view document_name,
                      std::string_view bytes, std::string_view job_id,
                      TcpTimes tcp, std::stop_token stop) {
  if (!job_id.empty() && !IsJobId(job_id)) {
    return Failed("not a job id: \"" + std::string(job_id) + "\"");
  }
  try {
    switch (sink.kind) {
      case SinkKind::kCups:
        return internal::SendToCups(sink, document_name, bytes);
      case SinkKind::kTcp:
        return internal::SendToTcp(sink, bytes, job_id, tcp, std::move(stop));
      case SinkKind::kDevice:
        return SendToDevice(sink, bytes);
      case SinkKind::kFolder:
        return SendToFolder(sink, bytes, job_id);
    }
    return NotConnected("unknown print sink");
  } catch (const std::exception& error) {
    return Failed(error.what());
  }
}

}  // namespace platform::print
