// The handheld's `deskstate` command: the state of every desk that is not
// free, from the desk-state table "txt\餐台状态表.TXT" when an outside program
// keeps it, else from the back-end through the gate code "ZZSX". Records each
// desk's state in the shared room list (TZuotList). Under the request lock.
#pragma once

#include <pugixml.hpp>

#include "gateway/protocol/pda_client.h"

namespace gateway::protocol {

// Handler of `deskstate` (engine contract, pda_client.h): local mode reads
// the desk-state table, reply mode the back-end's answer. A back-end that
// does not serve "ZZSX" gets the error reply; otherwise unknown desks and
// unreadable lines are skipped.
pugi::xml_node AnswerDeskState(TPDAClient& engine, PdaRequest& request,
                               pugi::xml_node request_data,
                               pugi::xml_node reply_data);

}  // namespace gateway::protocol
