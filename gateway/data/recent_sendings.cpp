#include "gateway/data/recent_sendings.h"

#include <algorithm>

#include "platform/text/number_text.h"

namespace gateway::data {
namespace {

using platform::text::DigitsValue;

bool IsKeyChar(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') ||
         (c >= 'A' && c <= 'Z');
}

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

}  // namespace

RecentSendings::RecentSendings(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t end = text.find(',', begin);
    if (end == std::string_view::npos) end = text.size();
    if (std::optional<Sending> sending =
            ReadEntry(text.substr(begin, end - begin))) {
      sendings_.push_back(std::move(*sending));
    }
    begin = end + 1;
  }
}

std::optional<Sending> RecentSendings::Find(std::string_view key,
                                            std::string_view since) const {
  for (auto it = sendings_.rbegin(); it != sendings_.rend(); ++it) {
    if (it->key == key && it->date >= since) return *it;
  }
  return std::nullopt;
}

void RecentSendings::Add(Sending sending, std::string_view since,
                         std::size_t limit) {
  std::erase_if(sendings_, [&](const Sending& earlier) {
    return earlier.date < since || earlier.key == sending.key;
  });
  sendings_.push_back(std::move(sending));
  if (sendings_.size() > limit) {
    sendings_.erase(sendings_.begin(),
                    sendings_.begin() +
                        static_cast<std::ptrdiff_t>(sendings_.size() - limit));
  }
}

std::optional<Sending> RecentSendings::FindNumber(
    std::int64_t number, std::string_view since) const {
  for (auto it = sendings_.rbegin(); it != sendings_.rend(); ++it) {
    if (it->date < since) continue;
    if (it->last > 0
            ? it->number <= number && number <= it->last
            : it->number == number && it->key == std::to_string(number)) {
      return *it;
    }
  }
  return std::nullopt;
}

void RecentSendings::AddNumber(std::int64_t number, const std::string& date,
                               std::string_view since) {
  const std::string key = std::to_string(number);
  std::erase_if(sendings_, [&](const Sending& earlier) {
    return earlier.date < since || (earlier.last == 0 && earlier.key == key);
  });
  if (!sendings_.empty()) {
    Sending& latest = sendings_.back();
    const std::int64_t end = latest.last > 0 ? latest.last : latest.number;
    const bool running = latest.last > 0 || latest.key == std::to_string(end);
    if (running && latest.date == date && latest.number <= number &&
        number <= end) {
      return;  // recorded already
    }
    if (running && latest.date == date && end + 1 == number) {
      latest.last = number;
      return;
    }
  }
  sendings_.push_back({key, date, number, -1, 0});
}

std::int64_t RecentSendings::HighestSince(std::string_view since) const {
  std::int64_t highest = 0;
  for (const Sending& sending : sendings_) {
    if (sending.date >= since) {
      highest = std::max({highest, sending.number, sending.last});
    }
  }
  return highest;
}

std::int64_t RecentSendings::HighestSeq() const {
  std::int64_t highest = -1;
  for (const Sending& sending : sendings_) {
    highest = std::max(highest, sending.seq);
  }
  return highest;
}

void RecentSendings::Retire() {
  for (Sending& sending : sendings_) {
    // Keys are digits (running numbers) or hex fingerprints: "r" starts
    // neither.
    if (!sending.key.starts_with('r')) sending.key.insert(0, "r");
    sending.seq = -1;
  }
}

void RecentSendings::DropRetiredBefore(std::string_view since) {
  std::erase_if(sendings_, [&](const Sending& sending) {
    return sending.key.starts_with('r') && sending.date < since;
  });
}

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
  for (const Sending& sending : sendings_) text += EntryText(sending);
  return text;
}

}  // namespace gateway::data
