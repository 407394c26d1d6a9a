/*
 * Keeps a lock-guarded queue of "key=value" lines. Append builds the line before taking the lock,
 * Take removes and returns the value of the first match, and Lines returns a copy.
 */
#include "gateway/protocol/pad_messages.h"

namespace gateway::protocol {

void PadMessages::Append(std::string_view key, std::string_view value) {
  std::string line;
  line.reserve(key.size() + 1 + value.size());
  line.append(key).append("=").append(value);
  const platform::core::MutexLock lock(mutex_);
  lines_.push_back(std::move(line));
}

std::optional<std::string> PadMessages::Take(std::string_view key) {
  const platform::core::MutexLock lock(mutex_);
  for (auto it = lines_.begin(); it != lines_.end(); ++it) {
    const std::string& line = *it;
    // The '=' check stops a prefix key from matching: key "ab" does not match "abc=1", but it does
    // match "ab=" with an empty value.
    if (line.size() > key.size() && line.compare(0, key.size(), key) == 0 &&
        line[key.size()] == '=') {
      std::string value = line.substr(key.size() + 1);
      lines_.erase(it);
      return value;
    }
  }
  return std::nullopt;
}

std::vector<std::string> PadMessages::Lines() const {
  const platform::core::MutexLock lock(mutex_);
  return lines_;
}

}  // namespace gateway::protocol
