/*
 * Decides whether a handheld request was already booked, so that a re-sent request gets its stored
 * answer rather than being run twice. A request key becomes an identity of handset, day and
 * number, the request's content is digested, and H_C_HandSetRequest is searched under that
 * identity. Matching content replays the stored answer; other content is refused. BookIdentified
 * fixes the order inside one transaction: a batched read of server clock, booking lookup and
 * handler reads, an optional caller-given search in other rows, then the booking, with its record
 * sent at the commit. Old rows are pruned a batch at a time, once a day, with back-off after
 * failures.
 */
#include "backend/gate/request_identity.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <optional>
#include <span>

#include "gate/request_key.h"
#include "platform/crypto/digest.h"
#include "platform/db/transaction.h"
#include "platform/text/ascii_case.h"
#include "platform/text/cp936.h"
#include "platform/text/number_text.h"

namespace backend {
namespace {

using namespace std::chrono;

// The latest date of day-of-month `day` not after `latest`.
year_month_day LatestDateOfDay(int day, year_month_day latest) {
  // Starts at latest's month and steps back one month at a time, taking the first month that has
  // that day with the date not after latest. Day 31 with latest in a 30-day month, or any day
  // above latest's day of month, moves to an earlier month.
  year_month month = latest.year() / latest.month();
  for (int back = 0; back < 13; ++back, month -= months(1)) {
    const year_month_day date =
        month / std::chrono::day(static_cast<unsigned>(day));
    if (date.ok() && sys_days(date) <= sys_days(latest)) return date;
  }
  return latest;  // not reached: every day of the month is in some month
}

// A command as the refusal names it.
std::string CommandName(std::string_view code) {
  struct Name {
    std::string_view code;
    std::string_view name;
  };
  constexpr Name kNames[] = {
      {"DC", "点菜"},       {"DCJZ", "结账下单"}, {"TC", "退单"},
      {"ZS", "赠送"},       {"ZFJZ", "结账"},     {"KT", "开台"},
      {"XGTT", "修改台头"}, {"HT", "换台"},       {"BT", "并台"},
      {"CPCC", "催菜"},     {"ZZCC", "整桌催菜"},
  };
  for (const Name& name : kNames) {
    if (name.code == code) return std::string(name.name);
  }
  // A code without an entry is named by itself.
  return std::string(code);
}

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t begin = 0;
  // The `<=` keeps a last empty piece: "a\n" gives "a" and "", and an empty text gives one empty
  // line. This lets SplitLines undo the '\n' join in RecordStatement for a non-empty answer.
  while (begin <= text.size()) {
    const std::size_t end = text.find('\n', begin);
    lines.push_back(text.substr(begin, end - begin));
    if (end == std::string::npos) break;
    begin = end + 1;
  }
  return lines;
}

}  // namespace

std::optional<RequestIdentity> IdentityOf(const HandSetOfRequest& hand_set,
                                          std::string_view key_text,
                                          year_month_day today) {
  const std::optional<gate::RequestKey> key = gate::ParseRequestKey(key_text);
  // A key that does not parse, or a handset whose text is not a number, gives no identity and so
  // no re-send check.
  if (!key || !platform::text::StrToIntOptional(hand_set.text)) {
    return std::nullopt;
  }
  RequestIdentity identity;
  identity.hand_set = hand_set.number;
  // Day 0 in the key leaves the day unknown, and only a lower bound kIdentityWindowDays before
  // today is kept in `since`.
  if (key->day == 0) {
    identity.since = DayText(sys_days(today) - days(kIdentityWindowDays));
  } else {
    // The key holds only a day of month, which is resolved to the latest such date no later than
    // kKeyDayAheadDays after today.
    identity.day = DayText(LatestDateOfDay(
        key->day, sys_days(today) + days(gate::kKeyDayAheadDays)));
  }
  // Gateway numbers carry a "G" prefix, so they never equal a handheld's number of the same value.
  identity.number = (key->by_gateway ? "G" : "") + std::to_string(key->number);
  return identity;
}

