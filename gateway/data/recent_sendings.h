// RecentSendings: what a handheld sent lately, kept in its registry row so
// that a request sent again goes with the key of its first sending, also
// after midnight. Each sending is a key (the running number as decimal text,
// or the fingerprint of a request the handheld numbers not), the day it was
// first sent (yyyymmdd), its number (the running number, or the one the
// gateway gave) and the handheld's request number `seq` of that sending when
// kept. Text form: "key@yyyymmdd," for a running number,
// "key@yyyymmdd=number#seq," for a given one ("#seq" only when kept), a run
// of running numbers of one day "first-last@yyyymmdd,"; digits, letters and
// those marks only. In memory the sendings are indexed by key and by running
// number, so that a look-up or a sending added costs the same however many
// are kept; only Text and HighestSince read them all. A value; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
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
  RecentSendings() = default;
  // The sendings of `text`; entries that do not read are left out.
  explicit RecentSendings(std::string_view text);
  RecentSendings(const RecentSendings& other);
  RecentSendings& operator=(const RecentSendings& other);
  RecentSendings(RecentSendings&&) noexcept;
  RecentSendings& operator=(RecentSendings&&) noexcept;
  ~RecentSendings();

  // The sending of `key` first sent on `since` (yyyymmdd) or later; nullopt
  // when there is none (a run is found by FindNumber only).
  std::optional<Sending> Find(std::string_view key,
                              std::string_view since) const;
  // Records `sending` as the latest, in place of an earlier sending of its
  // key; sendings before `since` are dropped and only the latest `limit`
  // kept.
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
  // The sendings kept, oldest first.
  std::vector<Sending> All() const;
  std::size_t size() const;
  // Whether none is kept (without counting them).
  bool empty() const;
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

  // Undo of what the calls between a Checkpoint and a RollBack changed (a
  // request refused before it went); Commit ends the recording. One
  // checkpoint at a time.
  void Checkpoint();
  void RollBack();
  void Commit();

  // The text form of one sending (Text() is these one after another).
  static std::string EntryText(const Sending& sending);

  std::string Text() const;

 private:
  using Id = std::uint64_t;
  struct Entry {
    Sending sending;
    std::uint32_t epoch = 0;  // Retire's count when it was added
    bool retired = false;     // read retired ("r" before its key)
  };
  // What a call changed, undone in reverse order.
  struct Change {
    enum class Kind { kAdded, kErased, kExtended } kind;
    Id id = 0;
    Entry before;  // kErased: the entry; kExtended: its former value
  };

  bool Dead(const Entry& entry) const;
  bool Retired(const Entry& entry) const {
    return entry.retired || entry.epoch < epoch_;
  }
  static bool IsRun(const Sending& sending) { return sending.last > 0; }
  void Index(Id id);
  void Unindex(Id id);
  Id Insert(Entry entry);
  void Erase(Id id);
  void Extend(Id id, std::int64_t last);
  // Drops from the oldest end what `since` and DropRetiredBefore leave out,
  // and the oldest beyond `limit`.
  void DropOld(std::size_t limit);
  void Note(Change change);
  void Rebuild();

  std::map<Id, Entry> entries_;  // oldest first
  // The sendings that are not runs and not retired, by key (views of their
  // keys).
  std::unordered_map<std::string_view, Id> by_key_;
  // The runs, by their first number; the longest run's span.
  std::multimap<std::int64_t, Id> runs_;
  std::int64_t longest_run_ = 0;
  Id next_id_ = 1;
  std::uint32_t epoch_ = 1;
  std::string drop_before_;  // the latest `since` given: older ones are gone
  std::string retired_drop_before_;
  // The request numbers of the sendings not retired, with their ids.
  std::set<std::pair<std::int64_t, Id>> seqs_;
  // While a checkpoint is open: what to undo, and the values it began with.
  bool recording_ = false;
  std::vector<Change> changes_;
  std::uint32_t checkpoint_epoch_ = 0;
  std::string checkpoint_drop_before_, checkpoint_retired_drop_before_;
  std::int64_t checkpoint_longest_run_ = 0;
};

}  // namespace gateway::data
