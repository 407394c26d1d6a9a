// The handheld's `opendesk` command: opens a desk (starts a bill) for a
// number of guests through the gate code "KT".
#pragma once

#include <pugixml.hpp>

#include "gateway/protocol/pda_client.h"

namespace gateway::protocol {

// Handler of `opendesk` (engine contract, pda_client.h).
pugi::xml_node AnswerOpenDesk(TPDAClient& engine, pugi::xml_node request_data,
                              pugi::xml_node reply_data);

}  // namespace gateway::protocol