std::string ContentOf(const std::vector<std::string>& lines) {
  std::string text;
  // Each line is followed by '\n', the last one included, before the SHA-1 hex digest is taken.
  for (const std::string& line : lines) text += line + "\n";
  return platform::crypto::Sha1Hex(text);
}

namespace {

// The re-send rule: a request is the same when the handset and the
// identity's key are, and the fields its lines carry that the handheld sent
// (GateField::sent of the gate layout) hold the same; numbers count by value
// ("2" and "2.00" are one). Here only which kinds its lines are.
struct SentRule {
  std::string_view code;
  std::span<const gate::LineKind> lines;  // lines 2, 3 ...
  bool last_repeats;                      // the last kind for every later line
  bool lines_in_any_order;                // the lines after line 2 (payments)
};

using K = gate::LineKind;
// These are the per-command line kinds: DC is a head line then dishes, KT a head, an extra and a
// text line.
constexpr K kDc[] = {K::kHead, K::kDish};
constexpr K kDishes[] = {K::kDish};
constexpr K kKt[] = {K::kHead, K::kExtra, K::kText};
constexpr K kHeadText[] = {K::kHead, K::kText};
constexpr K kHead[] = {K::kHead};
constexpr K kZfjz[] = {K::kHead, K::kPayment};

// Commands without an entry here are digested from their raw lines; codes are matched without
// regard to ASCII case.
constexpr SentRule kSameRequestLines[] = {
    {"DC", kDc, true, false},          {"TC", kDishes, true, false},
    {"ZS", kDishes, true, false},      {"KT", kKt, false, false},
    {"XGTT", kHeadText, false, false}, {"CPCC", kHeadText, false, false},
    {"ZZCC", kHeadText, false, false}, {"HT", kHead, false, false},
    {"BT", kHead, false, false},       {"ZFJZ", kZfjz, true, true},
};

const SentRule* SentRuleOf(std::string_view code) {
  for (const SentRule& rule : kSameRequestLines) {
    if (platform::text::EqualsIgnoringAsciiCase(rule.code, code)) return &rule;
  }
  return nullptr;
}

// The sent fields of one line: "name=value" each, 0x1F after each, in column
// order (the records of the builds before the marks hold this text's digest).
std::string SentFieldsOf(const gate::GateLineReader& line) {
  std::string text;
  for (const gate::GateField& field : line.layout().fields) {
    if (!field.sent) continue;
    // The field's raw GBK bytes are the value, unless a number field parses as money.
    std::string value = line.ReadGbk(field.name).bytes();
    if (field.type == gate::FieldType::kNumber) {
      if (const auto number = line.ReadMoney(field.name)) {
        // Money is written as its count of units, so "2" and "2.00" give one text; a number that
        // does not parse keeps its bytes.
        value = std::to_string(number->units());
      }
    }
    // Only sent fields count, so a field the handheld does not send cannot make a re-send look
    // different.
    text += std::string(field.name) + "=" + value + "\x1F";
  }
  return text;
}

}  // namespace

std::string ContentOf(const gate::GateRequest& request) {
  const SentRule* rule = SentRuleOf(request.code());
  if (rule == nullptr) return ContentOf(LinesAfterHeader(request));
  std::vector<std::string> lines;
  for (std::size_t number = 2; number <= request.lines().size(); ++number) {
    std::size_t at = number - 2;
    if (at >= rule->lines.size()) {
      if (!rule->last_repeats) break;
      at = rule->lines.size() - 1;
    }
    lines.push_back(SentFieldsOf(request.Read(number, rule->lines[at])));
  }
  if (rule->lines_in_any_order && lines.size() > 1) {
    std::sort(lines.begin() + 1, lines.end());
  }
  // The upper-cased code leads the text, so two commands with equal lines still digest
  // differently.
  std::string text = platform::text::ToUpperAscii(request.code()) + "\n";
  for (const std::string& line : lines) text += line + "\n";
  return platform::crypto::Sha1Hex(text);
}

