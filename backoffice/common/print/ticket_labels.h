// The labels of a ticket's totals, section [BillTicketItem] of
// LocalSysInfo.ini: each key is read on every call, and a key that is
// missing or empty takes its default, which is written back to the file.
// The connection-free part of a ticket call; the caller's thread.
#pragma once

#include <map>
#include <span>
#include <string>
#include <string_view>

namespace platform::files {
class IniFile;
}

namespace backoffice::common {

struct TicketLabel {
  std::string_view key;
  std::string_view default_text;  // UTF-8
};

// UTF-8 label texts by key. Throws platform::core::IoError when a default
// cannot be written back.
class TicketLabels {
 public:
  TicketLabels() = default;
  explicit TicketLabels(std::map<std::string, std::string, std::less<>> texts)
      : texts_(std::move(texts)) {}
  // The text of `key`; "" for a key that was not read.
  const std::string& operator[](std::string_view key) const;

 private:
  std::map<std::string, std::string, std::less<>> texts_;
};

TicketLabels ReadTicketLabels(platform::files::IniFile& ini,
                              std::span<const TicketLabel> labels);

// Every label with its default text.
TicketLabels DefaultTicketLabels(std::span<const TicketLabel> labels);

}  // namespace backoffice::common
