// The handheld's `login` command: relays waiter number and password to the
// back-end as gate code "DL" and, on the back-end's success, binds the
// handheld's open id and answers its order counter and display options.
#pragma once

#include <pugixml.hpp>
#include <string>
#include <string_view>

#include "gateway/protocol/pda_client.h"
#include "platform/core/thread_annotations.h"

namespace gateway::protocol {

// Handler of `login` (engine contract, pda_client.h).
pugi::xml_node AnswerLogin(TPDAClient& engine, PdaRequest& request,
                           pugi::xml_node request_data,
                           pugi::xml_node reply_data)
    QV_REQUIRES(engine.request_lock());

// A refusal of a login made by the gateway: "<waiter>登陆失败," and `reason`,
// as the back-end's begin (the waiter as the DL line carries him).
std::string LoginRefusalText(const TPDAClient& engine, PdaRequest& request,
                             pugi::xml_node request_data,
                             std::string_view reason);

// A login that never reached the back-end (no back-end, no gate file): its
// password check counts no more, and the refusal `reason` is returned begun
// as the back-end's refusals are.
std::string UnexchangedLoginText(TPDAClient& engine, PdaRequest& request,
                                 std::string_view reason)
    QV_REQUIRES(engine.request_lock());

}  // namespace gateway::protocol
