// The handheld's `adddish` command: puts the ordered dishes on a desk's bill
// through the gate code "DC".
#pragma once

#include <pugixml.hpp>

#include "gateway/protocol/pda_client.h"

namespace gateway::protocol {

// Handler of `adddish` (engine contract, pda_client.h).
pugi::xml_node AnswerAddDish(TPDAClient& engine, pugi::xml_node request_data,
                             pugi::xml_node reply_data);

}  // namespace gateway::protocol