std::string EarlierContentOf(const gate::GateRequest& request) {
  // The raw-line digest, with ZFJZ's payment lines sorted the same way, is a second content a
  // booked row may hold; AnswerOfBooked accepts either.
  std::vector<std::string> lines = LinesAfterHeader(request);
  if (platform::text::EqualsIgnoringAsciiCase(request.code(), "ZFJZ") &&
      lines.size() > 1) {
    std::sort(lines.begin() + 1, lines.end());
  }
  return ContentOf(lines);
}

namespace {

platform::db::BatchStatement FindStatement(const RequestIdentity& identity) {
  // An unknown day searches every day since `since`, newest first, so BookedIn takes the latest
  // booking under the number.
  if (!identity.DayKnown()) {
    return {
        "SELECT OrderDay, Command, Content, Bill_ID, Answer, Settling FROM "
        "H_C_HandSetRequest WHERE HandSetID = ? AND OrderNumber = ? AND "
        "OrderDay >= ? ORDER BY OrderDay DESC",
        {identity.hand_set, identity.number, identity.since}};
  }
  return {
      "SELECT OrderDay, Command, Content, Bill_ID, Answer, Settling FROM "
      "H_C_HandSetRequest WHERE HandSetID = ? AND OrderDay = ? AND "
      "OrderNumber = ?",
      {identity.hand_set, identity.day, identity.number}};
}

std::optional<BookedRequest> BookedIn(const platform::db::Rows& rows) {
  if (rows.empty()) return std::nullopt;
  const platform::db::Row& row = rows.front();
  // Only the first row counts, and its stored answer is split back into lines.
  BookedRequest booked{row.AsText("Command"), row.AsText("Content"),
                       row.AsText("Bill_ID"), SplitLines(row.AsText("Answer")),
                       row.AsText("OrderDay")};
  // The builds before the state had its column wrote a settlement's record
  // before the library with no answer.
  booked.settling =
      row.AsBool("Settling") ||
      (platform::text::EqualsIgnoringAsciiCase(booked.command, "ZFJZ") &&
       row.AsText("Answer").empty());
  return booked;
}

platform::db::BatchStatement RecordStatement(const RequestIdentity& identity,
                                             const BookedRequest& booked,
                                             platform::db::DateTime now) {
  std::string answer;
  // Answer lines are joined with '\n', the form SplitLines reads back.
  for (std::size_t i = 0; i < booked.answer.size(); ++i) {
    if (i > 0) answer += "\n";
    answer += booked.answer[i];
  }
  return {
      "INSERT INTO H_C_HandSetRequest (HandSetID, OrderDay, OrderNumber, "
      "Command, Content, Bill_ID, Answer, BookTime, Settling) VALUES (?, ?, "
      "?, ?, ?, ?, ?, ?, ?)",
      {identity.hand_set, identity.day, identity.number, booked.command,
       booked.content, booked.bill_id, answer, now, booked.settling}};
}

bool SameIdentity(const RequestIdentity& a, const RequestIdentity& b) {
  // All four fields count, `since` included, so a day-unknown identity matches only one with the
  // same window start.
  return a.hand_set == b.hand_set && a.day == b.day && a.number == b.number &&
         a.since == b.since;
}

}  // namespace

std::optional<BookedRequest> FindBookedRequest(
    platform::db::Connection& conn, const RequestIdentity& identity) {
  const platform::db::BatchStatement find = FindStatement(identity);
  return BookedIn(conn.Query(find.sql, find.params));
}

void RecordBookedRequest(platform::db::Connection& conn,
                         const RequestIdentity& identity,
                         const BookedRequest& booked,
                         platform::db::DateTime now) {
  const platform::db::BatchStatement record =
      RecordStatement(identity, booked, now);
  conn.Execute(record.sql, record.params);
}

