/*
 * Keeps a handheld's recent sendings as entries in insertion order, read from and written to a
 * comma-separated text. Indexes by key, by run start and by request number are kept in step with
 * the entries. Insert, Erase and Extend are the only steps that change entries_; each calls Index
 * or Unindex and Note, so a Checkpoint records changes that RollBack replays in reverse. Dropping
 * is lazy: Dead hides entries past the thresholds on every read, while DropOld removes them only
 * from the oldest end. Retire bumps an epoch that marks every older entry retired without touching
 * it.
 */
#include "gateway/data/recent_sendings.h"

#include <algorithm>
#include <iterator>
#include <utility>

#include "platform/text/number_text.h"

namespace gateway::data {
namespace {

using platform::text::DigitsValue;

// Letters and digits only; the retired mark 'r' passes, so retired keys read back are accepted.
bool IsKeyChar(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') ||
         (c >= 'A' && c <= 'Z');
}

// Parses one entry without its comma and returns nullopt on an empty key, a missing '@' or any
// part that does not read. For a run, the key becomes the first number's text: "5-7@yyyymmdd"
// gives key "5", number 5, last 7.
std::optional<Sending> ReadEntry(std::string_view entry) {
  const std::size_t at = entry.find('@');
  if (at == std::string_view::npos || at == 0) return std::nullopt;
  Sending sending;
  sending.key = std::string(entry.substr(0, at));
  if (const std::size_t dash = sending.key.find('-');
      dash != std::string::npos) {
    // A run of running numbers: "first-last@yyyymmdd".
    const std::optional<std::int64_t> first =
        DigitsValue(std::string_view(sending.key).substr(0, dash));
    const std::optional<std::int64_t> last =
        DigitsValue(std::string_view(sending.key).substr(dash + 1));
    const std::string_view date = entry.substr(at + 1);
    // A run needs last above first, so "7-5@..." and a run of a single number are refused.
    if (!first || !last || *last <= *first || date.size() != 8 ||
        !DigitsValue(date)) {
      return std::nullopt;
    }
    sending.key = std::to_string(*first);
    sending.date = std::string(date);
    sending.number = *first;
    sending.last = *last;
    return sending;
  }
  if (!std::all_of(sending.key.begin(), sending.key.end(), IsKeyChar)) {
    return std::nullopt;
  }
  std::string_view rest = entry.substr(at + 1);
  const std::size_t equals = rest.find('=');
  const std::string_view date = rest.substr(0, equals);
  if (date.size() != 8 || !DigitsValue(date)) return std::nullopt;
  sending.date = std::string(date);
  // Without '=' the key itself must be the number's digits, so a fingerprint key needs "=number";
  // "#seq" is read only after '='.
  std::string_view number_text = equals == std::string_view::npos
                                     ? std::string_view(sending.key)
                                     : rest.substr(equals + 1);
  if (const std::size_t hash = number_text.find('#');
      equals != std::string_view::npos && hash != std::string_view::npos) {
    const std::optional<std::int64_t> seq =
        DigitsValue(number_text.substr(hash + 1));
    if (!seq) return std::nullopt;
    sending.seq = *seq;
    number_text = number_text.substr(0, hash);
  }
  const std::optional<std::int64_t> number = DigitsValue(number_text);
  if (!number) return std::nullopt;
  sending.number = *number;
  return sending;
}

// Keys are digits (running numbers) or hex fingerprints: "r" starts
// neither, so it marks what Retire left.
constexpr char kRetiredMark = 'r';

}  // namespace

// Entries later in the text get higher ids, so they count as newer. Retired entries lose their
// request number. Runs and retired entries never replace an earlier entry of the same key.
RecentSendings::RecentSendings(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t end = text.find(',', begin);
    if (end == std::string_view::npos) end = text.size();
    if (std::optional<Sending> sending =
            ReadEntry(text.substr(begin, end - begin))) {
      Entry entry;
      entry.retired = sending->key.starts_with(kRetiredMark);
      entry.epoch = epoch_;
      entry.sending = std::move(*sending);
      if (entry.retired) entry.sending.seq = -1;
      // A later entry of a key hides an earlier one, as a look-up from the
      // latest finds it.
      if (!IsRun(entry.sending) && !entry.retired) {
        if (const auto earlier = by_key_.find(entry.sending.key);
            earlier != by_key_.end()) {
          Erase(earlier->second);
        }
      }
      Insert(std::move(entry));
    }
    begin = end + 1;
  }
}

