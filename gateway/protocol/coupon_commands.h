// The handheld's coupon commands: `co_check` looks a guest's coupon up and
// `co_cut` redeems it through the cloud-pay library (answered locally);
// `hexiao` (HEX) sends a redemption to the back-end. Texts are UTF-8, gate
// lines GBK. Under the request lock, like the engine.
#pragma once

#include <pugixml.hpp>

#include "gateway/protocol/pda_client.h"

namespace gateway::protocol {

// Handlers in the form of CommandHandler (pda_client.h).
pugi::xml_node AnswerCoCheck(TPDAClient& engine, PdaRequest& request,
                             pugi::xml_node request_data,
                             pugi::xml_node reply_data);
pugi::xml_node AnswerCoCut(TPDAClient& engine, PdaRequest& request,
                           pugi::xml_node request_data,
                           pugi::xml_node reply_data);
pugi::xml_node AnswerHexiao(TPDAClient& engine, PdaRequest& request,
                            pugi::xml_node request_data,
                            pugi::xml_node reply_data);

}  // namespace gateway::protocol
