// StatementCache: the prepared statements of one connection, keyed by their
// SQL text, so that a statement run again is not parsed and planned again.
// The least recently used one is dropped when the cache is full; a statement
// is released (finalised, deallocated) by its own destructor. Internal to
// platform/db; the connection's thread.
#pragma once

#include <cstddef>
#include <list>
#include <string>
#include <unordered_map>
#include <utility>

namespace platform::db::internal {

template <typename Statement>
class StatementCache {
 public:
  explicit StatementCache(std::size_t capacity) : capacity_(capacity) {}
  StatementCache(const StatementCache&) = delete;
  StatementCache& operator=(const StatementCache&) = delete;
  // Statements go first, most recently used first (a statement's destructor
  // may need the connection, which outlives the cache).
  ~StatementCache() { Clear(); }

  // The statement kept for `key`, now the most recently used; nullptr when
  // there is none.
  Statement* Find(const std::string& key) {
    const auto found = index_.find(key);
    if (found == index_.end()) return nullptr;
    entries_.splice(entries_.begin(), entries_, found->second);
    return &found->second->second;
  }

  // Keeps `statement` for `key` (which has none yet), dropping the least
  // recently used statement when the cache is full.
  Statement& Add(const std::string& key, Statement statement) {
    if (capacity_ > 0 && entries_.size() >= capacity_) {
      index_.erase(entries_.back().first);
      entries_.pop_back();
    }
    entries_.emplace_front(key, std::move(statement));
    index_[key] = entries_.begin();
    return entries_.front().second;
  }

  void Erase(const std::string& key) {
    const auto found = index_.find(key);
    if (found == index_.end()) return;
    entries_.erase(found->second);
    index_.erase(found);
  }

  void Clear() {
    index_.clear();
    while (!entries_.empty()) entries_.pop_front();
  }

  std::size_t size() const { return entries_.size(); }

 private:
  using Entry = std::pair<std::string, Statement>;
  std::size_t capacity_;
  std::list<Entry> entries_;
  std::unordered_map<std::string, typename std::list<Entry>::iterator> index_;
};

// Statements kept per connection: enough for every statement text of a
// service's requests, few enough to bound the memory a connection holds.
inline constexpr std::size_t kStatementCacheCapacity = 256;

}  // namespace platform::db::internal