RecentSendings::RecentSendings(const RecentSendings& other)
    : entries_(other.entries_),
      next_id_(other.next_id_),
      epoch_(other.epoch_),
      drop_before_(other.drop_before_),
      retired_drop_before_(other.retired_drop_before_) {
  // by_key_ holds views of keys stored in entries_, so the copy builds its indexes again against
  // its own entries instead of keeping the other's.
  Rebuild();
}

RecentSendings& RecentSendings::operator=(const RecentSendings& other) {
  if (this != &other) {
    // Copy first, then move: if the copy throws, this object is left unchanged.
    RecentSendings copy(other);
    *this = std::move(copy);
  }
  return *this;
}

RecentSendings::RecentSendings(RecentSendings&&) noexcept = default;
RecentSendings& RecentSendings::operator=(RecentSendings&&) noexcept = default;
RecentSendings::~RecentSendings() = default;

bool RecentSendings::Dead(const Entry& entry) const {
  // Dates are yyyymmdd, so byte-wise comparison orders them by day.
  return entry.sending.date < drop_before_ ||
         (Retired(entry) && entry.sending.date < retired_drop_before_);
}

// Runs are indexed even when retired, so FindNumber still sees them after Retire. longest_run_
// only grows here and goes down only in Rebuild or RollBack.
void RecentSendings::Index(Id id) {
  const Entry& entry = entries_.at(id);
  const Sending& sending = entry.sending;
  if (IsRun(sending)) {
    runs_.emplace(sending.number, id);
    longest_run_ = std::max(longest_run_, sending.last - sending.number);
    return;
  }
  if (Retired(entry)) return;
  by_key_[sending.key] = id;
  if (sending.seq >= 0) seqs_.emplace(sending.seq, id);
}

// by_key_ is left alone when a newer entry of the same key owns the slot; erasing a pair that
// seqs_ does not hold does nothing.
void RecentSendings::Unindex(Id id) {
  const Sending& sending = entries_.at(id).sending;
  if (IsRun(sending)) {
    const auto [begin, end] = runs_.equal_range(sending.number);
    for (auto it = begin; it != end; ++it) {
      if (it->second == id) {
        runs_.erase(it);
        break;
      }
    }
    return;
  }
  if (const auto it = by_key_.find(sending.key);
      it != by_key_.end() && it->second == id) {
    by_key_.erase(it);
  }
  seqs_.erase({sending.seq, id});
}

RecentSendings::Id RecentSendings::Insert(Entry entry) {
  const Id id = next_id_++;
  entries_.emplace(id, std::move(entry));
  Index(id);
  Note({Change::Kind::kAdded, id, {}});
  return id;
}

// An unknown id is ignored. The entry is moved into the change log only while recording, so
// RollBack can restore it under the same id.
void RecentSendings::Erase(Id id) {
  const auto it = entries_.find(id);
  if (it == entries_.end()) return;
  Unindex(id);
  if (recording_) {
    Note({Change::Kind::kErased, id, std::move(it->second)});
  }
  entries_.erase(it);
}

// Turns a single into a run or lengthens a run. It unindexes before last changes and indexes
// after, since IsRun and the runs_ placement depend on last; the former entry is noted for
// RollBack.
void RecentSendings::Extend(Id id, std::int64_t last) {
  Entry& entry = entries_.at(id);
  Note({Change::Kind::kExtended, id, entry});
  Unindex(id);
  entry.sending.last = last;
  Index(id);
}

void RecentSendings::Note(Change change) {
  if (recording_) changes_.push_back(std::move(change));
}

// Stops at the first live entry from the oldest end, so a dead entry behind a live one stays until
// it reaches the front, hidden by Dead meanwhile; then the oldest are dropped, live or not, down
// to limit.
void RecentSendings::DropOld(std::size_t limit) {
  while (!entries_.empty() && Dead(entries_.begin()->second)) {
    Erase(entries_.begin()->first);
  }
  while (entries_.size() > limit) Erase(entries_.begin()->first);
}

