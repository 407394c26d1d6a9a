// The handheld's reservation commands: `yudquery` (YDHZ) lists a day's
// reservations, `yudinfo`/`yudinfo2` (THYD) show one with its dishes,
// `yudopen`/`yudopen2` (YDDD) record the guests' arrival and `addyud` (YD)
// takes a new reservation. Texts are UTF-8, gate lines GBK. Under the request
// lock, like the engine.
#pragma once

#include <pugixml.hpp>

#include "gateway/protocol/pda_client.h"
#include "platform/core/thread_annotations.h"

namespace gateway::protocol {

// Handlers in the form of CommandHandler (pda_client.h). `yudquery` and
// `yudinfo` never answer with the error reply (a refusal arrives as `msg`,
// or as an empty reply); `yudopen` and `addyud` refuse every answer that is
// no success by their code's rule (gate_answer.h).
pugi::xml_node AnswerYudQuery(TPDAClient& engine, PdaRequest& request,
                              pugi::xml_node request_data,
                              pugi::xml_node reply_data);
pugi::xml_node AnswerYudInfo(TPDAClient& engine, PdaRequest& request,
                             pugi::xml_node request_data,
                             pugi::xml_node reply_data);
pugi::xml_node AnswerYudOpen(TPDAClient& engine, PdaRequest& request,
                             pugi::xml_node request_data,
                             pugi::xml_node reply_data);
pugi::xml_node AnswerAddYud(TPDAClient& engine, PdaRequest& request,
                            pugi::xml_node request_data,
                            pugi::xml_node reply_data)
    QV_REQUIRES(engine.request_lock());

}  // namespace gateway::protocol
