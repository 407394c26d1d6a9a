// The keys of the handheld requests that change a bill (gate/request_key.h),
// by which the back-end knows a request sent again: the handheld's running
// number, or for a request that carries none a number the gateway gives it,
// with the day of the request's first sending as the device registry keeps
// it, so that every sending of a request carries the key of its first. Under
// the request lock (the registry's current device is the request's).
#pragma once

#include <optional>
#include <pugixml.hpp>
#include <string>
#include <string_view>

#include "gate/gate_layout.h"
#include "gateway/protocol/pda_client.h"

namespace gateway::data {
class TMobileMgr;
}

namespace gateway::protocol {

// What a request sent again repeats byte for byte: its command, its `seq`
// and its data element, with `part` telling apart the several requests one
// handheld request makes. Letters and digits.
std::string RequestFingerprint(const PdaRequest& request,
                               pugi::xml_node request_data,
                               std::string_view part = {});

// A request key, or the refusal of a request whose key would not fit.
struct KeyOrRefusal {
  std::string key;  // empty without a current device
  std::optional<std::string> refusal;
};

// The key of a request of the registry's current device for the field
// "order_key" of `code`'s `kind` lines: of `number` (the handheld's
// order-number text) when it is a running number, else of the gateway's
// number for the request known by `fingerprint`. Records the first sending
// sent with request number `seq` (SaveCurrent writes it). A key longer than
// the field is refused ("单号 %s 过大,不能发送."): cut, it would name another
// request; so is a request that cannot keep the key of its first sending,
// or a running number far above the device's count (request_numbering.h:
// the key is empty then). Before the order numbers are checked: whether the
// count used the number tells a re-send from a new request.
KeyOrRefusal RequestKeyFor(gateway::data::TMobileMgr& devices,
                           std::string_view code, gate::LineKind kind,
                           std::string_view number,
                           std::string_view fingerprint,
                           std::string_view seq = {});

// For a handler in request mode: the key of `request` for `code`'s `kind`
// lines as RequestKeyFor gives it (of `number`, else of the gateway's
// number for the request, `part` telling apart the several requests one
// handheld request makes), its first sending recorded before the request
// goes (the engine records it then). nullopt once the refusal of a key that
// does not fit is the error reply in request.FReplyData.
std::optional<std::string> KeyOfRequest(
    TPDAClient& engine, PdaRequest& request, pugi::xml_node request_data,
    std::string_view code, gate::LineKind kind, std::string_view number = {},
    std::string_view part = {}) QV_REQUIRES(engine.request_lock());

}  // namespace gateway::protocol
