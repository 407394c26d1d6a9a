// The identity of a handheld request that changes a bill, and the record of
// the requests booked under theirs (H_C_HandSetRequest). The identity is the
// handset of line 1, the running number of the request's key
// (gate/request_key.h) and the day the key says it was first sent: every
// sending of one request has it, no other request of the handset does. A
// handler decides from the identity alone whether a request was booked
// before: then it is answered as it was answered then and changes nothing,
// whatever the table holds now. Main thread.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "backend/gate/gate_checks.h"
#include "backend/gate/gate_lines.h"
#include "platform/db/connection.h"
#include "platform/db/date_time.h"

namespace backend {

struct RequestIdentity {
  int hand_set = 0;
  std::string day;     // yyyymmdd
  std::string number;  // "12341"; "G3" for a number the gateway gave
};

// The identity of a request from `hand_set` whose key field holds
// `key_text`; the key's day of the month is taken as the latest day of that
// number not after the day after `today` (the gateway's clock may be a little
// ahead at midnight). nullopt when the field holds no key or the handset is
// no number.
std::optional<RequestIdentity> IdentityOf(const HandSetOfRequest& hand_set,
                                          std::string_view key_text,
                                          std::chrono::year_month_day today);

// The digest (40 hex digits) of what a request asks: `lines`, the request's
// lines after line 1 as sent, in the order given.
std::string ContentOf(const std::vector<std::string>& lines);

// What a request booked under its identity left.
struct BookedRequest {
  std::string command;              // the gate code
  std::string content;              // ContentOf
  std::string bill_id;              // the bill it was booked on
  std::vector<std::string> answer;  // the message lines it was answered
};

// The request booked under `identity`; nullopt when none was. In the
// caller's transaction. Throws DbError.
std::optional<BookedRequest> FindBookedRequest(platform::db::Connection& conn,
                                               const RequestIdentity& identity);

// Records `booked` under `identity`, in the transaction that books it.
// Throws DbError (also when the identity was booked meanwhile: the caller's
// transaction then rolls back and nothing is booked twice).
void RecordBookedRequest(platform::db::Connection& conn,
                         const RequestIdentity& identity,
                         const BookedRequest& booked,
                         platform::db::DateTime now);

// The answer to a request whose identity `booked` holds: `header` and the
// lines it was answered then when it asks what it asked then (`content`);
// else `header` and the refusal that names the earlier request: "单号 %s
// 已用于 %d月%d日的%s(账单 %s),与本次请求内容不同,未执行.".
GateLines AnswerOfBooked(const platform::text::GbkText& header,
                         const RequestIdentity& identity,
                         const BookedRequest& booked, std::string_view content);

// The lines of `request` after line 1 as text, for ContentOf.
std::vector<std::string> LinesAfterHeader(const gate::GateRequest& request);

// The server's day of `now`.
std::chrono::year_month_day DayOf(platform::db::DateTime now);

// A request's identity as its handler uses it, in the transaction that
// books it: looked up first (a request booked before is answered as it was
// then), recorded last with what it booked. `conn` must outlive it.
class IdentifiedRequest {
 public:
  // The identity of `request` from `hand_set` by its key `key_text` (what it
  // asks: its lines after line 1), on the server's day of `now`, and what
  // was booked under it. Throws DbError.
  // `prefetched`, when given, holds the rows the Lookup statement for the
  // day of `day_of` gave, read in the same transaction; they serve when that
  // is the identity on the day of `now`, else it is looked up anew.
  struct Prefetched {
    platform::db::DateTime day_of;
    const platform::db::Rows* rows = nullptr;
  };
  IdentifiedRequest(platform::db::Connection& conn,
                    const gate::GateRequest& request,
                    const HandSetOfRequest& hand_set, std::string_view key_text,
                    platform::db::DateTime now,
                    const Prefetched* prefetched = nullptr);

  // The query of what was booked under the identity `key_text` gives on the
  // day of `day_of` (the server's clock as last read), to run with a
  // handler's other reads (Connection::RunTogether) before the clock is read
  // anew; nullopt when the request has no identity.
  static std::optional<platform::db::BatchStatement> Lookup(
      const HandSetOfRequest& hand_set, std::string_view key_text,
      platform::db::DateTime day_of);

  // The answer of the request booked before under the identity (AnswerOfBooked
  // with `header`); nullopt when none was (or it has no identity).
  std::optional<GateLines> AnswerIfBooked(
      const platform::text::GbkText& header) const;

  // Records the request as booked by gate code `command` on `bill_id` with
  // the message lines `answer`; nothing without an identity. The record goes
  // with the transaction's next statement or its commit, which then throws
  // DbError when it fails (the identity booked meanwhile).
  void Record(std::string_view command, const std::string& bill_id,
              std::vector<std::string> answer) const;

 private:
  platform::db::Connection& conn_;
  platform::db::DateTime now_;
  std::optional<RequestIdentity> identity_;
  std::string content_;
  std::optional<BookedRequest> booked_;
};

// A handler's first reads in its transaction: the server's clock, what was
// booked under the request's identity (IdentifiedRequest::Lookup for the day
// of `last_clock`, the clock as last read) and `reads`, together (one round
// trip on a server's connection). Throws DbError.
struct IdentifiedReads {
  platform::db::DateTime now;                   // the server's clock
  std::vector<platform::db::BatchResult> read;  // what `reads` gave
  IdentifiedRequest identified;
};
IdentifiedReads ReadIdentified(
    platform::db::Connection& conn, const gate::GateRequest& request,
    const HandSetOfRequest& hand_set, std::string_view key_text,
    platform::db::DateTime last_clock,
    const std::vector<platform::db::BatchStatement>& reads);

}  // namespace backend
