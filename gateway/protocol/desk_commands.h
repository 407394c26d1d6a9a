// The handheld's `opendesk` command: opens a desk (starts a bill) for a
// number of guests through the gate code "KT".
#pragma once

#include <pugixml.hpp>

#include "gateway/protocol/pda_client.h"
#include "platform/core/thread_annotations.h"

namespace gateway::protocol {

// Handler of `opendesk` (engine contract, pda_client.h).
pugi::xml_node AnswerOpenDesk(TPDAClient& engine, PdaRequest& request,
                              pugi::xml_node request_data,
                              pugi::xml_node reply_data)
    QV_REQUIRES(engine.request_lock());

}  // namespace gateway::protocol
