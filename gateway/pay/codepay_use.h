// The claims of booked handheld settlements on the platforms' payments they
// used (their order ids), as the gateway keeps them: "SystemSet/
// CodePayUse.txt" of the program folder (backed up with the folder's
// settings), one line per claim, "<order id>\t<bill>\t<yyyymmddhhmmss>" (the
// local time it was used). A claim is appended and synced to disk as the
// settlement is booked; the file is compacted (atomically) at each gateway
// start and whenever it grows past kUsedClaimsCompactBytes, keeping the
// claims of the last kUsedClaimLife, at most the newest kMaxUsedClaims.
// Only ids a person can type to resolve a charge are claimed (IsOrderId).
// The caller holds the settings file's guard (settings_file_lock.h).
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace gateway::pay {

// How long a claim is kept: a person resolving a charge by hand types an
// order id from the platform's statement of this month or the one before
// (the two longest months in a row).
inline constexpr std::chrono::hours kUsedClaimLife{24 * (31 + 31)};
// The claims kept at most: the code payments of a busy site over that life
// (some 3,000 a day), of 113 bytes a line at most.
inline constexpr std::size_t kMaxUsedClaims = 200000;
// The size past which the file is compacted at once; above what the claims
// kept can take, so a compaction always brings it under.
inline constexpr std::uintmax_t kUsedClaimsCompactBytes = std::uintmax_t{32}
                                                          << 20;

using UsedClaimTime = std::chrono::system_clock::time_point;

// The claims file beside the settings file `ini_file`: SystemSet of its
// folder.
std::filesystem::path UsedClaimsFile(const std::filesystem::path& ini_file);

// A settlement's claim: the payment's order id, the settlement's bill and
// when it was booked.
struct UsedClaim {
  std::string order_id;
  std::string bill;
  UsedClaimTime used_at;
};

// Appends `claims` in one write, synced to disk (none for an order id
// IsOrderId refuses), and returns the file's size then: past
// kUsedClaimsCompactBytes it is for CompactUsedClaims. Throws
// platform::core::IoError naming the file.
std::uintmax_t AppendUsedClaims(const std::filesystem::path& file,
                                const std::vector<UsedClaim>& claims);

// The bill whose settlement claimed `order_id`; nullopt when none did.
// Throws platform::core::IoError when the file cannot be read.
std::optional<std::string> UsedClaimBill(const std::filesystem::path& file,
                                         std::string_view order_id);

// Rewrites the file with the claims past kUsedClaimLife at `now` left out
// (none with `keep_all`), those dated as far ahead (a clock set back) too,
// one line per order id and at most the newest kMaxUsedClaims; nothing is
// written when nothing goes. Throws platform::core::IoError.
void CompactUsedClaims(const std::filesystem::path& file, UsedClaimTime now,
                       bool keep_all);

}  // namespace gateway::pay
