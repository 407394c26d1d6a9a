// TMenuList: the restaurant's menu as the gateway holds it, read from the dish
// table "txt\菜品表.TXT" that the back-end writes, with the extension file
// "TXT\菜品表扩展.txt" and the tastes expanded; always ends with the custom
// dish "199999". One process-wide instance (MenuList); no lock (used under
// the request lock or on the main thread).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "gateway/data/product_list.h"

namespace gateway::data {

class TMenuList : public TProductList {
 public:
  // The PID of the menu's custom dish after every load.
  static constexpr std::string_view kCustomPID = "199999";

  // Reads the menu (LoadFromFile, LoadExtension, ExpandTastes).
  TMenuList();

  // The key lookup of this list: IndexOfKey.
  int IndexOfPID(std::string_view key) const override;
  // A key shorter than 6 characters is looked up by GdsCode, a longer one by
  // PID; -1 when none.
  int IndexOfKey(std::string_view key) const;

  // Appends the dishes of the dish table in file order, then the custom dish.
  // Creates the folder "txt" and an empty table when they are missing. Short
  // lines are skipped, numbers that cannot be read count as 0; never throws.
  void LoadFromFile();
  // Sets Name2 (key Eng) and Name3 (key memo) of each dish whose PID is a
  // section of the extension file; nothing when the file is missing.
  void LoadExtension();
  // Rewrites ZuofID and Container as comma-separated three-byte codes and
  // fills an empty ZuofPrice from the dishes named like the tastes.
  void ExpandTastes();
  // Clear, then the three steps of the constructor.
  void Reload();

  // The newest last-write time of the dish table and its extension file.
  static std::int32_t TablesAge();

  // The price text of the dish named like the taste `code` (the registry's
  // name of the code, or the code itself), as the shortest decimal text and
  // ";0" ("12;0", "12.5;0"); empty when no dish has that name.
  std::string GetTastePrice(std::string_view code) const;

  const std::string& CustomPID() const { return custom_pid_; }

 private:
  std::string custom_pid_;
};

// The process-wide menu; created and loaded on first use unless set before.
TMenuList& MenuList();
// Replaces the process-wide menu (the old one is freed).
void SetMenuList(std::unique_ptr<TMenuList> menu);

}  // namespace gateway::data
