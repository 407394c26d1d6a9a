/*
 * Loads the checkout's start-up settings from two sources. ReadLocalSettings reads
 * LocalSysInfo.ini into LocalSettings and returns the defaults when the path does not resolve. It
 * collects the "COM<n>" device overrides and the card-input methods switched on in [JieZhang], and
 * maps [Pay] BillType through kGroupings to the grouping fields and detail order. ComPortDevice
 * looks up a port number in those overrides and otherwise derives a ttyS path. LoadPayModes reads
 * H_B_PaymentMode into the offered list and sizes the list by its length.
 */
#include "backoffice/checkout/checkout_settings.h"

#include <algorithm>
#include <charconv>

#include "platform/files/app_dir.h"
#include "platform/files/ini_file.h"
#include "platform/text/ascii_case.h"

namespace backoffice::checkout {

using platform::db::Connection;

namespace {

// One row per BillType: the column to group detail lines by, its name column (both empty for types
// 0-2), and the ORDER BY list for the lines.
struct Grouping {
  const char* key_field;
  const char* name_field;
  const char* order;
};

// [Pay] BillType 0-4.
constexpr Grouping kGroupings[] = {
    {"", "", "ID"},
    {"", "", "Dish_ItemID,Dish_ID"},
    {"", "", "dsTypeID,Dish_ID"},
    {"Dish_ItemID", "Dish_ItemName", "Dish_ItemID,Dish_ID"},
    {"dsTypeID", "dsTypeName", "dsTypeID,Dish_ID"},
};

// The number of a "COM<n>" key, 0 for any other key.
int ComNumberOf(std::string_view key) {
  // At least one character must follow "COM", and the prefix is matched without regard to case, so
  // "com4" gives 4.
  if (key.size() < 4 ||
      !platform::text::StartsWithIgnoringAsciiCase(key, "COM")) {
    return 0;
  }
  int number = 0;
  const std::string_view digits = key.substr(3);
  const auto [end, error] =
      std::from_chars(digits.data(), digits.data() + digits.size(), number);
  // The digits must fill the rest of the key: "COM3" gives 3, while "COM3x" or "COM" followed by a
  // non-digit gives 0. A parsed 0 or negative number such as "COM-1" also ends as 0.
  if (error != std::errc() || end != digits.data() + digits.size()) return 0;
  return number > 0 ? number : 0;
}

}  // namespace

LocalSettings ReadLocalSettings(const std::filesystem::path& app_dir) {
  LocalSettings settings;
  const platform::core::Result<std::filesystem::path> file =
      platform::files::ResolvePath(app_dir, "SystemSet\\LocalSysInfo.ini");
  if (!file) return settings;
  const platform::files::IniFile ini(*file);
  settings.FIcPort = ini.ReadInteger("Port", "IC", 1);
  settings.FRfPort = ini.ReadInteger("Port", "ShePin", 2);
  for (const auto& [key, value] : ini.ReadSectionValues("Port")) {
    const int number = ComNumberOf(key);
    // Keys with an empty value are ignored, so that port falls back to the ttyS path in
    // ComPortDevice.
    if (number > 0 && !value.empty()) settings.port_devices[number] = value;
  }
  settings.WshCashierId = ini.ReadString("WshApi", "WaiterID", "");
  // The result follows this fixed order, not the file's. A file listing IcKaJi before
  // ShouGongShuRu still gives {"0","3"}.
  const std::pair<const char*, const char*> methods[] = {{"ShouGongShuRu", "0"},
                                                         {"CiTiaoKaJi", "1"},
                                                         {"ShePinKaJi", "2"},
                                                         {"IcKaJi", "3"}};
  for (const auto& [key, method] : methods) {
    if (ini.ReadBool("JieZhang", key, false)) {
      settings.FCardInputModes.push_back(method);
    }
  }
  // With no method switched on, manual input "0" alone is offered.
  if (settings.FCardInputModes.empty()) settings.FCardInputModes = {"0"};
  int grouping = ini.ReadInteger("Pay", "BillType", 0);
  // kGroupings has five rows, so any other value is treated as 0 before indexing. For example,
  // BillType=7 gives order "ID".
  if (grouping < 0 || grouping > 4) grouping = 0;
  settings.FDetailGrouping = grouping;
  settings.FGroupKeyField = kGroupings[grouping].key_field;
  settings.FGroupNameField = kGroupings[grouping].name_field;
  settings.FDetailOrder = kGroupings[grouping].order;
  return settings;
}

std::string ComPortDevice(const LocalSettings& settings, int number) {
  const auto found = settings.port_devices.find(number);
  if (found != settings.port_devices.end()) return found->second;
  // Without an override, COM n maps to ttyS n-1, so COM1 gives /dev/ttyS0; a number of 0 or below
  // also gives /dev/ttyS0.
  return "/dev/ttyS" + std::to_string(number > 0 ? number - 1 : 0);
}

PayModes LoadPayModes(Connection& conn) {
  PayModes modes;
  // Looks up one mode's name by index regardless of ifUse; it returns an empty string when no row
  // has that index.
  const auto name_of = [&conn](int index) {
    const auto row = conn.QueryFirst(
        "SELECT PaymentName FROM H_B_PaymentMode WHERE PaymentIndex = ?",
        {index});
    return row ? row->AsText("PaymentName") : std::string();
  };
  modes.FPayModeName4 = name_of(4);
  modes.FPayModeName9 = name_of(9);
  for (const platform::db::Row& row :
       conn.Query("SELECT * FROM H_B_PaymentMode WHERE ifUse = 1 "
                  "ORDER BY OrderID, PaymentIndex")) {
    modes.items.push_back({row.AsText("PaymentName"),
                           static_cast<int>(row.AsInt("PaymentIndex")),
                           row.AsInt("OpenCashBox") != 0});
  }
  // Up to 10 modes keep the defaults 36/24, 11-16 modes get 30/20, and more than 16 get 24/15.
  const std::size_t count = modes.items.size();
  if (count > 16) {
    modes.item_height = 24;
    modes.font_size = 15;
  } else if (count > 10) {
    modes.item_height = 30;
    modes.font_size = 20;
  }
  return modes;
}

}  // namespace backoffice::checkout
