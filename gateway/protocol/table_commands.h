// The handheld's table commands: `changedesk` moves a table's bill to another
// table (gate code "HT"), `deskunion` merges two tables ("BT"),
// `setdeskpeoples` changes the guest count of an open table ("XGTT"),
// `cleardesk` clears a table ("TKT") and `divide` is answered here without
// effect.
#pragma once

#include <pugixml.hpp>

#include "gateway/protocol/pda_client.h"
#include "platform/core/thread_annotations.h"

namespace gateway::protocol {

// Handlers (engine contract, pda_client.h).
pugi::xml_node AnswerChangeDesk(TPDAClient& engine, PdaRequest& request,
                                pugi::xml_node request_data,
                                pugi::xml_node reply_data)
    QV_REQUIRES(engine.request_lock());
pugi::xml_node AnswerDeskUnion(TPDAClient& engine, PdaRequest& request,
                               pugi::xml_node request_data,
                               pugi::xml_node reply_data)
    QV_REQUIRES(engine.request_lock());
pugi::xml_node AnswerSetDeskPeoples(TPDAClient& engine, PdaRequest& request,
                                    pugi::xml_node request_data,
                                    pugi::xml_node reply_data)
    QV_REQUIRES(engine.request_lock());
pugi::xml_node AnswerClearDesk(TPDAClient& engine, PdaRequest& request,
                               pugi::xml_node request_data,
                               pugi::xml_node reply_data)
    QV_REQUIRES(engine.request_lock());
pugi::xml_node AnswerDivide(TPDAClient& engine, PdaRequest& request,
                            pugi::xml_node request_data,
                            pugi::xml_node reply_data)
    QV_REQUIRES(engine.request_lock());

}  // namespace gateway::protocol
