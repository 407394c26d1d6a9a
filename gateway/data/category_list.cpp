/*
 * Builds the dish category list from the back-end's class table, grouped under big classes when
 * the big-class table exists. LoadFromTables reads the class table once and runs up to three
 * passes over the same list. First each big class with its classes, then the classes no big class
 * took. If those passes add nothing, it falls back to a flat pass where a class may hang under a
 * class added before it. IndexOfCode is the lookup every pass uses to see what is already listed.
 */
#include "gateway/data/category_list.h"

#include <exception>
#include <memory>
#include <vector>

#include "gateway/data/base_table.h"
#include "platform/text/cp936.h"

namespace gateway::data {
namespace {

using platform::text::GbkText;

constexpr std::string_view kBigClassTable = "txt\\菜品类别大类表.TXT";
constexpr std::string_view kClassTable = "txt\\菜品类别表.TXT";

std::unique_ptr<TCategory> NewCategory(std::string code, std::string name,
                                       std::string parent) {
  auto category = std::make_unique<TCategory>();
  category->Code = std::move(code);
  category->Name = std::move(name);
  category->ParentCode = std::move(parent);
  return category;
}

}  // namespace

// A linear scan with an exact byte compare, so codes differing in case or padding do not match.
int TCategoryList::IndexOfCode(std::string_view code) const {
  for (int i = 0; i < Count(); ++i) {
    if (Items(i).Code == code) return i;
  }
  return -1;
}

void TCategoryList::LoadFromTables() {
  Clear();
  try {
    const std::vector<GbkText> classes = ReadBaseTable(kClassTable);
    if (BaseTableExists(kBigClassTable)) {
      for (const GbkText& big : ReadBaseTable(kBigClassTable)) {
        const std::string big_code = TableField(big, 1, 2);
        // A big class "10" becomes "9910", its own parent, named from columns 3-22.
        const int index = Add(NewCategory(
            "99" + big_code, TableField(big, 3, 22), "99" + big_code));
        bool has_classes = false;
        for (const GbkText& line : classes) {
          if (TableFieldUntrimmed(line, 13, 14) !=
              platform::text::ToGbk(big_code)) {
            continue;
          }
          std::string name = TableField(line, 16, 35);
          // The long name in columns 16-35 wins: "01凉菜      10 凉菜长名" is named "凉菜长名", and "02热菜
          // 10" falls back to "热菜".
          if (name.empty()) name = TableField(line, 3, 12);
          Add(NewCategory("09" + TableField(line, 1, 2), std::move(name),
                          "99" + big_code));
          has_classes = true;
        }
        // A big class with no classes takes the class prefix: "20空类" becomes "0920" under itself.
        if (!has_classes) {
          // A big class without classes is an ordinary class.
          TCategory& alone = Items(index);
          alone.Code = alone.ParentCode = "09" + big_code;
        }
      }
      // A big-class table that yields nothing leaves the list empty, so the flat pass below runs
      // instead.
      if (Count() > 0) {
        for (const GbkText& line : classes) {
          const std::string listed =
              "09" + platform::text::FromGbk(TableFieldUntrimmed(line, 1, 2));
          // Skips classes already placed under a big class, and also a class whose code equals a
          // demoted big class's code.
          if (IndexOfCode(listed) >= 0) continue;
          const std::string code = "09" + TableField(line, 1, 2);
          Add(NewCategory(code, TableField(line, 3, 22), code));
        }
      }
    }
    // Runs when there is no big-class table or it gave no categories.
    if (Count() == 0) {
      for (const GbkText& line : classes) {
        const std::string code = "09" + TableField(line, 1, 2);
        const std::string parent_code = TableField(line, 13, 14);
        std::string parent = parent_code.empty() ? code : "09" + parent_code;
        std::string name = TableField(line, 3, 12);
        // A class that is its own parent is never listed yet, so it always takes the wide name.
        // For "21炒菜      02长名炒菜" before "02", the name is "炒菜      02长名炒菜".
        if (IndexOfCode(parent) < 0) {
          // A parent not listed before: the class stands alone.
          parent = code;
          name = TableField(line, 3, 22);
        }
        Add(NewCategory(code, std::move(name), std::move(parent)));
      }
    }
  } catch (const std::exception&) {
    // The categories made so far stay.
  }
}

void TCategoryList::Reload() { LoadFromTables(); }

// Returns before Clear, so a missing file keeps the current list. The codes are taken as the file
// holds them, with no "09" prefix.
void TCategoryList::LoadFromFile(std::string_view relative_name) {
  if (!BaseTableExists(relative_name)) return;
  Clear();
  try {
    for (const GbkText& line : ReadBaseTable(relative_name)) {
      Add(NewCategory(TableField(line, 1, 4), TableField(line, 5, 14),
                      TableField(line, 15, 18)));
    }
  } catch (const std::exception&) {
  }
}

std::int32_t TCategoryList::TablesAge() {
  return gateway::data::TablesAge({kBigClassTable, kClassTable});
}

bool CategoryHasProducts(const TCategory& category, const TProductList& menu) {
  for (int i = 0; i < menu.Count(); ++i) {
    if (menu.Items(i).Category == category.Code) return true;
  }
  return false;
}

// The lambda runs once, on first call, through the static's initialisation; later loads must go
// through Reload.
TCategoryList& GetCategoryList() {
  static TCategoryList list;
  static const bool loaded = [] {
    list.LoadFromTables();
    return true;
  }();
  (void)loaded;
  return list;
}

}  // namespace gateway::data
