// The handheld's ordering commands: `adddish` (DC) and `payadddish` (DCJZ) put
// dishes on a desk's bill, `deldish` (TC), `modifyqty` (ZLQR), `rebatedish`
// (ZS) and `hasten` (CPCC, ZZCC, GT, TPJS) change what is on it, and
// `movecaip` is answered locally without any effect. Texts are UTF-8, gate
// lines GBK. Under the request lock, like the engine.
#pragma once

#include <pugixml.hpp>

#include "gateway/protocol/pda_client.h"
#include "platform/core/thread_annotations.h"

namespace gateway::protocol {

// Handlers in the form of CommandHandler (pda_client.h). A request without a
// desk is answered locally by `adddish` and `payadddish`; every answer that is
// not a success by its code's rule (gate_answer.h), a not-handled answer and
// one without a line 2 included, gets the engine's error reply.
pugi::xml_node AnswerAddDish(TPDAClient& engine, PdaRequest& request,
                             pugi::xml_node request_data,
                             pugi::xml_node reply_data)
    QV_REQUIRES(engine.request_lock());
pugi::xml_node AnswerPayAddDish(TPDAClient& engine, PdaRequest& request,
                                pugi::xml_node request_data,
                                pugi::xml_node reply_data)
    QV_REQUIRES(engine.request_lock());
pugi::xml_node AnswerDelDish(TPDAClient& engine, PdaRequest& request,
                             pugi::xml_node request_data,
                             pugi::xml_node reply_data)
    QV_REQUIRES(engine.request_lock());
pugi::xml_node AnswerModifyQty(TPDAClient& engine, PdaRequest& request,
                               pugi::xml_node request_data,
                               pugi::xml_node reply_data);
pugi::xml_node AnswerRebateDish(TPDAClient& engine, PdaRequest& request,
                                pugi::xml_node request_data,
                                pugi::xml_node reply_data)
    QV_REQUIRES(engine.request_lock());
pugi::xml_node AnswerHasten(TPDAClient& engine, PdaRequest& request,
                            pugi::xml_node request_data,
                            pugi::xml_node reply_data)
    QV_REQUIRES(engine.request_lock());
pugi::xml_node AnswerMoveCaip(TPDAClient& engine, PdaRequest& request,
                              pugi::xml_node request_data,
                              pugi::xml_node reply_data);

}  // namespace gateway::protocol
