/*
 * Builds the reader job for a shop's member card and reads the member's fields back from the
 * blocks it returned. The job starts with every sector key set to the transport key. It then
 * replaces each key whose SectorN value exists in LocalSysInfo.ini [RfCard], read through a
 * SecretBox. A check on block 1 rejects cards of another shop. RfMemberCardOf is meant for the
 * outcome of a job built here, picking blocks 4, 10 and 13.
 */
#include "backoffice/common/host/rf_member_card.h"

#include <optional>

#include "platform/files/app_dir.h"
#include "platform/files/ini_file.h"
#include "platform/secret/secret_box.h"
#include "platform/text/trim.h"

namespace backoffice::common {
namespace {

constexpr std::string_view kKeySection = "RfCard";
constexpr std::string_view kTransportKey = "FFFFFFFFFFFF";

// A block the read did not return gives an empty string, so each field of RfMemberCard is empty
// rather than missing.
std::string BlockOf(const platform::card::RfCardOutcome& outcome, int block) {
  const auto found = outcome.blocks.find(block);
  return found == outcome.blocks.end() ? std::string() : found->second;
}

}  // namespace

platform::card::RfCardJob RfMemberReadJob(const std::filesystem::path& app_dir,
                                          int port,
                                          std::string_view shop_head_name) {
  platform::card::RfCardJob job;
  job.mode = static_cast<int>(platform::card::RfCardMode::kRead);
  job.port = port;
  // Each sector starts with the transport key, so a missing settings file or a missing SectorN
  // still leaves a usable key.
  for (std::string& key : job.sector_keys) key = std::string(kTransportKey);
  const auto file =
      platform::files::ResolvePath(app_dir, "SystemSet\\LocalSysInfo.ini");
  // When ResolvePath gives no file, the defaults above stand and no error is raised here.
  if (file) {
    platform::files::IniFile ini(*file);
    std::optional<platform::secret::SecretBox> box;
    for (int sector = 0; sector < platform::card::kRfSectorsRead; ++sector) {
      const std::string name = "Sector" + std::to_string(sector);
      if (!ini.ValueExists(kKeySection, name)) continue;
      // The key file is opened only once the first stored key is found; a settings file with no
      // sector keys never touches it.
      if (!box) box.emplace(platform::secret::DefaultKeyFile());
      job.sector_keys[sector] =
          std::string(platform::text::TrimSpaces(platform::secret::ReadSecret(
              ini, kKeySection, name, kTransportKey, *box)));
    }
  }
  const std::string shop(platform::text::TrimSpaces(shop_head_name));
  // The shop code is trimmed once here and copied into the check, so the job stays valid after
  // shop_head_name is gone.
  job.check_block =
      [shop](int block, std::string_view data) -> std::optional<std::string> {
    // Only block 1 is checked; both sides are trimmed, so " A01 " on the card matches a shop named
    // "A01".
    if (block == 1 && platform::text::TrimSpaces(data) != shop) {
      return std::string("非本店用卡.");
    }
    return std::nullopt;
  };
  return job;
}

RfMemberCard RfMemberCardOf(const platform::card::RfCardOutcome& outcome) {
  RfMemberCard card;
  card.RfMemberBlock = BlockOf(outcome, 4);
  // The card number is the first six characters of block 4, trimmed: a block starting "  1234"
  // gives "1234", and a block shorter than six is taken whole.
  card.RfCardNo = std::string(platform::text::TrimSpaces(
      std::string_view(card.RfMemberBlock)
          .substr(0, std::min<std::size_t>(6, card.RfMemberBlock.size()))));
  card.RfGuestBlock = BlockOf(outcome, 10);
  card.RfVipBlock = BlockOf(outcome, 13);
  return card;
}

}  // namespace backoffice::common
