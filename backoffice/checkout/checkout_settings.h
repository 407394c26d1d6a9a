// The checkout dialog's start-up data: the counter computer's LocalSysInfo.ini
// (card reader ports and their device paths, card-input methods, the
// grouping of the lines) and the payment modes. UTF-8,
// money in 1/10000. Loading on the connection's thread.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "backoffice/common/data/counter_info.h"
#include "platform/db/connection.h"
#include "platform/money/money.h"

namespace backoffice::checkout {

// `ReadLocalSettings`: what the checkout reads of LocalSysInfo.ini.
struct LocalSettings {
  int FIcPort = 1;  // [Port] IC: COM number of the contact IC card reader
  int FRfPort = 2;  // [Port] ShePin: COM number of the RF card reader
  // [Port] COM<n>=<device path>: where COM port n is on this computer.
  std::map<int, std::string> port_devices;
  std::string WshCashierId;  // [WshApi] WaiterID
  // The card-input methods switched on in [JieZhang], "0" alone when none.
  std::vector<std::string> FCardInputModes;
  int FDetailGrouping = 0;  // [Pay] BillType 0-4
  std::string FGroupKeyField;
  std::string FGroupNameField;
  std::string FDetailOrder = "ID";
};

// Reads app_dir + "SystemSet\LocalSysInfo.ini"; a missing file gives the
// defaults. Throws core::IoError for a file that cannot be read.
LocalSettings ReadLocalSettings(const std::filesystem::path& app_dir);

// The device of COM port `number`: the [Port] "COM<n>" setting when given,
// else "/dev/ttyS<n-1>" (COM1 is the first serial port).
std::string ComPortDevice(const LocalSettings& settings, int number);

// The operator's limits, the counter and shop data and the served tables are
// shared with the summary dialog (backoffice/common/data/counter_info.h).
using common::CounterInfo;
using common::LoadCounterInfo;
using common::LoadOperatorLimits;
using common::LoadServedTables;
using common::OperatorLimits;
using common::ServedTable;

// An offered payment mode, in the order of the list.
struct PayModeItem {
  std::string PaymentName;
  int PaymentIndex = 0;
  bool OpenCashBox = false;
};

// `LoadPayModes`: the offered modes (ifUse 1, by OrderID and PaymentIndex),
// the names of modes 4 and 9, and the list's item height and font size.
struct PayModes {
  std::vector<PayModeItem> items;
  std::string FPayModeName4;
  std::string FPayModeName9;
  int item_height = 36;
  int font_size = 24;
};

// Throws platform::db::DbError.
PayModes LoadPayModes(platform::db::Connection& conn);

}  // namespace backoffice::checkout