GateLines AnswerOfBooked(const platform::text::GbkText& header,
                         const RequestIdentity& identity,
                         const BookedRequest& booked, std::string_view content,
                         std::string_view earlier_content) {
  GateLines lines = {header};
  // If either digest matches, the stored lines are replayed, converted to GBK, under the new
  // header; an empty earlier digest never matches.
  if (booked.content == content ||
      (!earlier_content.empty() && booked.content == earlier_content)) {
    for (const std::string& line : booked.answer) {
      lines.push_back(platform::text::ToGbk(line));
    }
    return lines;
  }
  // Otherwise the number was used by a different request. Characters 5-6 and 7-8 of the YYYYMMDD
  // day give month and day as numbers, so "07" prints as 7.
  const int month =
      platform::text::StrToIntDefault(identity.day.substr(4, 2), 0);
  const int day = platform::text::StrToIntDefault(identity.day.substr(6, 2), 0);
  lines.push_back(platform::text::ToGbk(
      "单号 " + identity.number + " 已用于 " + std::to_string(month) + "月" +
      std::to_string(day) + "日的" + CommandName(booked.command) + "(账单 " +
      booked.bill_id + "),与本次请求内容不同,未执行."));
  return lines;
}

namespace {

// The statement of RecordedNumbers, of one handset (`hand_set`) or of all.
std::map<int, gate::UsedNumbers> RecordedNumbersOf(
    platform::db::Connection& conn, std::optional<int> hand_set,
    platform::db::DateTime now) {
  const sys_days today = sys_days(DayOf(now));
  // The first parameter limits only the gateway maximum to rows since yesterday; the second limits
  // all rows to the identity window. Their order follows the order of '?' in the statement.
  platform::db::Params params = {
      DayText(year_month_day(today - days(1))),
      DayText(year_month_day(today - days(kIdentityWindowDays)))};
  // The optional handset parameter comes last, matching the trailing "AND HandSetID = ?". In the
  // statement, gateway numbers lose their 'G' before the BIGINT cast, and other numbers are cast
  // as they are.
  if (hand_set) params.Add(*hand_set);
  // One handset's: OrderDay is the key's second column, one range of the
  // key's index.
  const platform::db::Rows rows = conn.Query(
      std::string(
          "SELECT HandSetID, MAX(CASE WHEN OrderNumber LIKE 'G%' THEN NULL "
          "ELSE CAST(OrderNumber AS BIGINT) END) AS Highest, MAX(CASE WHEN "
          "OrderNumber LIKE 'G%' AND OrderDay >= ? THEN "
          "CAST(REPLACE(OrderNumber, 'G', '') AS BIGINT) END) AS HighestGate "
          "FROM H_C_HandSetRequest WHERE OrderDay >= ?") +
          (hand_set ? " AND HandSetID = ?" : "") + " GROUP BY HandSetID",
      params);
  std::map<int, gate::UsedNumbers> used;
  for (const platform::db::Row& row : rows) {
    // Handsets with no rows in the window are absent from the map.
    used[static_cast<int>(row.AsInt("HandSetID"))] = {row.AsInt("Highest"),
                                                      row.AsInt("HighestGate")};
  }
  return used;
}

}  // namespace

gate::UsedNumbers RecordedNumbers(platform::db::Connection& conn, int hand_set,
                                  platform::db::DateTime now) {
  const std::map<int, gate::UsedNumbers> used =
      RecordedNumbersOf(conn, hand_set, now);
  // A handset with no rows gives a default UsedNumbers.
  return used.empty() ? gate::UsedNumbers{} : used.begin()->second;
}

std::map<int, gate::UsedNumbers> RecordedNumbersOfHandSets(
    platform::db::Connection& conn, platform::db::DateTime now) {
  return RecordedNumbersOf(conn, std::nullopt, now);
}

std::string DayUnknownText(const RequestIdentity& identity) {
  return "单号 " + identity.number +
         " 已发送过,无法确认是否已记入账单,请查看账单后再操作.";
}

