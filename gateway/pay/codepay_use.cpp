/*
 * Keeps settlements' claims on payments in a text file next to the settings file, one line per
 * claim: order id, bill and local time, separated by tabs. AppendUsedClaims adds lines, syncs them
 * and returns the file's size; the record compares that size with a limit to decide when
 * CompactUsedClaims runs. UsedClaimBill finds the latest claim's bill for an order.
 * CompactUsedClaims rewrites the file with the newest claim of each order id. A line without its
 * newline is treated as cut short and never read as a claim.
 */
#include "gateway/pay/codepay_use.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <utility>
#include <vector>

#include "gateway/pay/pay_code.h"
#include "gateway/pay/pay_time.h"
#include "platform/core/error.h"
#include "platform/files/app_dir.h"
#include "platform/files/atomic_file.h"
#include "platform/text/control_bytes.h"

namespace gateway::pay {
namespace {

constexpr char kClaimField = '\t';
constexpr char kClaimTimeFormat[] = "%Y%m%d%H%M%S";
// The bill as a claim names it (for the refusal's text only).
constexpr std::size_t kMaxClaimBillBytes = 32;

constexpr std::filesystem::perms kClaimFilePerms =
    std::filesystem::perms::owner_read | std::filesystem::perms::owner_write;

// One line of the file; nullopt for one that does not read (the end of a
// line cut short by a power cut).
std::optional<UsedClaim> ReadClaimLine(std::string_view line) {
  const std::size_t first = line.find(kClaimField);
  // The line is split at its first and last tab. With one tab or none the two positions match (or
  // are both npos), and the line is rejected.
  const std::size_t second = line.rfind(kClaimField);
  if (first == std::string_view::npos || second == first) return std::nullopt;
  const std::optional<UsedClaimTime> used_at =
      LocalTimeOf(line.substr(second + 1));
  if (!used_at) return std::nullopt;
  return UsedClaim{std::string(line.substr(0, first)),
                   std::string(line.substr(first + 1, second - first - 1)),
                   *used_at};
}

std::string ClaimLine(std::string_view order_id, std::string_view bill,
                      UsedClaimTime used_at) {
  std::string shown = platform::text::BlankControlBytes(bill);
  // The bill only feeds the refusal's text, so it is cut to kMaxClaimBillBytes bytes.
  if (shown.size() > kMaxClaimBillBytes) shown.resize(kMaxClaimBillBytes);
  return std::string(order_id) + kClaimField + shown + kClaimField +
         TimeText(used_at, kClaimTimeFormat) + "\n";
}

// Reads errno, so it must run right after the failing call, or after errno is restored.
[[noreturn]] void FailOn(const std::filesystem::path& file, const char* what) {
  throw platform::core::IoError(file.string() + ": " + what + ": " +
                                std::strerror(errno));
}

// The lines of the file, each as read; none without the file.
std::vector<std::string_view> ClaimLines(std::string_view bytes) {
  std::vector<std::string_view> lines;
  while (!bytes.empty()) {
    const std::size_t end = bytes.find('\n');
    if (end == std::string_view::npos) break;  // cut short: not a claim
    lines.push_back(bytes.substr(0, end));
    bytes.remove_prefix(end + 1);
  }
  return lines;
}

}  // namespace

std::filesystem::path UsedClaimsFile(const std::filesystem::path& ini_file) {
  const std::filesystem::path folder = ini_file.parent_path();
  platform::core::Result<std::filesystem::path> file =
      platform::files::ResolvePath(folder, "SystemSet\\CodePayUse.txt");
  // If the path cannot be resolved, the plain path under the settings file's folder is used
  // instead.
  if (!file) return folder / "SystemSet" / "CodePayUse.txt";
  return *std::move(file);
}

std::uintmax_t AppendUsedClaims(const std::filesystem::path& file,
                                const std::vector<UsedClaim>& claims) {
  std::string lines;
  for (const UsedClaim& claim : claims) {
    // Only an id a person can type is ever resolved as a charge.
    if (IsOrderId(claim.order_id)) {
      lines += ClaimLine(claim.order_id, claim.bill, claim.used_at);
    }
  }
  std::error_code made;
  std::filesystem::create_directories(file.parent_path(), made);
  // O_APPEND puts each write at the end of the file, O_NOFOLLOW refuses a symlink at the file, and
  // 0600 applies only when the file is created.
  const int fd = ::open(
      file.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) FailOn(file, "cannot be opened");
  struct stat info {};
  // A line a power cut left without its end ends before these, so that it
  // takes none of them with it.
  char last = '\n';
  if (::fstat(fd, &info) == 0 && info.st_size > 0 &&
      ::pread(fd, &last, 1, info.st_size - 1) == 1 && last != '\n' &&
      !lines.empty()) {
    lines.insert(lines.begin(), '\n');
  }
  // fdatasync runs only when there is something to write. The last fstat gives the size that is
  // returned, new lines included.
  const bool written = ::write(fd, lines.data(), lines.size()) ==
                           static_cast<ssize_t>(lines.size()) &&
                       (lines.empty() || ::fdatasync(fd) == 0) &&
                       ::fstat(fd, &info) == 0;
  // Saved because close may change errno before FailOn reports it.
  const int failure = errno;
  ::close(fd);
  errno = failure;
  if (!written) FailOn(file, "cannot be written");
  return static_cast<std::uintmax_t>(info.st_size);
}

std::optional<std::string> UsedClaimBill(const std::filesystem::path& file,
                                         std::string_view order_id) {
  const std::optional<std::string> bytes =
      platform::files::ReadFileIfExists(file);
  if (!bytes || order_id.empty()) return std::nullopt;
  std::optional<std::string> bill;  // of the latest claim, as compacting keeps
  for (const std::string_view line : ClaimLines(*bytes)) {
    // The tab check stops a prefix from matching: order "P7" must not match a line of "P77".
    if (!line.starts_with(order_id) || line.size() <= order_id.size() ||
        line[order_id.size()] != kClaimField) {
      continue;
    }
    if (std::optional<UsedClaim> claim = ReadClaimLine(line)) {
      bill = std::move(claim->bill);
    }
  }
  return bill;
}

void CompactUsedClaims(const std::filesystem::path& file, UsedClaimTime now,
                       bool keep_all) {
  const std::optional<std::string> bytes =
      platform::files::ReadFileIfExists(file);
  if (!bytes) return;
  // The latest claim of each order id.
  std::map<std::string, UsedClaim> latest;
  std::size_t lines = 0;
  for (const std::string_view line : ClaimLines(*bytes)) {
    ++lines;
    std::optional<UsedClaim> claim = ReadClaimLine(line);
    if (!claim) continue;
    // A claim is outlived if it was used kUsedClaimLife or more ago, or is dated that far ahead
    // because the clock was set back.
    const bool outlived = claim->used_at + kUsedClaimLife <= now ||
                          now + kUsedClaimLife <= claim->used_at;
    if (outlived && !keep_all) continue;
    auto [at, added] = latest.try_emplace(claim->order_id, *claim);
    // For equal times the later line wins.
    if (!added && at->second.used_at <= claim->used_at) at->second = *claim;
  }
  // The file is left as it is only if every line is a distinct, current claim, the file ends with
  // a newline and the count is within the cap. A torn, outlived or repeated line makes latest
  // smaller than lines.
  if (latest.size() == lines && bytes->ends_with('\n') &&
      lines <= kMaxUsedClaims) {
    return;  // nothing goes
  }
  std::vector<UsedClaim> kept;
  kept.reserve(latest.size());
  for (auto& [order_id, claim] : latest) kept.push_back(std::move(claim));
  // Sorting by time lets the erase below drop the oldest claims when there are more than
  // kMaxUsedClaims.
  std::sort(kept.begin(), kept.end(),
            [](const UsedClaim& a, const UsedClaim& b) {
              return a.used_at < b.used_at;
            });
  if (kept.size() > kMaxUsedClaims) {
    kept.erase(kept.begin(), kept.end() - kMaxUsedClaims);
  }
  std::string text;
  for (const UsedClaim& claim : kept) {
    text += ClaimLine(claim.order_id, claim.bill, claim.used_at);
  }
  // The whole file is replaced in one atomic step and readable and writable by its owner only.
  platform::files::WriteFileAtomically(file, text, kClaimFilePerms);
}

}  // namespace gateway::pay
