// Requests of the partner program to the gateway (WM_GATE with LParam 20):
// T20.TXT in, R20.TXT out. The gateway serves "DXX", a notice for the
// handhelds; any other code is answered by repeating its lines. Main thread.
#pragma once

#include "gateway/server/gate_files.h"

namespace gateway::protocol {
class PadMessages;
}

namespace gateway::server {

// `TfrmZQMain.QueuePadMessage`: queues the notice of "DXX" `lines` (key =
// line 2's first 8 bytes trimmed, text = lines 3.. joined, as Base64) when
// key and text are not empty, and returns the answer: line 1, then "1".
GateLines QueuePadMessage(const GateLines& lines,
                          gateway::protocol::PadMessages& notices);

// The answer to the lines of T20.TXT.
GateLines AnswerReverseRequest(const GateLines& lines,
                               gateway::protocol::PadMessages& notices);

// Loads T20.TXT, answers it and saves R20.TXT. Returns false, writing
// nothing, when T20.TXT is missing or unreadable; throws
// platform::core::IoError when R20.TXT cannot be written.
bool ServeReverseRequest(gateway::protocol::PadMessages& notices);

}  // namespace gateway::server
