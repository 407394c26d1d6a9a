// The handheld's `deskdetail` command and its synonym `updatemenu`: a desk's
// bill through the gate code "ZDCX" (the bill as it stands) or "ZDYJ" (the
// back-end totals the bill first, when the desk is about to be paid), or an
// answer at once for a reserved desk and for leaving a desk. Texts are UTF-8,
// gate lines GBK. Under the request lock, like the engine.
#pragma once

#include <pugixml.hpp>

#include "gateway/protocol/pda_client.h"
#include "platform/core/thread_annotations.h"

namespace gateway::protocol {

// Handler of `deskdetail` and `updatemenu` (engine contract, pda_client.h).
// Reply mode turns the back-end's summary line and dish lines into `desk`,
// one `row` per dish, `sellout` (from "txt\沽清表.TXT", when it can be read),
// `dishid` (the device's next order number) and `memo` (the bill's remark);
// a refusal, and an answer that the back-end does not serve the code, become
// the engine's error reply.
pugi::xml_node AnswerDeskDetail(TPDAClient& engine, PdaRequest& request,
                                pugi::xml_node request_data,
                                pugi::xml_node reply_data)
    QV_REQUIRES(engine.request_lock());

// Handler of `phonenumber` (ZTSJ): a guest's phone number logs the handheld
// onto a desk; the reply is the desk and its dishes in the short line form.
pugi::xml_node AnswerPhoneNumber(TPDAClient& engine, PdaRequest& request,
                                 pugi::xml_node request_data,
                                 pugi::xml_node reply_data);

}  // namespace gateway::protocol
