// Handlers of the bill printing and checkout commands of TPDAClient: `print`
// (DJZD), `printalldish` (DKYD), `rebatexiaof` (ZDZ), `paybill` (ZFJZ) and
// `jies` (DKJZ), and the dish requests (KT, DC) that `paybill` sends before its
// ZFJZ. Texts are UTF-8, gate lines GBK. Under the request lock, like the
// engine.
#pragma once

#include <functional>
#include <pugixml.hpp>

#include "gate/gate_request.h"
#include "gateway/protocol/pda_client.h"
#include "platform/core/thread_annotations.h"

namespace gateway::protocol {

// Handlers in the form of CommandHandler (pda_client.h).
pugi::xml_node DoPrintBill(TPDAClient& engine, PdaRequest& request,
                           pugi::xml_node request_data,
                           pugi::xml_node reply_data);
pugi::xml_node DoPrintAllDish(TPDAClient& engine, PdaRequest& request,
                              pugi::xml_node request_data,
                              pugi::xml_node reply_data);
pugi::xml_node DoRebateXiaof(TPDAClient& engine, PdaRequest& request,
                             pugi::xml_node request_data,
                             pugi::xml_node reply_data);
// `jies` (DKJZ): settles a table with member cards.
pugi::xml_node DoJies(TPDAClient& engine, PdaRequest& request,
                      pugi::xml_node request_data, pugi::xml_node reply_data);
// Request mode also prepares, from the request's `pldetails` rows, an
// open-table request in FPayOpenLines and an order request in
// FPayOrderLines (UTF-8 lines); both stay empty without such rows.
pugi::xml_node DoPayBill(TPDAClient& engine, PdaRequest& request,
                         pugi::xml_node request_data, pugi::xml_node reply_data)
    QV_REQUIRES(engine.request_lock());

// One gate exchange: the request's lines in, the back-end's answer out.
// Throws what the exchange throws.
using GateSend = std::function<gate::GateLines(const gate::GateLines&)>;

// Sends the dishes that `paybill` prepared before its ZFJZ request goes out,
// so that no bill is settled without them: the order request (DC); when the
// back-end answers that the desk is not open, the open-table request (KT)
// and the order request again. Returns true when there was nothing to send
// or every answer was a success; then FGateRequest (ZFJZ) is to be sent.
// Otherwise the request is answered: FReplyText holds the error reply with
// the back-end's text and ZFJZ must not be sent.
[[nodiscard]] bool SendPayBillDishes(PdaRequest& request, const GateSend& send);

}  // namespace gateway::protocol
