#include "gateway/data/kouw_mgr.h"

#include <exception>
#include <memory>
#include <vector>

#include "gateway/data/base_table.h"
#include "platform/text/ascii_case.h"
#include "platform/text/cp936.h"
#include "platform/text/number_text.h"
#include "platform/text/split.h"

namespace gateway::data {
namespace {

using platform::text::GbkText;

constexpr std::string_view kTasteTable = "txt\\客户要求表.TXT";
constexpr std::string_view kClassTable = "txt\\客户要求类别表.TXT";

// A taste of the taste table with the code `code`; `kind_default` when
// columns 28-29 hold no number.
std::unique_ptr<TKouw> TasteOfLine(const GbkText& line, std::string code,
                                   int kind_default) {
  auto taste = std::make_unique<TKouw>();
  taste->Code = std::move(code);
  taste->Name = TableField(line, 4, 19);
  taste->Tag = TableField(line, 20, 23);
  taste->Kind =
      platform::text::StrToIntDefault(TableField(line, 28, 29), kind_default);
  taste->Price = TableField(line, 132, 140);
  taste->PriceType =
      platform::text::StrToIntDefault(TableField(line, 141, 142), 0);
  return taste;
}

std::string UntrimmedCode(const GbkText& line) {
  return platform::text::FromGbk(TableFieldUntrimmed(line, 1, 3));
}

}  // namespace

// Codes and names compare without regard to the case of ASCII letters; the
// tastes' names are Chinese, which has no case.
int TKouwMgr::IndexOfCode(std::string_view code) const {
  for (int i = 0; i < Count(); ++i) {
    if (platform::text::EqualsIgnoringAsciiCase(Items(i).Code, code)) return i;
  }
  return -1;
}

std::string TKouwMgr::CodeOfName(std::string_view name) const {
  if (name.empty()) return "";
  for (int i = 0; i < Count(); ++i) {
    if (platform::text::EqualsIgnoringAsciiCase(Items(i).Name, name))
      return Items(i).Code;
  }
  return "";
}

std::string TKouwMgr::CodesToNames(std::string_view codes) const {
  std::string names;
  for (const std::string& code : platform::text::SplitStr(codes, ',')) {
    const int index = IndexOfCode(code);
    if (!names.empty()) names += ',';
    names += index >= 0 ? Items(index).Name : code;
  }
  return names;
}

void TKouwMgr::LoadFromFiles() {
  Clear();
  const std::vector<GbkText> tastes = ReadBaseTable(kTasteTable);
  if (BaseTableExists(kClassTable)) {
    // The tastes of each class, behind an entry of the class.
    try {
      for (const GbkText& class_line : ReadBaseTable(kClassTable)) {
        const std::string class_code = TableField(class_line, 1, 2);
        if (class_code.empty()) continue;
        const GbkText class_key = TableFieldUntrimmed(class_line, 1, 2);
        std::string entry_code;
        for (const GbkText& line : tastes) {
          if (TableFieldUntrimmed(line, 24, 25) != class_key) continue;
          std::string code = TableField(line, 1, 3);
          if (code.empty()) continue;
          if (entry_code.empty()) {
            auto entry = std::make_unique<TKouw>();
            entry_code = class_code + code;
            entry->Code = entry_code;
            entry->Name = TableField(class_line, 3, 18);
            entry->ClassCode = entry_code;
            Add(std::move(entry));
          }
          auto taste = TasteOfLine(line, std::move(code), 0);
          taste->ClassCode = entry_code;
          Add(std::move(taste));
        }
      }
    } catch (const std::exception&) {
      // The class list ends here; the entries made so far stay.
    }
    // Then the tastes of no class.
    if (Count() > 0) {
      try {
        for (const GbkText& line : tastes) {
          std::string code = UntrimmedCode(line);
          bool known = false;
          for (int i = 0; i < Count() && !known; ++i) {
            known = Items(i).Code == code;
          }
          if (!known) Add(TasteOfLine(line, std::move(code), 1));
        }
      } catch (const std::exception&) {
      }
    }
  }
  // Without classes, every named taste line.
  if (Count() == 0) {
    try {
      for (const GbkText& line : tastes) {
        auto taste = TasteOfLine(line, UntrimmedCode(line), 0);
        if (!taste->Name.empty()) Add(std::move(taste));
      }
    } catch (const std::exception&) {
    }
  }
}

std::int32_t TKouwMgr::TablesAge() {
  return gateway::data::TablesAge({kTasteTable, kClassTable});
}

TKouwMgr& GetKouwMgr() {
  static TKouwMgr registry;  // lives to the end of the run
  static const bool loaded = [] {
    registry.LoadFromFiles();
    return true;
  }();
  (void)loaded;
  return registry;
}

}  // namespace gateway::data
