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
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "backend/gate/gate_checks.h"
#include "backend/gate/gate_lines.h"
#include "gate/request_window.h"
#include "gate/used_numbers.h"
#include "platform/db/connection.h"
#include "platform/db/date_time.h"

namespace backend {

struct RequestIdentity {
  RequestIdentity() = default;
  RequestIdentity(int hand_set, std::string day, std::string number,
                  std::string since = {})
      : hand_set(hand_set),
        day(std::move(day)),
        number(std::move(number)),
        since(std::move(since)) {}

  int hand_set = 0;
  // yyyymmdd; empty while not known: a key of day 0, whose request is the
  // one booked latest under the number within the window (since `since`).
  std::string day;
  std::string number;  // "12341"; "G3" for a number the gateway gave
  std::string since;   // yyyymmdd: the window's first day, for a day not known

  bool DayKnown() const { return !day.empty(); }
};

// The identity of a request from `hand_set` whose key field holds
// `key_text`; the key's day of the month is taken as the latest day of that
// number not after the day after `today` (the gateway's clock may be a little
// ahead at midnight); a key of day 0 leaves the day to be found. nullopt when
// the field holds no key or the handset is no number.
std::optional<RequestIdentity> IdentityOf(const HandSetOfRequest& hand_set,
                                          std::string_view key_text,
                                          std::chrono::year_month_day today);

// How long the back-end keeps a request's record (gate/request_window.h says
// why); older records are pruned (PruneBookedRequests).
using gate::kIdentityWindowDays;

// What a request asks, as the digest (40 hex digits) of what the handheld
// sent: for the commands that book under an identity, the fields of each of
// their lines that the gate layout marks as sent by the handheld
// (GateField::sent); never a field the gateway fills in from its lists or
// settings (a dish's menu price for "-1", its flavour texts, its set
// marks), nor the key or the handheld's uid, which the identity is. A
// settlement's payments count in any order. Another command: every line
// after line 1 as sent.
std::string ContentOf(const gate::GateRequest& request);

// What the builds before this one recorded as a request's content: the
// digest of `lines`, the request's lines after line 1 as sent, in the order
// given (a settlement's payments sorted). A record of theirs still answers.
std::string ContentOf(const std::vector<std::string>& lines);
std::string EarlierContentOf(const gate::GateRequest& request);

// What a request booked under its identity left.
struct BookedRequest {
  BookedRequest() = default;
  BookedRequest(std::string command, std::string content, std::string bill_id,
                std::vector<std::string> answer, std::string day = {},
                bool settling = false)
      : command(std::move(command)),
        content(std::move(content)),
        bill_id(std::move(bill_id)),
        answer(std::move(answer)),
        day(std::move(day)),
        settling(settling) {}

