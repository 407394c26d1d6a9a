// The device grid of the gateway settings form (`asgMobiles`): one row per
// registered handheld, then empty rows in which a new handheld is entered.
// The walk that decides, row by row, what OK stores is a pure function over
// the rows and the registry as it stands. Any thread.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace gateway::data {
class TMobileMgr;
}

namespace gateway::settings {

// Columns of a grid row.
enum DeviceColumn : int {
  kColId = 0,    // registry number (fixed)
  kColUid = 1,   // device number the handheld sends
  kColName = 2,  // terminal number
  kColMark = 3,  // ProUid, "*" once the row was changed
  kColDesk = 4,
  kColLogin = 5,
  kColPassword = 6,  // shown masked
  kColMenu = 7,      // 全部 / 堂食 / 外卖 / 推荐
  kDeviceColumns = 8,
};

using DeviceRow = std::array<std::string, kDeviceColumns>;

// The "changed" mark of column 3.
inline constexpr std::string_view kChangedMark = "*";
// The choices of the menu column, in their order.
inline constexpr std::array<std::string_view, 4> kMenuChoices = {
    "全部", "堂食", "外卖", "推荐"};

// One device of the registry as the walk sees it.
struct RegisteredDevice {
  std::int32_t id = 0;
  std::string uid;
  std::string pro_uid;
  std::string terminal;  // the terminal number (first field of Name)
};

// Every device of `devices` as the walk sees it, in registry order (under the
// registry's lock).
std::vector<RegisteredDevice> RegisteredDevices(
    gateway::data::TMobileMgr& devices);

// What OK does with one row.
struct RowVerdict {
  enum class Kind {
    kSkipped,    // no device number: ignored
    kUnchanged,  // not marked: the stored settings stay
    kRefused,    // a message is shown; the stored settings stay
    kUpdate,     // device `device` gets `name`
    kAdd,        // a new device `uid` with number `id` gets `name`
  };
  Kind kind = Kind::kSkipped;
  int device = -1;  // registry index (kUpdate)
  std::int32_t id = 0;
  std::string uid;      // kAdd
  std::string name;     // "terminal,desk,login,password,menu"
  std::string message;  // kRefused
  std::string holder;   // kRefused for a number another device holds: its uid
};

// The walk of OK over `rows` (trimming columns 1 and 2 in place). A row
// without a device number is skipped; one without a terminal number is
// refused. A changed row is refused when a field holds a comma (it would
// shift the fields kept in the name) or when its terminal number is the one
// of any other device (gateway::data::SameTerminal): of the rows decided above
// it as decided, of every other device as stored. A changed row with no
// registry number registers its device number as a new device (the next free
// number), unless a device already answers to that number. The verdicts come in
// row order.
std::vector<RowVerdict> WalkDeviceGrid(
    std::vector<DeviceRow>& rows, const std::vector<RegisteredDevice>& devices);

// The message texts of the walk.
inline constexpr std::string_view kEmptyNameText = "设备名称(编号)不能为空！";
inline constexpr std::string_view kDuplicateNameText =
    "设备名称(编号)重复，不能保存：";
inline constexpr std::string_view kCommaText =
    "名称、台号、登录和密码中不能有逗号，不能保存：";
inline constexpr std::string_view kDuplicateUidText =
    "设备号已登记，不能保存：";

// The refusal of terminal number `name`, which the device `holder` (its
// device number) holds: kDuplicateNameText, the number and the holder.
std::string DuplicateNameText(std::string_view name, std::string_view holder);

}  // namespace gateway::settings
