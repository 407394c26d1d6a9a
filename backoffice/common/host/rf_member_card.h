// The member card on the RF (Mifare) reader as the back-office dialogs read
// it: the read job of a shop's card (block 1 must hold the shop's code, else
// "非本店用卡.") and the member's fields in the blocks read. The sector keys
// are settings of the counter, kept protected. UTF-8 (the card's bytes as
// they are). Any thread.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "platform/card/card_read_opt.h"

namespace backoffice::common {

// What a member card holds.
struct RfMemberCard {
  std::string RfCardNo;       // block 4 characters 1-6
  std::string RfMemberBlock;  // block 4: characters 7-14 the member's name
  std::string RfGuestBlock;   // block 10: characters 1-8 the guest id
  std::string RfVipBlock;     // block 13: character 13 "1" for VIP prices
};

// The read job (mode 20) on COM port `port` for cards of shop
// `shop_head_name`, with the sector keys of LocalSysInfo.ini [RfCard]
// Sector0..Sector4 (hexadecimal digits, "FFFFFFFFFFFF" when missing; a key
// found in the clear is written back protected). Throws
// platform::core::IoError or platform::secret::SecretError for settings that
// cannot be read.
platform::card::RfCardJob RfMemberReadJob(const std::filesystem::path& app_dir,
                                          int port,
                                          std::string_view shop_head_name);

// The member's fields in the blocks of a successful read.
RfMemberCard RfMemberCardOf(const platform::card::RfCardOutcome& outcome);

}  // namespace backoffice::common
