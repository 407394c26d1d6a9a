// The switches of H_S_Character (`ServerData::On`) the back-end reads, named
// by what they decide. Constants; any thread.
#pragma once

#include <string_view>

namespace backend {

// The kitchen ticket of a handheld order.
inline constexpr std::string_view kTicketShowsHall = "SB01";
inline constexpr std::string_view kTicketShowsTableName = "SB02";
// The shop's title on a bill's first order, and on a further one; either
// switch also puts the shop's telephone at the foot of every ticket.
inline constexpr std::string_view kTicketTitleFirstOrder = "SB19";
inline constexpr std::string_view kTicketTitleLaterOrder = "SB20";
// The wait-call and taste notes under each dish.
inline constexpr std::string_view kTicketDishNotes = "SB22";
inline constexpr std::string_view kTicketHidesWaiter = "SB43";
inline constexpr std::string_view kTicketHidesInputer = "SB44";
inline constexpr std::string_view kTicketTallItems = "SB52";

// A totalled bill (IfBillChecked) takes no more changes.
inline constexpr std::string_view kTotalledBillLocked = "SC12";

// A handheld's settlement prints the pre-bill after a fresh total, and the
// receipt once settled.
inline constexpr std::string_view kPreBillAfterTotal = "SWx04";
inline constexpr std::string_view kReceiptAfterSettling = "SWx06";

}  // namespace backend