std::vector<RequestIdentity> DaysToLookAt(const RequestIdentity& identity,
                                          platform::db::DateTime now) {
  if (identity.DayKnown()) return {identity};
  std::vector<RequestIdentity> days_back;
  // Candidates run from kKeyDayAheadDays after today back to `since`, newest first, each with its
  // day set and `since` cleared; the YYYYMMDD text compares like the date it spells. With `since`
  // set from the same today, that is kKeyDayAheadDays + kIdentityWindowDays + 1 days.
  const sys_days tomorrow = sys_days(DayOf(now)) + days(gate::kKeyDayAheadDays);
  for (sys_days day = tomorrow; DayText(year_month_day(day)) >= identity.since;
       day -= days(1)) {
    RequestIdentity candidate = identity;
    candidate.day = DayText(year_month_day(day));
    candidate.since.clear();
    days_back.push_back(std::move(candidate));
  }
  return days_back;
}

std::vector<std::string> LinesAfterHeader(const gate::GateRequest& request) {
  std::vector<std::string> lines;
  for (std::size_t i = 1; i < request.lines().size(); ++i) {
    lines.push_back(request.lines()[i].bytes());
  }
  return lines;
}

year_month_day DayOf(platform::db::DateTime now) {
  return year_month_day(floor<days>(now));
}

std::string DayText(year_month_day day) {
  // The text is zero-padded YYYYMMDD, so day texts order as strings the way dates do.
  char text[16];
  std::snprintf(text, sizeof text, "%04d%02u%02u", static_cast<int>(day.year()),
                static_cast<unsigned>(day.month()),
                static_cast<unsigned>(day.day()));
  return text;
}

bool PruneBookedRequests(platform::db::Connection& conn,
                         platform::db::DateTime now, int batch) {
  // Rows booked before midnight kIdentityWindowDays days ago count as old.
  const platform::db::DateTime before(floor<days>(now) -
                                      days(kIdentityWindowDays));
  // The oldest `batch` of them (BookTime is indexed): all go when they are
  // fewer, else those up to the last one's time.
  const platform::db::Rows oldest = conn.Query(
      conn.dialect().FirstRows("SELECT BookTime FROM H_C_HandSetRequest WHERE "
                               "BookTime < ? ORDER BY BookTime",
                               batch),
      {before});
  // With fewer than `batch` old rows, all of them are deleted and true reports the prune done;
  // with none, nothing is sent.
  if (oldest.size() < static_cast<std::size_t>(batch)) {
    if (!oldest.empty()) {
      conn.Execute("DELETE FROM H_C_HandSetRequest WHERE BookTime < ?",
                   {before});
    }
    return true;
  }
  // A full batch deletes rows up to the last one's BookTime, equal times included, so one batch
  // can remove more than `batch` rows; false says more may remain.
  conn.Execute("DELETE FROM H_C_HandSetRequest WHERE BookTime <= ?",
               {oldest.back().AsDateTime("BookTime")});
  return false;
}

bool RecordPruner::Due(platform::db::DateTime now) const {
  // The prune stays due until one has finished on now's day, and a new day makes it due again.
  return !done_on_ || *done_on_ != DayOf(now);
}

bool RecordPruner::PruneBatch(platform::db::Connection& conn,
                              platform::db::DateTime now) {
  if (!Due(now)) return false;
  // Returns true while more batches remain; done_on_ is set only when a prune finishes, so an
  // unfinished day stays due.
  if (!PruneBookedRequests(conn, now, batch_)) return true;
  done_on_ = DayOf(now);
  return false;
}