  std::string command;              // the gate code
  std::string content;              // ContentOf
  std::string bill_id;              // the bill it was booked on
  std::vector<std::string> answer;  // the message lines it was answered
  std::string day;                  // its identity's day (yyyymmdd)
  // A settlement recorded with its bill before the library settled it, not
  // answered yet (H_C_HandSetRequest.Settling; an earlier build's such record
  // is one with an empty answer).
  bool settling = false;
};

// The request booked under `identity` (for a day not known, the one booked
// latest under its number within the window); nullopt when none was. In the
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
// lines it was answered then when it asks what it asked then (`content`, or
// `earlier_content` for a record of an earlier build); else `header` and the
// refusal that names the earlier request: "单号 %s 已用于 %d月%d日的%s(账单
// %s),与本次请求内容不同,未执行.".
GateLines AnswerOfBooked(const platform::text::GbkText& header,
                         const RequestIdentity& identity,
                         const BookedRequest& booked, std::string_view content,
                         std::string_view earlier_content = {});

// What the requests of `hand_set` used (gate/used_numbers.h): the highest
// running number of its handheld recorded within the window of the day of
// `now`, and the highest number the gateway gave recorded from the day
// before it on (a number the gateway gives now names its own day, which is
// read as a day from yesterday to tomorrow: an earlier day's number of the
// same value is another request's identity). Zeros for none. The gateway's
// counts go on above them, so no registry restored from a backup, made anew
// or short of its journal gives a number booked already. Throws DbError.
gate::UsedNumbers RecordedNumbers(platform::db::Connection& conn, int hand_set,
                                  platform::db::DateTime now);
// The same for every handset with a record, by handset (for the gateway's
// start). Throws DbError.
std::map<int, gate::UsedNumbers> RecordedNumbersOfHandSets(
    platform::db::Connection& conn, platform::db::DateTime now);

// The refusal of a request whose day is not known and under whose number
// nothing is found booked: it may have been booked before the records (or
// their window), so it is not done again, and the waiter is sent to the bill:
// "单号 %s 已发送过,无法确认是否已记入账单,请查看账单后再操作.".
std::string DayUnknownText(const RequestIdentity& identity);

// The identities a request of `identity` may have been booked under, latest
// first: itself when its day is known; else one for each day from the day
// after `now` back to the window's first day.
std::vector<RequestIdentity> DaysToLookAt(const RequestIdentity& identity,
                                          platform::db::DateTime now);

// How many records past their window one batch deletes, about: few enough
// that a request coming meanwhile hardly waits.
inline constexpr int kPruneBatch = 200;

// Deletes the oldest `batch` or so of the records booked more than
// kIdentityWindowDays before the day of `now` (those of the last one's
// BookTime all go); true when none of them is left. Throws DbError.
bool PruneBookedRequests(platform::db::Connection& conn,
                         platform::db::DateTime now, int batch = kPruneBatch);

// The pruning of the records past their window, off the requests' path: in
// batches while the service is idle, from its start and again on each new
// day. Main thread.
class RecordPruner {
 public:
  using SteadyTime = std::chrono::steady_clock::time_point;
  // After a failed turn the next waits this long, doubled after each
  // failure in a row up to kLongestPause.
  static constexpr std::chrono::seconds kFirstPause{10};
  static constexpr std::chrono::seconds kLongestPause{600};

  explicit RecordPruner(int batch = kPruneBatch) : batch_(batch) {}
  // Whether a batch is due on the day of `now`.
  bool Due(platform::db::DateTime now) const;
  // One batch when due; true when more may be left (the next batch is due at
  // once), false when the day's pruning is done. Throws DbError.
  bool PruneBatch(platform::db::Connection& conn, platform::db::DateTime now);

  // One turn of the idle service at steady time `at`: when a batch is due
  // and no pause after a failure runs, one batch on the connection `open`
  // gives. A failure (no connection, or the batch) is told to `say` once
  // for a run of failures in a row, and the next try waits its pause, so a
  // database that does not answer costs the service one connection's
  // time-out a pause, never one at every turn. True when the next batch is
  // due at once.
  bool Turn(const std::function<platform::db::Connection()>& open,
            platform::db::DateTime now, SteadyTime at,
            const std::function<void(const std::string&)>& say);

