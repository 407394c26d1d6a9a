#include "backend/gate/request_identity.h"

#include <cstdio>
#include <optional>

#include "gate/request_key.h"
#include "platform/crypto/digest.h"
#include "platform/text/cp936.h"
#include "platform/text/number_text.h"

namespace backend {
namespace {

using namespace std::chrono;

std::string DayText(year_month_day day) {
  char text[16];
  std::snprintf(text, sizeof text, "%04d%02u%02u", static_cast<int>(day.year()),
                static_cast<unsigned>(day.month()),
                static_cast<unsigned>(day.day()));
  return text;
}

// The latest date of day-of-month `day` not after `latest`.
year_month_day LatestDateOfDay(int day, year_month_day latest) {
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
  return std::string(code);
}

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t begin = 0;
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
  if (!key || !platform::text::StrToIntOptional(hand_set.text)) {
    return std::nullopt;
  }
  RequestIdentity identity;
  identity.hand_set = hand_set.number;
  identity.day = DayText(LatestDateOfDay(key->day, sys_days(today) + days(1)));
  identity.number = (key->by_gateway ? "G" : "") + std::to_string(key->number);
  return identity;
}

std::string ContentOf(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return platform::crypto::Sha1Hex(text);
}

namespace {

platform::db::BatchStatement FindStatement(const RequestIdentity& identity) {
  return {
      "SELECT Command, Content, Bill_ID, Answer FROM H_C_HandSetRequest "
      "WHERE HandSetID = ? AND OrderDay = ? AND OrderNumber = ?",
      {identity.hand_set, identity.day, identity.number}};
}

std::optional<BookedRequest> BookedIn(const platform::db::Rows& rows) {
  if (rows.empty()) return std::nullopt;
  const platform::db::Row& row = rows.front();
  return BookedRequest{row.AsText("Command"), row.AsText("Content"),
                       row.AsText("Bill_ID"), SplitLines(row.AsText("Answer"))};
}

platform::db::BatchStatement RecordStatement(const RequestIdentity& identity,
                                             const BookedRequest& booked,
                                             platform::db::DateTime now) {
  std::string answer;
  for (std::size_t i = 0; i < booked.answer.size(); ++i) {
    if (i > 0) answer += "\n";
    answer += booked.answer[i];
  }
  return {
      "INSERT INTO H_C_HandSetRequest (HandSetID, OrderDay, OrderNumber, "
      "Command, Content, Bill_ID, Answer, BookTime) VALUES (?, ?, ?, ?, ?, "
      "?, ?, ?)",
      {identity.hand_set, identity.day, identity.number, booked.command,
       booked.content, booked.bill_id, answer, now}};
}

bool SameIdentity(const RequestIdentity& a, const RequestIdentity& b) {
  return a.hand_set == b.hand_set && a.day == b.day && a.number == b.number;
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
                         const BookedRequest& booked,
                         std::string_view content) {
  GateLines lines = {header};
  if (booked.content == content) {
    for (const std::string& line : booked.answer) {
      lines.push_back(platform::text::ToGbk(line));
    }
    return lines;
  }
  const int month =
      platform::text::StrToIntDefault(identity.day.substr(4, 2), 0);
  const int day = platform::text::StrToIntDefault(identity.day.substr(6, 2), 0);
  lines.push_back(platform::text::ToGbk(
      "单号 " + identity.number + " 已用于 " + std::to_string(month) + "月" +
      std::to_string(day) + "日的" + CommandName(booked.command) + "(账单 " +
      booked.bill_id + "),与本次请求内容不同,未执行."));
  return lines;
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

IdentifiedRequest::IdentifiedRequest(platform::db::Connection& conn,
                                     const gate::GateRequest& request,
                                     const HandSetOfRequest& hand_set,
                                     std::string_view key_text,
                                     platform::db::DateTime now,
                                     const Prefetched* prefetched)
    : conn_(conn),
      now_(now),
      identity_(IdentityOf(hand_set, key_text, DayOf(now))) {
  if (!identity_) return;
  content_ = ContentOf(LinesAfterHeader(request));
  // Read beside the handler's other reads, for the identity the request had
  // on the day guessed; another day (midnight came between) reads anew.
  if (prefetched != nullptr && prefetched->rows != nullptr) {
    const std::optional<RequestIdentity> guessed =
        IdentityOf(hand_set, key_text, DayOf(prefetched->day_of));
    if (guessed && SameIdentity(*guessed, *identity_)) {
      booked_ = BookedIn(*prefetched->rows);
      return;
    }
  }
  booked_ = FindBookedRequest(conn_, *identity_);
}

std::optional<platform::db::BatchStatement> IdentifiedRequest::Lookup(
    const HandSetOfRequest& hand_set, std::string_view key_text,
    platform::db::DateTime day_of) {
  const std::optional<RequestIdentity> identity =
      IdentityOf(hand_set, key_text, DayOf(day_of));
  if (!identity) return std::nullopt;
  return FindStatement(*identity);
}

std::optional<GateLines> IdentifiedRequest::AnswerIfBooked(
    const platform::text::GbkText& header) const {
  if (!booked_) return std::nullopt;
  return AnswerOfBooked(header, *identity_, *booked_, content_);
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
  std::vector<platform::db::BatchStatement> all = {
      {conn.dialect().ServerClockQuery(), {}}};
  if (lookup) all.push_back(*lookup);
  const std::size_t first = all.size();
  all.insert(all.end(), reads.begin(), reads.end());
  std::vector<platform::db::BatchResult> read = conn.RunTogether(all);
  const platform::db::DateTime now =
      platform::db::Connection::ServerClockIn(read.front().rows);
  const IdentifiedRequest::Prefetched booked_then{
      last_clock, lookup ? &read[1].rows : nullptr};
  IdentifiedRequest identified(conn, request, hand_set, key_text, now,
                               &booked_then);
  read.erase(read.begin(), read.begin() + static_cast<std::ptrdiff_t>(first));
  return {now, std::move(read), std::move(identified)};
}

}  // namespace backend
