// The handheld's local data commands: `check` (first contact: the gateway's
// clock and connection options, the handheld's diagnostic text kept in a
// per-device file) and `query` (one base-data table per request, answered
// from the text tables under AppDir\txt, the settings file and the lists of
// AppDir\caippic; nothing goes through the gate). Under the request lock.
#pragma once

#include <pugixml.hpp>

#include "gateway/protocol/pda_client.h"
#include "platform/core/thread_annotations.h"

namespace gateway::protocol {

// Handler of `check` (engine contract, pda_client.h; local mode). Any device
// is answered; the diagnostic text is kept (cut to a bounded length) only for
// a device of the registry. A uid that cannot be a file name gets the error
// reply when the request carries a diagnostic text. A text that cannot be
// written goes to the log summary only.
pugi::xml_node AnswerCheck(TPDAClient& engine, PdaRequest& request,
                           pugi::xml_node request_data,
                           pugi::xml_node reply_data)
    QV_REQUIRES(engine.request_lock());

// Handler of `query` (local mode): `table` with the kind, then the kind's
// rows. Missing tables give no rows; a menu number that cannot be a file name
// gets the error reply.
pugi::xml_node AnswerQuery(TPDAClient& engine, PdaRequest& request,
                           pugi::xml_node request_data,
                           pugi::xml_node reply_data)
    QV_REQUIRES(engine.request_lock());

}  // namespace gateway::protocol
