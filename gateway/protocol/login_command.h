// The handheld's `login` command: relays waiter number and password to the
// back-end as gate code "DL" and, on the back-end's success, binds the
// handheld's open id and answers its order counter and display options.
#pragma once

#include <pugixml.hpp>

#include "gateway/protocol/pda_client.h"
#include "platform/core/thread_annotations.h"

namespace gateway::protocol {

// Handler of `login` (engine contract, pda_client.h).
pugi::xml_node AnswerLogin(TPDAClient& engine, PdaRequest& request,
                           pugi::xml_node request_data,
                           pugi::xml_node reply_data)
    QV_REQUIRES(engine.request_lock());

}  // namespace gateway::protocol
