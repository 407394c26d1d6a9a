/*
 * Builds a ticket's label texts by key from the [BillTicketItem] section, with each missing or
 * empty key taking its default and writing that default back to the file, or takes every default
 * without touching a file. The map's transparent comparator lets string_view keys be looked up
 * without building a string.
 */
#include "backoffice/common/print/ticket_labels.h"

#include "platform/files/ini_file.h"

namespace backoffice::common {

namespace {
constexpr std::string_view kSection = "BillTicketItem";
}  // namespace

const std::string& TicketLabels::operator[](std::string_view key) const {
  // A function-local static, so a key that was not read still gets a reference that stays valid
  // after the call returns.
  static const std::string kNone;
  const auto found = texts_.find(key);
  return found == texts_.end() ? kNone : found->second;
}

TicketLabels ReadTicketLabels(platform::files::IniFile& ini,
                              std::span<const TicketLabel> labels) {
  std::map<std::string, std::string, std::less<>> texts;
  for (const TicketLabel& label : labels) {
    std::string text = ini.ReadString(kSection, label.key, "");
    if (text.empty()) {
      text = std::string(label.default_text);
      ini.WriteString(kSection, label.key, text);
    }
    texts.emplace(std::string(label.key), std::move(text));
  }
  return TicketLabels(std::move(texts));
}

TicketLabels DefaultTicketLabels(std::span<const TicketLabel> labels) {
  std::map<std::string, std::string, std::less<>> texts;
  for (const TicketLabel& label : labels) {
    texts.emplace(std::string(label.key), std::string(label.default_text));
  }
  return TicketLabels(std::move(texts));
}

}  // namespace backoffice::common
