/*
 * Derives the key by which the back-end recognises a bill-changing request sent again.
 * RequestFingerprint hashes the command, seq, raw data element and a part tag into 16 hex digits.
 * RequestKeyFor uses the handheld's running number when the number text parses as one; otherwise
 * it asks the registry for a gateway number tied to that fingerprint. It then formats the key and
 * refuses it when it is wider than the layout's order_key field. KeyOfRequest chains the two and
 * turns any refusal into the request's error reply.
 */
#include "gateway/protocol/order_key.h"

#include <cstdint>
#include <sstream>

#include "gate/request_key.h"
#include "gateway/data/mobile_mgr.h"
#include "gateway/protocol/command_replies.h"
#include "gateway/protocol/pda_request.h"

namespace gateway::protocol {

std::string RequestFingerprint(const PdaRequest& request,
                               pugi::xml_node request_data,
                               std::string_view part) {
  std::ostringstream data;
  if (request_data) request_data.print(data, "", pugi::format_raw);
  // FNV-1a over the texts, each ended by a separator byte.
  std::uint64_t hash = 14695981039346656037ull;
  for (const std::string& text :
       {request.FCmd, request.FSeq, data.str(), std::string(part)}) {
    for (const char c : text) {
      hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    }
    hash = (hash ^ 0x1F) * 1099511628211ull;
  }
  constexpr std::string_view kDigits = "0123456789abcdef";
  std::string fingerprint(16, '0');
  // Filling from the last digit while shifting out the low nibble writes the hash most significant
  // digit first, always 16 digits with leading zeros kept.
  for (int i = 15; i >= 0; --i, hash >>= 4) {
    fingerprint[static_cast<std::size_t>(i)] = kDigits[hash & 0xF];
  }
  return fingerprint;
}

KeyOrRefusal RequestKeyFor(gateway::data::TMobileMgr& devices,
                           std::string_view code, gate::LineKind kind,
                           std::string_view number,
                           std::string_view fingerprint, std::string_view seq) {
  KeyOrRefusal result;
  // Without a current device the result has an empty key and no refusal.
  if (devices.CurIndex() < 0) return result;
  gate::RequestKey key;
  if (const std::optional<std::int64_t> running =
          gate::RunningNumberOf(number)) {
    gateway::data::KeyDay first = devices.FirstSending(*running);
    if (first.refusal) {
      result.refusal = std::move(first.refusal);
      return result;
    }
    key = {first.day, false, first.number};
  } else {
    gateway::data::KeyDay given = devices.GatewayNumber(fingerprint, seq);
    if (given.refusal) {
      result.refusal = std::move(given.refusal);
      return result;
    }
    key = {given.day, true, given.number};
  }
  // The key is kept even when refused, so a caller sees both; the test's TC case with 1234567
  // expects "141234567" plus the refusal.
  result.key = gate::FormatRequestKey(key);
  const gate::LineLayout* layout = gate::FindLineLayout(code, kind);
  const gate::GateField* field =
      layout == nullptr ? nullptr : gate::FindField(*layout, "order_key");
  if (field != nullptr &&
      result.key.size() > static_cast<std::size_t>(field->width)) {
    // Gateway numbers are shown with a G prefix so the refusal names the same number the key uses.
    result.refusal = "单号 " +
                     (key.by_gateway ? "G" + std::to_string(key.number)
                                     : std::to_string(key.number)) +
                     " 过大,不能发送.";
  }
  return result;
}

std::optional<std::string> KeyOfRequest(TPDAClient& engine, PdaRequest& request,
                                        pugi::xml_node request_data,
                                        std::string_view code,
                                        gate::LineKind kind,
                                        std::string_view number,
                                        std::string_view part) {
  const KeyOrRefusal key = RequestKeyFor(
      engine.devices(), code, kind, number,
      RequestFingerprint(request, request_data, part), request.FSeq);
  // The refusal becomes the error reply in FReplyData; the caller must not send anything when
  // nullopt comes back.
  if (key.refusal) {
    request.AddErrorReply(request.FReplyData, *key.refusal);
    return std::nullopt;
  }
  return key.key;
}

}  // namespace gateway::protocol
