// The handheld's member-card commands: `cardopen` (HYKK) issues a card,
// `cardrefund` (HYTK) returns one, `recharge` (HYCZ) tops one up, `cardjies`
// (HYJZ) debits or refunds an amount and `cardxiaof` (ZTDK) reads a card
// presented at a table. Texts are UTF-8, gate lines GBK. Under the request
// lock, like the engine.
#pragma once

#include <pugixml.hpp>

#include "gateway/protocol/pda_client.h"
#include "platform/core/thread_annotations.h"

namespace gateway::protocol {

// Handlers in the form of CommandHandler (pda_client.h). An answer with a
// failure word ("失败", "错误"), one without a line 2 and the back-end's
// "此功能未启用." are refusals: the handheld gets the error reply and never a
// card, a balance or a ticket.
pugi::xml_node AnswerCardOpen(TPDAClient& engine, PdaRequest& request,
                              pugi::xml_node request_data,
                              pugi::xml_node reply_data);
pugi::xml_node AnswerCardRefund(TPDAClient& engine, PdaRequest& request,
                                pugi::xml_node request_data,
                                pugi::xml_node reply_data);
pugi::xml_node AnswerRecharge(TPDAClient& engine, PdaRequest& request,
                              pugi::xml_node request_data,
                              pugi::xml_node reply_data);
pugi::xml_node AnswerCardJies(TPDAClient& engine, PdaRequest& request,
                              pugi::xml_node request_data,
                              pugi::xml_node reply_data);
pugi::xml_node AnswerCardXiaof(TPDAClient& engine, PdaRequest& request,
                               pugi::xml_node request_data,
                               pugi::xml_node reply_data);

}  // namespace gateway::protocol
