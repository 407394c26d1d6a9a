// PadMessages: the queue of notices for the handhelds (`FPadMessages`), one
// entry "key=value" each, the value a Base64 text. The partner's notices are
// appended on the main thread and taken by a handler under the request lock;
// the queue locks itself, so any thread may use it.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace gateway::protocol {

class PadMessages {
 public:
  // Appends `key` + "=" + `value`, after any older notice for the same key.
  void Append(std::string_view key, std::string_view value);

  // Takes the value of the first notice for `key` and removes it; nullopt
  // when there is none.
  std::optional<std::string> Take(std::string_view key);

  // The entries "key=value" in queue order (a copy).
  std::vector<std::string> Lines() const;

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

}  // namespace gateway::protocol
