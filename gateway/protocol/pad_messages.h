// PadMessages: the queue of notices for the handhelds (`FPadMessages`), one
// entry "key=value" each, the value a Base64 text. The partner's notices are
// appended on the main thread and taken by a handler on a connection thread;
// the queue holds its own lock, so any thread may use it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/mutex.h"
#include "platform/core/thread_annotations.h"

namespace gateway::protocol {

class PadMessages {
 public:
  // Appends `key` + "=" + `value`, after any older notice for the same key.
  void Append(std::string_view key, std::string_view value) QV_EXCLUDES(mutex_);

  // Takes the value of the first notice for `key` and removes it; nullopt
  // when there is none.
  std::optional<std::string> Take(std::string_view key) QV_EXCLUDES(mutex_);

  // The entries "key=value" in queue order (a copy).
  std::vector<std::string> Lines() const QV_EXCLUDES(mutex_);

 private:
  mutable platform::core::Mutex mutex_;
  std::vector<std::string> lines_ QV_GUARDED_BY(mutex_);
};

}  // namespace gateway::protocol