bool RecordPruner::Turn(const std::function<platform::db::Connection()>& open,
                        platform::db::DateTime now, SteadyTime at,
                        const std::function<void(const std::string&)>& say) {
  // Nothing happens when today's prune is done or the back-off after a failure has not yet run
  // out.
  if (!Due(now) || at < next_try_) return false;
  try {
    platform::db::Connection conn = open();
    const bool more = PruneBatch(conn, now);
    // Any success ends the back-off count.
    failures_ = 0;
    return more;
  } catch (const std::exception& error) {
    seconds pause = kFirstPause;
    // The pause doubles per earlier failure, up to kLongestPause: with failures_ at 2 it is
    // kFirstPause times four unless capped.
    for (int n = 0; n < failures_ && pause < kLongestPause; ++n) pause *= 2;
    next_try_ = at + std::min(pause, kLongestPause);
    // Only the first failure of a run is reported through `say`; later ones stay silent until a
    // success resets the count.
    if (failures_++ == 0) say(error.what());
    return false;
  }
}

namespace {

// "dd:" and the number zero-filled to four with ':' before its last two
// digits: day 14, 123 -> "14:01:23", 123456 -> "14:12:3456".
std::string ColonKey(const RequestIdentity& identity, std::string number) {
  if (number.size() < 4) number.insert(0, 4 - number.size(), '0');
  number.insert(number.size() - 2, ":");
  return identity.day.substr(6, 2) + ":" + number;
}

bool ByGateway(const RequestIdentity& identity) {
  // An empty number is treated like a gateway's: neither gets a colon key or a mark.
  return identity.number.empty() || identity.number.front() == 'G';
}

}  // namespace

std::optional<std::string> PreviousBuildLineKey(
    const RequestIdentity& identity) {
  if (ByGateway(identity)) return std::nullopt;
  const std::string& number = identity.number;
  // More than four digits keep only the last four, so 12341 gives "dd:23:41".
  return ColonKey(
      identity, number.size() > 4 ? number.substr(number.size() - 4) : number);
}

std::optional<std::string> PreviousBuildSettlementMark(
    const HandSetOfRequest& hand_set, const RequestIdentity& identity) {
  if (ByGateway(identity)) return std::nullopt;
  // The whole number: "dd:" the first digits ":" the last two ... as that
  // build wrote it, ':' after the day and after the first two digits.
  std::string number = identity.number;
  // The number is padded to four, then ':' goes after its first two digits, behind the handset
  // text and a blank. So 123 gives "dd:01:23" and 12345 gives "dd:12:345".
  if (number.size() < 4) number.insert(0, 4 - number.size(), '0');
  return hand_set.text + " " + identity.day.substr(6, 2) + ":" +
         number.substr(0, 2) + ":" + number.substr(2);
}

std::pair<platform::db::DateTime, platform::db::DateTime> BookingDays(
    const RequestIdentity& identity) {
  const int year =
      platform::text::StrToIntDefault(identity.day.substr(0, 4), 0);
  const unsigned month = static_cast<unsigned>(
      platform::text::StrToIntDefault(identity.day.substr(4, 2), 1));
  const unsigned day = static_cast<unsigned>(
      platform::text::StrToIntDefault(identity.day.substr(6, 2), 1));
  // The range runs from the day before the identity's day to three days later, exclusive: the day
  // before, the day itself and the day after.
  const local_days first =
      local_days(std::chrono::year(year) / month / day) - days(1);
  return {platform::db::DateTime(first),
          platform::db::DateTime(first + days(3))};
}

bool EarlierBuildRowsMatter(
    const std::optional<platform::db::DateTime>& records_since,
    platform::db::DateTime now) {
  // True when no records_since is known; otherwise only while now's day is within
  // kIdentityWindowDays of the records_since day.
  return !records_since || floor<days>(now) <= floor<days>(*records_since) +
                                                   days(kIdentityWindowDays);
}

