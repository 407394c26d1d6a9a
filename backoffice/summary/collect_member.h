// The member lookups of the summary dialog's "会员散台": the online member
// platform's "/user/account" (method 4), the dc78 platform's mb_check by card
// number, then by phone (method 5), and the blocks of an RF member card
// (method 2). Each gives the member or the message to show; none throws.
// UTF-8. The form's thread.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "backoffice/common/host/rf_member_card.h"
#include "platform/core/clock.h"
#include "platform/db/connection.h"
#include "platform/db/date_time.h"
#include "platform/money/money.h"

namespace backoffice::summary {

using common::RfMemberCard;

// A member found, or the refusal to show.
struct MemberAnswer {
  bool found = false;
  std::string message;  // the refusal ("" and not found: nothing to show)
  std::string caption;
  std::string CardID;
  std::string GuestID;
  std::string GuestName;
  bool IsVip = false;
  std::string shown_guest_id;  // lbGuestID: the platform's member number
  std::optional<platform::money::Money> balance;  // shown when above 0
  std::string expiry_date;                        // shown when not empty
  std::string guest_info;            // lbGuestInfo, shown when not empty
  std::optional<int> discount_rate;  // edtDiscountRate from the member's
                                     // rights
};

// The member of an RF card.
MemberAnswer MemberOfRfCard(const RfMemberCard& card);

// Method 4: the code as the platform takes it (a code of exactly 30
// characters is its characters 3 to 18), then "/user/account" with `ts` from
// `server_now`; `clock` times the attempts.
std::string PlatformMemberCode(std::string_view code);
MemberAnswer LookUpPlatformMember(const std::filesystem::path& app_dir,
                                  platform::db::Connection& conn,
                                  std::string_view code,
                                  platform::db::DateTime server_now,
                                  const platform::core::Clock& clock);

// Method 5: mb_check by `mbno`, then by `phone`; the card is refused when
// stopped or expired before `server_now`'s day; with `swx17` VIP prices
// follow the member's rights ("mc_price"), else every member has them.
MemberAnswer LookUpDc78Member(const std::filesystem::path& app_dir,
                              platform::db::Connection& conn,
                              std::string_view code,
                              platform::db::DateTime server_now, bool swx17);

}  // namespace backoffice::summary
