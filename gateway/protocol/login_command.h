// The handheld's `login` command: relays waiter number and password to the
// back-end as gate code "DL" and, on the back-end's success, binds the
// handheld's open id and answers its order counter and display options.
#pragma once

#include <pugixml.hpp>

#include "gateway/protocol/pda_client.h"

namespace gateway::protocol {

// Handler of `login` (engine contract, pda_client.h).
pugi::xml_node AnswerLogin(TPDAClient& engine, pugi::xml_node request_data,
                           pugi::xml_node reply_data);

}  // namespace gateway::protocol
