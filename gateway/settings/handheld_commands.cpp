/*
 * Runs the command-line registry commands over a TMobileMgr. Add and remove hold the registry's
 * FileScope, reload the registry with its count cap lifted, change it, and save it. Every refusal
 * becomes exit code 1 with a line on err beginning "ZQ: ". AddHandheld builds one marked,
 * numberless grid row and runs WalkDeviceGrid over it, so the command refuses and numbers devices
 * by the same rules as the settings form. It then adds its own 1 to 9999 range check. A load
 * problem noted by the registry is put in front of err on success.
 */
#include "gateway/settings/handheld_commands.h"

#include <algorithm>
#include <exception>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "gateway/data/hand_set_table.h"
#include "gateway/data/mobile_mgr.h"
#include "gateway/settings/device_grid.h"

namespace gateway::settings {
namespace {

using gateway::data::SameTerminal;
using gateway::data::TMobileMgr;

// This bounds both the accepted UID length and how much of a rejected UID is echoed back.
constexpr std::size_t kMaxUidBytes = 64;

// A refusal writes nothing to standard output and exactly one newline-terminated line to standard
// error.
HandheldCommandResult Refused(std::string line) {
  return {1, "", "ZQ: " + line + "\n"};
}

std::string MalformedUidLine(std::string_view uid) {
  std::string shown;
  for (const char c : uid.substr(0, kMaxUidBytes)) {
    // Control bytes and DEL print as '?', so a rejected UID shows as one line. Bytes from 0x80 up
    // pass through unchanged.
    shown += static_cast<unsigned char>(c) < 0x20 || c == 0x7F ? '?' : c;
  }
  return "设备号无效：" + shown +
         " (malformed UID: 1-64 printable ASCII characters, no blank, comma, "
         "quote, <, >, & or \\, not starting with -)";
}

// Reads the registry for a change (within the caller's FileScope); false,
// with the refusal in `refusal`, when neither it nor its good copy can be
// read.
bool LoadForChange(TMobileMgr& devices, HandheldCommandResult& refusal) {
  // The cap must be lifted before the load so that no stored row is dropped, because the save that
  // follows writes back every loaded row.
  devices.SetMaxCount(std::numeric_limits<int>::max());
  if (devices.LoadFromFile() == TMobileMgr::LoadOutcome::kUnreadable) {
    refusal = Refused(devices.LoadProblem() + "，未作改动 (nothing changed)");
    return false;
  }
  return true;
}

// The notice of a registry read from its good copy, before `result`'s own.
HandheldCommandResult WithLoadNotice(const TMobileMgr& devices,
                                     HandheldCommandResult result) {
  // Only a non-empty LoadProblem is reported. It goes in front of the command's own err text, so
  // it reads first.
  if (!devices.LoadProblem().empty())
    result.err.insert(0, "ZQ: " + devices.LoadProblem() + "\n");
  return result;
}

HandheldCommandResult Save(TMobileMgr& devices, std::string done) {
  try {
    // A write failure becomes a refusal naming the list file and the exception text. On success
    // the done text goes to standard output.
    devices.SaveAll();
  } catch (const std::exception& error) {
    return Refused("保存失败：" + devices.GetListFileName() + ": " +
                   error.what() + " (the registry could not be written)");
  }
  return WithLoadNotice(devices, {0, done + "\n", ""});
}

// The largest terminal number: a request's line 1 carries it in four
// columns where the language form cuts it.
constexpr int kMaxTerminal = 9999;

std::string Padded(int number) {
  std::string name = std::to_string(number);
  // Short numbers are padded to three digits and longer ones kept: 7 gives "007", 1234 gives
  // "1234".
  if (name.size() < 3) name.insert(0, 3 - name.size(), '0');
  return name;
}

// The lowest number no device holds as its terminal number, with zeros to
// three digits; nullopt when every number up to `hand_sets` (or 9999) is
// held.
std::optional<std::string> DefaultName(
    const std::vector<RegisteredDevice>& registered,
    std::optional<int> hand_sets) {
  const int last = hand_sets.value_or(kMaxTerminal);
  // The bound is the smaller of hand_sets and 9999. If "001" and "3" are held, 1 is taken, 2 is
  // free, and the result is "002". A hand_sets of 0 or below runs no iteration and yields nullopt.
  for (int number = 1; number <= last && number <= kMaxTerminal; ++number) {
    std::string name = Padded(number);
    if (std::none_of(registered.begin(), registered.end(),
                     [&name](const RegisteredDevice& device) {
                       // SameTerminal compares by value, so a stored "3" blocks "003".
                       return SameTerminal(device.terminal, name);
                     })) {
      return name;
    }
  }
  return std::nullopt;
}

// The refusal of terminal number `name`, empty when the back-end can serve
// it: 1 to 4 digits, at least 1, and no larger than the handsets of the
// back-end's table when it is there.
std::string TerminalRefusal(const std::string& name,
                            std::optional<int> hand_sets) {
  // The digit and length test runs before stoi, which keeps stoi within int and free of
  // exceptions. Empty or non-digit text maps to 0 and gets the same refusal as "0". So "0007"
  // passes as 7, while "12345" and "7a" are refused.
  const bool digits = !name.empty() && name.size() <= 4 &&
                      std::all_of(name.begin(), name.end(),
                                  [](char c) { return c >= '0' && c <= '9'; });
  const int number = digits ? std::stoi(name) : 0;
  if (number < 1) {
    return "终端号须为 1 至 9999 的整数，不能保存：" + name +
           " (the terminal number must be a whole number from 1 to 9999)";
  }
  // The handset limit applies only when hand_sets is known.
  if (hand_sets && number > *hand_sets) {
    const std::string count = std::to_string(*hand_sets);
    return "终端号 " + name + " 超出后台的手持设备数 " + count +
           "，不能保存 (the back-end serves handsets 1 to " + count +
           " only, as " + std::string(gateway::data::kHandSetTableShown) +
           " says)";
  }
  return "";
}

}  // namespace

bool IsWellFormedUid(std::string_view uid) {
  if (uid.empty() || uid.size() > kMaxUidBytes || uid.front() == '-')
    return false;
  // The range test rejects blanks, control bytes, DEL and every byte from 0x80 up, whether char is
  // signed (such bytes are negative) or unsigned (they exceed 0x7F).
  return std::all_of(uid.begin(), uid.end(), [](char c) {
    return c > 0x20 && c < 0x7F &&
           std::string_view(",\"'<>&\\").find(c) == std::string_view::npos;
  });
}

HandheldCommandResult ListHandhelds(TMobileMgr& devices) {
  devices.SetMaxCount(std::numeric_limits<int>::max());
  // An empty registry gives exit code 0 with empty output.
  if (devices.LoadForReading() == TMobileMgr::LoadOutcome::kUnreadable)
    return Refused(devices.LoadProblem());
  HandheldCommandResult result;
  for (int i = 0; i < devices.Count(); ++i) {
    const std::string uid = devices.Items(i).Uid;
    result.out += uid + "\t" + devices.GetDevName(uid) + "\t" +
                  devices.GetDevDesk(uid) + "\t" + devices.GetDevLogin(uid);
    // A negative result means no earlier device shares this handset. Otherwise the row gets the
    // fifth, tab-separated field naming the first device's UID.
    if (const int earlier = devices.EarlierOfSameHandSet(i); earlier >= 0) {
      const std::string& first = devices.Items(earlier).Uid;
      result.out += "\t与 " + first +
                    " 是后台的同一台手持设备，暂停服务 (the back-end handset "
                    "of " +
                    first + ": refused until it has its own number)";
    }
    result.out += "\n";
  }
  return WithLoadNotice(devices, std::move(result));
}

HandheldCommandResult AddHandheld(TMobileMgr& devices, std::string_view uid,
                                  std::optional<std::string_view> name,
                                  int max_devices,
                                  std::optional<int> hand_sets) {
  // The UID and name checks come before the lock is taken, so malformed input never reads the
  // registry file.
  if (!IsWellFormedUid(uid)) return Refused(MalformedUidLine(uid));
  if (name && std::any_of(name->begin(), name->end(), [](char c) {
        return static_cast<unsigned char>(c) < 0x20 || c == 0x7F;
      })) {
    return Refused(
        "设备名称(编号)中不能有控制字符，不能保存 (name holds a "
        "control character)");
  }
  // The scope lives until return, so the load, the checks and the SaveAll all work on one state of
  // the registry.
  const TMobileMgr::FileScope scope(devices);
  HandheldCommandResult refusal;
  if (!LoadForChange(devices, refusal)) return refusal;
  if (devices.IndexOfUid(uid) >= 0) {
    return Refused(std::string(kDuplicateUidText) + std::string(uid) +
                   " (already registered)");
  }
  // A handheld refused for sharing an earlier one's handset takes no place.
  if (devices.PlaceOf(devices.Count()) >= max_devices) {
    return Refused("设备数已达上限 " + std::to_string(max_devices) +
                   " (MaxDevices)，不能保存：" + std::string(uid) +
                   " (device cap reached)");
  }
  // The new handheld as the grid's first empty row holds it.
  const std::vector<RegisteredDevice> registered = RegisteredDevices(devices);
  // The one row has no registry number and is marked as changed, so the walk treats it as a new
  // device. The same registered snapshot serves both the default name and the walk.
  std::vector<DeviceRow> rows(1);
  rows[0][kColUid] = std::string(uid);
  if (name) {
    rows[0][kColName] = std::string(*name);
  } else if (const auto free = DefaultName(registered, hand_sets)) {
    rows[0][kColName] = *free;
  } else {
    return Refused("没有空闲的终端号：后台的 " +
                   std::to_string(hand_sets.value_or(kMaxTerminal)) +
                   " 台手持设备都已登记，不能保存：" + std::string(uid) +
                   " (every handset number is registered)");
  }
  rows[0][kColMark] = std::string(kChangedMark);
  // The walk returns one verdict per row, so front() is the verdict for this row. When the refusal
  // names a holder, the clause names the number as trimmed, e.g. "01" held by A.
  const RowVerdict verdict = WalkDeviceGrid(rows, registered).front();
  if (verdict.kind != RowVerdict::Kind::kAdd) {
    return Refused(verdict.message +
                   (verdict.holder.empty()
                        ? std::string()
                        : " (terminal number " + rows[0][kColName] +
                              " is held by handheld " + verdict.holder + ")"));
  }
  // The range check runs after the walk, so a duplicate or comma refusal is reported first. It
  // reads the terminal number as the walk trimmed it.
  if (const std::string number_refusal =
          TerminalRefusal(rows[0][kColName], hand_sets);
      !number_refusal.empty()) {
    return Refused(number_refusal);
  }
  // The device is added under the walk's next registry number. Its Name is then set to the
  // verdict's comma-joined fields.
  const int index = devices.AddDevice(uid, "", std::to_string(verdict.id));
  devices.Items(index).Name = verdict.name;
  HandheldCommandResult result =
      Save(devices, "已登记手持设备 " + std::string(uid) + "，名称 " +
                        rows[0][kColName] + " (handheld registered)");
  // This notice goes only with a successful add, and only when no handset count was available to
  // check against.
  if (result.exit_code == 0 && !hand_sets) {
    result.err +=
        "ZQ: " + std::string(gateway::data::kHandSetTableShown) +
        " 还没有 (QvHandSet 尚未在此目录启动)，终端号未与后台的手持设备数核对，"
        "登录时由后台检查 (the back-end's handset table is not there yet: "
        "the number is checked at the handheld's login)\n";
  }
  return result;
}

HandheldCommandResult RemoveHandheld(TMobileMgr& devices,
                                     std::string_view uid) {
  if (!IsWellFormedUid(uid)) return Refused(MalformedUidLine(uid));
  const TMobileMgr::FileScope scope(devices);
  HandheldCommandResult refusal;
  if (!LoadForChange(devices, refusal)) return refusal;
  // A missing UID is refused before Delete, so no save happens for it.
  const int index = devices.IndexOfUid(uid);
  if (index < 0) {
    return Refused("设备号未登记：" + std::string(uid) + " (no such handheld)");
  }
  devices.Delete(index);
  return Save(devices,
              "已删除手持设备 " + std::string(uid) + " (handheld removed)");
}

}  // namespace gateway::settings
