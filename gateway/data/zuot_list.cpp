#include "gateway/data/zuot_list.h"

#include <exception>
#include <memory>
#include <vector>

#include "gateway/data/base_table.h"
#include "platform/text/cp936.h"

namespace gateway::data {
namespace {

constexpr std::string_view kRoomTable = "txt\\包房名称表.TXT";

bool IsSeparatorBlank(char byte) {
  return byte != '\0' && static_cast<unsigned char>(byte) <= ' ';
}

// The items of a comma text as the system's string lists read one: blanks
// and commas separate, a double-quoted item may hold both ("" is a quote),
// an empty item between two commas (or after a last comma) is kept.
std::vector<std::string> CommaItems(std::string_view text) {
  std::vector<std::string> items;
  std::size_t i = 0;
  auto skip_blanks = [&] {
    while (i < text.size() && IsSeparatorBlank(text[i])) ++i;
  };
  skip_blanks();
  while (i < text.size()) {
    std::string item;
    if (text[i] == '"') {
      ++i;
      while (i < text.size()) {
        if (text[i] == '"') {
          if (i + 1 < text.size() && text[i + 1] == '"') {
            item += '"';
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        item += text[i++];
      }
    } else {
      while (i < text.size() && !IsSeparatorBlank(text[i]) && text[i] != ',')
        item += text[i++];
    }
    items.push_back(std::move(item));
    skip_blanks();
    if (i < text.size() && text[i] == ',') {
      if (i + 1 == text.size()) items.emplace_back();
      ++i;
      skip_blanks();
    }
  }
  return items;
}

}  // namespace

TZuotList::TZuotList() { Reload(); }

int TZuotList::IndexOfCode(std::string_view code) const {
  for (int i = 0; i < Count(); ++i) {
    if (Items(i).Code == code) return i;
  }
  return -1;
}

void TZuotList::Reload() {
  Clear();
  try {
    for (const auto& line : ReadBaseTable(kRoomTable)) {
      auto room = std::make_unique<TZuot>();
      room->Code = TableField(line, 1, 4);
      if (room->Code.empty()) continue;
      room->Name = TableField(line, 5, 24);
      room->Floor = TableField(line, 25, 28);
      if (room->Floor.empty()) room->Floor = "01";
      room->Spec = TableField(line, 29, 32);
      room->Categories = ExpandCategoryCodes(TableField(line, 33, 132));
      Add(std::move(room));
    }
  } catch (const std::exception&) {
    // The desks read so far stay.
  }
}

void TZuotList::ClearStates() {
  for (int i = 0; i < Count(); ++i) Items(i).State.clear();
}

std::int32_t TZuotList::TablesAge() {
  return gateway::data::TablesAge({kRoomTable});
}

std::string TZuotList::ExpandCategoryCodes(std::string_view codes) {
  std::string joined;
  bool first = true;
  for (const std::string& item : CommaItems(codes)) {
    if (!first) joined += ',';
    first = false;
    // Two characters as the tables count them: GBK bytes.
    if (platform::text::ToGbk(item).size() == 2) joined += "09";
    joined += item;
  }
  return joined;
}

TZuotList& GetZuotList() {
  static TZuotList list;
  return list;
}

void SetZuotState(std::string_view room, std::string_view state,
                  TZuotList& rooms) {
  const int index = rooms.IndexOfCode(room);
  if (index >= 0) rooms.Items(index).State = std::string(state);
}

}  // namespace gateway::data