std::optional<std::string> PreviousBuildBill(platform::db::Connection& conn,
                                             PreviousBuildRows rows,
                                             std::string_view table,
                                             std::string_view hand_set,
                                             const RequestIdentity& identity) {
  const std::optional<std::string> key = PreviousBuildLineKey(identity);
  // Gateway numbers have no key in those rows, so nothing is found.
  if (!key) return std::nullopt;
  const auto [from, to] = BookingDays(identity);
  // The rows by the key's index first (few carry a key), then their bills.
  const char* const sql =
      rows == PreviousBuildRows::kOrderLines
          ? "SELECT DISTINCT Bill_ID FROM H_C_BillDetail WHERE "
            "HandSetOrderTime = ? AND HandSetID = ? AND Dish_OrderTime >= ? "
            "AND Dish_OrderTime < ? ORDER BY Bill_ID"
          : "SELECT DISTINCT Bill_ID FROM H_C_CancelDishDetail WHERE "
            "HandSetOrderTime = ? AND HandSetID = ? AND CancelDishTime >= ? "
            "AND CancelDishTime < ? ORDER BY Bill_ID";
  // Takes the bills of rows with the key in the three booking days, by Bill_ID; the first bill on
  // `table` opened no earlier than kBillOpenDays before the range wins.
  for (const platform::db::Row& row :
       conn.Query(sql, {*key, std::string(hand_set), from, to})) {
    const std::string bill_id = row.AsText("Bill_ID");
    if (conn.QueryFirst("SELECT Bill_ID FROM H_C_BillInfo WHERE Bill_ID = ? "
                        "AND Table_ID = ? AND MakeBillTime >= ?",
                        {bill_id, std::string(table), from - kBillOpenDays})) {
      return bill_id;
    }
  }
  return std::nullopt;
}

IdentifiedRequest::IdentifiedRequest(platform::db::Connection& conn,
                                     const gate::GateRequest& request,
                                     const HandSetOfRequest& hand_set,
                                     std::string_view key_text,
                                     platform::db::DateTime now,
                                     const Prefetched* prefetched)
    : conn_(conn),
      now_(now),
      identity_(IdentityOf(hand_set, key_text, DayOf(now))) {
  // With no identity, no content is digested and nothing is booked, so AnswerIfBooked and Record
  // do nothing.
  if (!identity_) return;
  content_ = ContentOf(request);
  earlier_content_ = EarlierContentOf(request);
  // Read beside the handler's other reads, for the identity the request had
  // on the day guessed; another day (midnight came between) reads anew.
  if (prefetched != nullptr && prefetched->rows != nullptr) {
    // SameIdentity compares `since` too, so a day-unknown identity computed on another day also
    // reads anew.
    const std::optional<RequestIdentity> guessed =
        IdentityOf(hand_set, key_text, DayOf(prefetched->day_of));
    if (guessed && SameIdentity(*guessed, *identity_)) {
      booked_ = BookedIn(*prefetched->rows);
    } else {
      booked_ = FindBookedRequest(conn_, *identity_);
    }
  } else {
    booked_ = FindBookedRequest(conn_, *identity_);
  }
  // A number whose day was not known is the request booked latest under it.
  if (booked_ && !identity_->DayKnown()) identity_->day = booked_->day;
}

std::optional<platform::db::BatchStatement> IdentifiedRequest::Lookup(
    const HandSetOfRequest& hand_set, std::string_view key_text,
    platform::db::DateTime day_of) {
  // The identity is built from the caller's clock guess, because the server clock is read in the
  // same batch.
  const std::optional<RequestIdentity> identity =
      IdentityOf(hand_set, key_text, DayOf(day_of));
  if (!identity) return std::nullopt;
  return FindStatement(*identity);
}

std::optional<GateLines> IdentifiedRequest::AnswerIfBooked(
    const platform::text::GbkText& header) const {
  if (!booked_) return std::nullopt;
  return AnswerOfBooked(header, *identity_, *booked_, content_,
                        earlier_content_);
}

void IdentifiedRequest::TakeAsBooked(BookedRequest booked) {
  // That build's colon key holds the number's last four digits: above 9999
  // the rows may be another request's (2341 for 12341), whose content is not
  // known, so such a request is refused as another request's number.
  if (!identity_ || identity_->number.size() <= 4) booked.content = content_;
  // Rows found on a day from DaysToLookAt fix an unknown day to that day.
  if (identity_ && !identity_->DayKnown()) identity_->day = booked.day;
  booked_ = std::move(booked);
}

