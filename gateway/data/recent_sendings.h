// RecentSendings: what a handheld sent lately, kept in its registry row so
// that a request sent again goes with the key of its first sending, also
// after midnight. Each sending is a key (the running number as decimal text,
// or the fingerprint of a request the handheld numbers not), the day it was
// first sent (yyyymmdd), its number (the running number, or the one the
// gateway gave) and the handheld's request number `seq` of that sending when
// kept. Text form: "key@yyyymmdd," for a running number,
// "key@yyyymmdd=number#seq," for a given one ("#seq" only when kept); digits,
// letters and those marks only. A value; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace gateway::data {

struct Sending {
  std::string key;
  std::string date;  // yyyymmdd
  std::int64_t number = 0;
  std::int64_t seq = -1;  // -1: not kept
  std::int64_t last = 0;  // of a run of running numbers: its last; else 0
};

class RecentSendings {
 public:
  // The sendings of `text`; entries that do not read are left out.
  explicit RecentSendings(std::string_view text);

  // The sending of `key` first sent on `since` (yyyymmdd) or later; nullopt
  // when there is none.
  std::optional<Sending> Find(std::string_view key,
                              std::string_view since) const;
  // Records `sending` as the latest; sendings before `since` are dropped and
  // only the latest `limit` kept.
  void Add(Sending sending, std::string_view since,
           std::size_t limit = static_cast<std::size_t>(-1));
  // The latest sending of running number `number` (a single one or a run
  // that holds it) first sent on `since` or later; nullopt when none.
  std::optional<Sending> FindNumber(std::int64_t number,
                                    std::string_view since) const;
  // Records running number `number` as first sent on `date`, at the end of
  // the latest run when it follows it on that day; sendings before `since`
  // are dropped. A later entry hides an earlier one of the same number.
  void AddNumber(std::int64_t number, const std::string& date,
                 std::string_view since);
  const std::vector<Sending>& All() const { return sendings_; }
  // The highest number first sent on `since` or later; 0 when none.
  std::int64_t HighestSince(std::string_view since) const;
  // The highest request number kept; -1 when none.
  std::int64_t HighestSeq() const;
  // Keeps every sending's number and day but no longer finds it by its key
  // or counts its request number: the handheld began counting anew, so the
  // same key now names another request.
  void Retire();
  // Drops the sendings Retire left that were first sent before `since`.
  void DropRetiredBefore(std::string_view since);

  // The text form of one sending (Text() is these one after another).
  static std::string EntryText(const Sending& sending);

  std::string Text() const;

 private:
  std::vector<Sending> sendings_;  // oldest first
};

}  // namespace gateway::data
