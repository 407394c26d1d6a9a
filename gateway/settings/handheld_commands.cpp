#include "gateway/settings/handheld_commands.h"

#include <algorithm>
#include <exception>
#include <limits>
#include <vector>

#include "gateway/data/mobile_mgr.h"
#include "gateway/settings/device_grid.h"

namespace gateway::settings {
namespace {

using gateway::data::TMobileMgr;

constexpr std::size_t kMaxUidBytes = 64;

HandheldCommandResult Refused(std::string line) {
  return {1, "", "ZQ: " + line + "\n"};
}

std::string MalformedUidLine(std::string_view uid) {
  std::string shown;
  for (const char c : uid.substr(0, kMaxUidBytes)) {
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
  if (!devices.LoadProblem().empty())
    result.err.insert(0, "ZQ: " + devices.LoadProblem() + "\n");
  return result;
}

HandheldCommandResult Save(TMobileMgr& devices, std::string done) {
  try {
    devices.SaveAll();
  } catch (const std::exception& error) {
    return Refused("保存失败：" + devices.GetListFileName() + ": " +
                   error.what() + " (the registry could not be written)");
  }
  return WithLoadNotice(devices, {0, done + "\n", ""});
}

// The registry number the grid gives a new device, with zeros to three
// digits, or the next one no device holds as its terminal number.
std::string DefaultName(const std::vector<RegisteredDevice>& registered) {
  std::int32_t number = 1;
  for (const RegisteredDevice& device : registered)
    number = std::max(number, device.id + 1);
  for (;; ++number) {
    std::string name = std::to_string(number);
    if (name.size() < 3) name.insert(0, 3 - name.size(), '0');
    if (std::none_of(registered.begin(), registered.end(),
                     [&name](const RegisteredDevice& device) {
                       return device.terminal == name;
                     })) {
      return name;
    }
  }
}

}  // namespace

bool IsWellFormedUid(std::string_view uid) {
  if (uid.empty() || uid.size() > kMaxUidBytes || uid.front() == '-')
    return false;
  return std::all_of(uid.begin(), uid.end(), [](char c) {
    return c > 0x20 && c < 0x7F &&
           std::string_view(",\"'<>&\\").find(c) == std::string_view::npos;
  });
}

HandheldCommandResult ListHandhelds(TMobileMgr& devices) {
  devices.SetMaxCount(std::numeric_limits<int>::max());
  if (devices.LoadForReading() == TMobileMgr::LoadOutcome::kUnreadable)
    return Refused(devices.LoadProblem());
  HandheldCommandResult result;
  for (int i = 0; i < devices.Count(); ++i) {
    const std::string uid = devices.Items(i).Uid;
    result.out += uid + "\t" + devices.GetDevName(uid) + "\t" +
                  devices.GetDevDesk(uid) + "\t" + devices.GetDevLogin(uid) +
                  "\n";
  }
  return WithLoadNotice(devices, std::move(result));
}

HandheldCommandResult AddHandheld(TMobileMgr& devices, std::string_view uid,
                                  std::optional<std::string_view> name,
                                  int max_devices) {
  if (!IsWellFormedUid(uid)) return Refused(MalformedUidLine(uid));
  if (name && std::any_of(name->begin(), name->end(), [](char c) {
        return static_cast<unsigned char>(c) < 0x20 || c == 0x7F;
      })) {
    return Refused(
        "设备名称(编号)中不能有控制字符，不能保存 (name holds a "
        "control character)");
  }
  const TMobileMgr::FileScope scope(devices);
  HandheldCommandResult refusal;
  if (!LoadForChange(devices, refusal)) return refusal;
  if (devices.IndexOfUid(uid) >= 0) {
    return Refused(std::string(kDuplicateUidText) + std::string(uid) +
                   " (already registered)");
  }
  if (devices.Count() >= max_devices) {
    return Refused("设备数已达上限 " + std::to_string(max_devices) +
                   " (MaxDevices)，不能保存：" + std::string(uid) +
                   " (device cap reached)");
  }
  // The new handheld as the grid's first empty row holds it.
  const std::vector<RegisteredDevice> registered = RegisteredDevices(devices);
  std::vector<DeviceRow> rows(1);
  rows[0][kColUid] = std::string(uid);
  rows[0][kColName] = name ? std::string(*name) : DefaultName(registered);
  rows[0][kColMark] = std::string(kChangedMark);
  const RowVerdict verdict = WalkDeviceGrid(rows, registered).front();
  if (verdict.kind != RowVerdict::Kind::kAdd) return Refused(verdict.message);
  const int index = devices.AddDevice(uid, "", std::to_string(verdict.id));
  devices.Items(index).Name = verdict.name;
  return Save(devices, "已登记手持设备 " + std::string(uid) + "，名称 " +
                           rows[0][kColName] + " (handheld registered)");
}

HandheldCommandResult RemoveHandheld(TMobileMgr& devices,
                                     std::string_view uid) {
  if (!IsWellFormedUid(uid)) return Refused(MalformedUidLine(uid));
  const TMobileMgr::FileScope scope(devices);
  HandheldCommandResult refusal;
  if (!LoadForChange(devices, refusal)) return refusal;
  const int index = devices.IndexOfUid(uid);
  if (index < 0) {
    return Refused("设备号未登记：" + std::string(uid) + " (no such handheld)");
  }
  devices.Delete(index);
  return Save(devices,
              "已删除手持设备 " + std::string(uid) + " (handheld removed)");
}

}  // namespace gateway::settings