void RecentSendings::Rebuild() {
  by_key_.clear();
  runs_.clear();
  longest_run_ = 0;
  seqs_.clear();
  for (const auto& [id, entry] : entries_) Index(id);
}

std::optional<Sending> RecentSendings::Find(std::string_view key,
                                            std::string_view since) const {
  // Retired entries are not in by_key_, so they are never found by key.
  const auto it = by_key_.find(key);
  if (it == by_key_.end()) return std::nullopt;
  const Entry& entry = entries_.at(it->second);
  if (Dead(entry) || entry.sending.date < since) return std::nullopt;
  return entry.sending;
}

void RecentSendings::Add(Sending sending, std::string_view since,
                         std::size_t limit) {
  // since only ever raises drop_before_. Erasing the earlier entry of the key puts the new one at
  // the newest end.
  if (since > drop_before_) drop_before_ = std::string(since);
  if (const auto earlier = by_key_.find(sending.key);
      earlier != by_key_.end()) {
    Erase(earlier->second);
  }
  Insert({std::move(sending), epoch_, false});
  DropOld(limit);
}

std::optional<Sending> RecentSendings::FindNumber(
    std::int64_t number, std::string_view since) const {
  const Entry* found = nullptr;
  Id found_id = 0;
  // Among the candidates, the highest id (the newest) wins.
  const auto consider = [&](Id id) {
    const Entry& entry = entries_.at(id);
    if (Dead(entry) || entry.sending.date < since) return;
    if (found == nullptr || id > found_id) {
      found = &entry;
      found_id = id;
    }
  };
  if (const auto single = by_key_.find(std::to_string(number));
      single != by_key_.end() &&
      entries_.at(single->second).sending.number == number) {
    consider(single->second);
  }
  // The runs that may hold it begin at most the longest run's span below.
  for (auto it = runs_.upper_bound(number); it != runs_.begin();) {
    --it;
    if (it->first < number - longest_run_) break;
    if (entries_.at(it->second).sending.last >= number) consider(it->second);
  }
  if (found == nullptr) return std::nullopt;
  return found->sending;
}

void RecentSendings::AddNumber(std::int64_t number, const std::string& date,
                               std::string_view since) {
  if (since > drop_before_) drop_before_ = std::string(since);
  const std::string key = std::to_string(number);
  if (const auto earlier = by_key_.find(key);
      earlier != by_key_.end() &&
      entries_.at(earlier->second).sending.number == number) {
    Erase(earlier->second);
  }
  DropOld(static_cast<std::size_t>(-1));
  if (!entries_.empty()) {
    const auto latest_it = std::prev(entries_.end());
    const Sending& latest = latest_it->second.sending;
    const std::int64_t end = IsRun(latest) ? latest.last : latest.number;
    // The latest counts as a running number only when it is not retired and is either a run or a
    // single whose key is its number's text, not a gateway-given one.
    const bool running = !Retired(latest_it->second) &&
                         (IsRun(latest) || latest.key == std::to_string(end));
    if (running && latest.date == date && latest.number <= number &&
        number <= end) {
      return;  // recorded already
    }
    // Example: the latest is single 5 on the same day and number is 6; Extend turns it into run
    // 5-6 under the same id.
    if (running && latest.date == date && end + 1 == number) {
      Extend(latest_it->first, number);
      return;
    }
  }
  Insert({{key, date, number, -1, 0}, epoch_, false});
}

// Retired entries get the 'r' mark before their key and lose their request number, so reading the
// text marks them retired again.
std::vector<Sending> RecentSendings::All() const {
  std::vector<Sending> all;
  for (const auto& [id, entry] : entries_) {
    if (Dead(entry)) continue;
    Sending sending = entry.sending;
    if (Retired(entry)) {
      if (!sending.key.starts_with(kRetiredMark)) {
        sending.key.insert(0, 1, kRetiredMark);
      }
      sending.seq = -1;
    }
    all.push_back(std::move(sending));
  }
  return all;
}

std::size_t RecentSendings::size() const {
  return static_cast<std::size_t>(
      std::count_if(entries_.begin(), entries_.end(),
                    [this](const auto& item) { return !Dead(item.second); }));
}