void IdentifiedRequest::Record(std::string_view command,
                               const std::string& bill_id,
                               std::vector<std::string> answer) const {
  if (!identity_) return;
  // Sent with the commit: a request booked meanwhile under the identity
  // fails the commit, and nothing is booked twice.
  const platform::db::BatchStatement record = RecordStatement(
      *identity_, {std::string(command), content_, bill_id, std::move(answer)},
      now_);
  conn_.ExecuteLater(record.sql, record.params);
}

IdentifiedReads ReadIdentified(
    platform::db::Connection& conn, const gate::GateRequest& request,
    const HandSetOfRequest& hand_set, std::string_view key_text,
    platform::db::DateTime last_clock,
    const std::vector<platform::db::BatchStatement>& reads) {
  const std::optional<platform::db::BatchStatement> lookup =
      IdentifiedRequest::Lookup(hand_set, key_text, last_clock);
  // The server clock query is always result 0 and the booking lookup, when there is one, result 1;
  // the handler's reads follow.
  std::vector<platform::db::BatchStatement> all = {
      {conn.dialect().ServerClockQuery(), {}}};
  if (lookup) all.push_back(*lookup);
  const std::size_t first = all.size();
  all.insert(all.end(), reads.begin(), reads.end());
  std::vector<platform::db::BatchResult> read = conn.RunTogether(all);
  const platform::db::DateTime now =
      platform::db::Connection::ServerClockIn(read.front().rows);
  // read[1] holds the lookup's rows only when a lookup was batched.
  const IdentifiedRequest::Prefetched booked_then{
      last_clock, lookup ? &read[1].rows : nullptr};
  IdentifiedRequest identified(conn, request, hand_set, key_text, now,
                               &booked_then);
  // The clock and lookup results are dropped, so the returned reads index from 0 as the caller
  // listed them; with a lookup, `first` is 2.
  read.erase(read.begin(), read.begin() + static_cast<std::ptrdiff_t>(first));
  return {now, std::move(read), std::move(identified)};
}

GateLines BookIdentified(
    const IdentifiedCommand& command, const platform::text::GbkText& header,
    const std::function<std::optional<BookedRequest>(const RequestIdentity&)>&
        booked_before,
    const std::function<Booked(const IdentifiedReads& first)>& book) {
  // The reads, the optional search of other rows and the booking all run in one transaction, and
  // only a fresh booking commits.
  platform::db::Transaction tx(command.conn);
  IdentifiedReads first =
      ReadIdentified(command.conn, command.request, command.hand_set,
                     command.key_text, command.last_clock, command.reads);
  IdentifiedRequest& identified = first.identified;
  // Other rows are searched only for an identified request that was not found, when the caller
  // gives booked_before and EarlierBuildRowsMatter holds. Days are tried newest first, and the
  // first hit is taken.
  if (!identified.booked() && identified.identity() && booked_before &&
      EarlierBuildRowsMatter(command.records_since, first.now)) {
    for (const RequestIdentity& day :
         DaysToLookAt(*identified.identity(), first.now)) {
      if (std::optional<BookedRequest> before = booked_before(day)) {
        before->day = day.day;
        identified.TakeAsBooked(std::move(*before));
        break;
      }
    }
  }
  // A booked request returns its replay or refusal without calling `book` or committing.
  if (auto answer = identified.AnswerIfBooked(header)) return *answer;
  // Sent before on a day not known, and nothing found under the number: it
  // is not done again.
  if (identified.identity() && !identified.identity()->DayKnown()) {
    return {header,
            platform::text::ToGbk(DayUnknownText(*identified.identity()))};
  }
  // The handler books once, and its one answer line is stored for later replays and returned under
  // the header.
  const Booked booked = book(first);
  identified.Record(command.command, booked.bill_id, {booked.answer});
  tx.Commit();
  return {header, platform::text::ToGbk(booked.answer)};
}

}  // namespace backend