 private:
  int batch_;
  std::optional<std::chrono::year_month_day> done_on_;
  int failures_ = 0;  // in a row
  SteadyTime next_try_{};
};

// The upgrade road from the build before the identities were recorded
// (3e074e6 and older): it knew a request sent again by the key text in the
// bill's rows. The colon key it wrote for a handheld's running number into
// the bill lines and cancels (HandSetOrderTime): "dd:NN:NN" of the number's
// last four digits (day 14, 123 -> "14:01:23"); nullopt for a gateway's
// number, which that build never gave.
std::optional<std::string> PreviousBuildLineKey(
    const RequestIdentity& identity);
// The mark it wrote into a settlement's payments (Ticket_amount1): the
// handset's text, a blank and "dd:NN:NN" of the whole number zero-filled to
// four ("1 17:00:08", "1 17:12:3456"); nullopt for a gateway's number.
std::optional<std::string> PreviousBuildSettlementMark(
    const HandSetOfRequest& hand_set, const RequestIdentity& identity);
// The times of the rows a request of `identity` can have booked: from the day
// before its day to the end of the day after (the clocks of the gateway and
// the server may differ a little at midnight).
std::pair<platform::db::DateTime, platform::db::DateTime> BookingDays(
    const RequestIdentity& identity);
// How long before those days the bill of such a row was opened at most: the
// lookups read the bills of the desk opened since.
inline constexpr std::chrono::days kBillOpenDays{7};

// Whether rows the builds before the records wrote can still be what a
// request sent again names: each was booked before `records_since`, the day
// this build first started on the database (the start step's record;
// nullopt when there is none: always), and a re-send names a day within
// kIdentityWindowDays of its first sending. After that no lookup of them is
// made.
bool EarlierBuildRowsMatter(
    const std::optional<platform::db::DateTime>& records_since,
    platform::db::DateTime now);

// The rows the build before the records wrote its colon key into: an
// order's bill lines or a cancel's rows.
enum class PreviousBuildRows { kOrderLines, kCancels };
// The bill of the desk `table` whose rows of `rows` from `hand_set` carry the
// colon key of `identity`, booked on its days (BookingDays), on a bill opened
// up to kBillOpenDays before; nullopt when there is none or the identity has
// no colon key. Throws DbError.
std::optional<std::string> PreviousBuildBill(platform::db::Connection& conn,
                                             PreviousBuildRows rows,
                                             std::string_view table,
                                             std::string_view hand_set,
                                             const RequestIdentity& identity);

// The lines of `request` after line 1 as text, for ContentOf.
std::vector<std::string> LinesAfterHeader(const gate::GateRequest& request);

// The server's day of `now`.
std::chrono::year_month_day DayOf(platform::db::DateTime now);
// A day as the records name it (OrderDay): "yyyymmdd".
std::string DayText(std::chrono::year_month_day day);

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

  // The identity; nullopt when the request has none.
  const std::optional<RequestIdentity>& identity() const { return identity_; }
  // Whether a record was found under the identity.
  bool booked() const { return booked_.has_value(); }
  // Takes `booked` (found in the rows of a build that kept no record) as
  // booked under the identity with what this request asks; for a number
  // above 9999, whose last four digits that build's key holds, with no
  // content known (another request's).
  void TakeAsBooked(BookedRequest booked);

 private:
  platform::db::Connection& conn_;
  platform::db::DateTime now_;
  std::optional<RequestIdentity> identity_;
  std::string content_;
  std::string earlier_content_;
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

// The frame of every handler that books a request under its identity, in
// one transaction: the server's clock, the record under the identity and the
// handler's `reads` read together; a request booked before is answered as it
// was then and changes nothing (also one the build before the records booked,
// which `booked_before` finds in its rows, asked while they matter: nullopt
// when it finds none); one whose day is not known and that nothing was found
// booked under is refused (DayUnknownText);
// anything else is done by `book`, which checks the login and the right on
// `first`, books, and gives the bill it booked on and its answer (or throws
// platform::core::Refusal: nothing is booked); the record of the request goes
// with the commit. The answer: `header` and the answer's text. Throws what
// `book` throws, and DbError.
struct Booked {
  std::string bill_id;
  std::string answer;  // UTF-8, one line
};
struct IdentifiedCommand {
  platform::db::Connection& conn;
  const gate::GateRequest& request;
  const HandSetOfRequest& hand_set;
  std::string_view key_text;          // the request's key field
  std::string_view command;           // the gate code the record names
  platform::db::DateTime last_clock;  // the server's clock as last read
  std::vector<platform::db::BatchStatement> reads;
  // EarlierBuildRowsMatter's: whether `booked_before` is asked.
  std::optional<platform::db::DateTime> records_since = std::nullopt;
};
GateLines BookIdentified(
    const IdentifiedCommand& command, const platform::text::GbkText& header,
    const std::function<std::optional<BookedRequest>(const RequestIdentity&)>&
        booked_before,
    const std::function<Booked(const IdentifiedReads& first)>& book);

}  // namespace backend