bool RecentSendings::empty() const {
  // Those dropped lately are at the oldest end: the first kept one ends the
  // look.
  return std::none_of(entries_.begin(), entries_.end(),
                      [this](const auto& item) { return !Dead(item.second); });
}

std::int64_t RecentSendings::HighestSince(std::string_view since) const {
  std::int64_t highest = 0;
  for (const auto& [id, entry] : entries_) {
    if (!Dead(entry) && entry.sending.date >= since) {
      // last is 0 for a single, so taking the max of both fields covers singles and runs.
      highest = std::max({highest, entry.sending.number, entry.sending.last});
    }
  }
  return highest;
}

std::int64_t RecentSendings::HighestSeq() const {
  // seqs_ is ordered by request number, so the first live entry from the top is the highest; dead
  // entries are skipped, not removed.
  for (auto it = seqs_.rbegin(); it != seqs_.rend(); ++it) {
    if (!Dead(entries_.at(it->second))) return it->first;
  }
  return -1;
}

void RecentSendings::Retire() {
  // Every entry already held now has an older epoch and so counts as Retired; entries inserted
  // afterwards carry the new epoch.
  ++epoch_;
  // No sending is found by its key any more; the runs stay.
  by_key_.clear();
  seqs_.clear();
}

void RecentSendings::DropRetiredBefore(std::string_view since) {
  // Thresholds only rise, so an older since changes nothing.
  if (since > retired_drop_before_) retired_drop_before_ = std::string(since);
  DropOld(static_cast<std::size_t>(-1));
}

// A second Checkpoint discards what was recorded since the first.
void RecentSendings::Checkpoint() {
  recording_ = true;
  changes_.clear();
  checkpoint_epoch_ = epoch_;
  checkpoint_drop_before_ = drop_before_;
  checkpoint_retired_drop_before_ = retired_drop_before_;
  checkpoint_longest_run_ = longest_run_;
}

void RecentSendings::RollBack() {
  if (!recording_) return;
  // recording_ is cleared first so the undo's own Erase calls are not recorded. Erased entries
  // return under their old ids, which restores their order in entries_.
  recording_ = false;
  for (auto change = changes_.rbegin(); change != changes_.rend(); ++change) {
    switch (change->kind) {
      case Change::Kind::kAdded:
        Erase(change->id);
        break;
      case Change::Kind::kErased:
        entries_.emplace(change->id, std::move(change->before));
        Index(change->id);
        break;
      case Change::Kind::kExtended:
        Unindex(change->id);
        entries_.at(change->id) = std::move(change->before);
        Index(change->id);
        break;
    }
  }
  changes_.clear();
  const bool retired = epoch_ != checkpoint_epoch_;
  epoch_ = checkpoint_epoch_;
  drop_before_ = checkpoint_drop_before_;
  retired_drop_before_ = checkpoint_retired_drop_before_;
  // Retire cleared by_key_ and seqs_, and restoring epoch_ makes those entries live again, so the
  // indexes are rebuilt. Otherwise only longest_run_ is restored, since undone runs may have
  // raised it.
  if (retired) {
    Rebuild();
  } else {
    longest_run_ = checkpoint_longest_run_;
  }
}

void RecentSendings::Commit() {
  recording_ = false;
  changes_.clear();
}

// {"ab", day, 7} gives "ab@day=7,", and {"7", day, 7} gives "7@day,". A kept seq adds
// "=number#seq" even when the key equals the number.
std::string RecentSendings::EntryText(const Sending& sending) {
  if (sending.last > 0) {
    return std::to_string(sending.number) + "-" + std::to_string(sending.last) +
           "@" + sending.date + ",";
  }
  std::string text = sending.key + "@" + sending.date;
  if (sending.key != std::to_string(sending.number) || sending.seq >= 0) {
    text += "=" + std::to_string(sending.number);
    if (sending.seq >= 0) text += "#" + std::to_string(sending.seq);
  }
  return text + ",";
}

std::string RecentSendings::Text() const {
  std::string text;
  for (const Sending& sending : All()) text += EntryText(sending);
  return text;
}

}  // namespace gateway::data
