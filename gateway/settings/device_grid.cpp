/*
 * Takes a snapshot of the device registry and checks edited rows of the handheld-device grid
 * against it, giving one verdict per row in row order. WalkDeviceGrid trims each row's uid and
 * name cells in place. It then drops or refuses rows with no uid, no name or no change mark. For
 * marked rows it refuses commas, terminal numbers held by another device, and a new row's uid that
 * is already known. Otherwise it joins the fields and decides an update or an add. Terminal
 * numbers and uids it accepts are recorded during the walk, so later rows in the same walk are
 * checked against them too.
 */
#include "gateway/settings/device_grid.h"

#include <algorithm>
#include <optional>

#include "gateway/data/mobile_mgr.h"
#include "platform/text/number_text.h"
#include "platform/text/trim.h"

namespace gateway::settings {
namespace {

using gateway::data::SameTerminal;
using Kind = RowVerdict::Kind;

// The trimmed text replaces the cell, so the checks below and the caller's row both see it.
void TrimCell(std::string& cell) {
  cell = std::string(platform::text::TrimSpaces(cell));
}

}  // namespace

std::string DuplicateNameText(std::string_view name, std::string_view holder) {
  return std::string(kDuplicateNameText) + std::string(name) + "，手持设备 " +
         std::string(holder) + " 已用此编号";
}

// Entries follow the registry's order, so index i here is devices.Items(i); WalkDeviceGrid's
// verdict.device indexes into this order.
std::vector<RegisteredDevice> RegisteredDevices(
    gateway::data::TMobileMgr& devices) {
  std::vector<RegisteredDevice> registered;
  for (int i = 0; i < devices.Count(); ++i) {
    const gateway::data::Mobile& device = devices.Items(i);
    registered.push_back(
        {device.Id, device.Uid, device.ProUid, devices.GetDevName(device.Uid)});
  }
  return registered;
}

std::vector<RowVerdict> WalkDeviceGrid(
    std::vector<DeviceRow>& rows,
    const std::vector<RegisteredDevice>& devices) {
  // Each device's terminal number: as stored until its row is decided.
  std::vector<std::string> terminals;
  // New ids start one past the largest registered id: ids 3 and 7 give 8, and an empty registry
  // gives 1.
  std::int32_t next_id = 1;
  for (const RegisteredDevice& device : devices) {
    terminals.push_back(device.terminal);
    next_id = std::max(next_id, device.id + 1);
  }
  // Terminal numbers of the devices this walk adds.
  std::vector<std::string> added;
  std::vector<std::string> added_uids;

  // The device number of the device that holds terminal number `name`;
  // nullopt when none does.
  const auto holder = [&](std::string_view name,
                          int self) -> std::optional<std::string> {
    // Skipping `self` lets a device keep its own terminal number; new rows pass -1, which skips
    // none.
    for (std::size_t i = 0; i < terminals.size(); ++i) {
      if (static_cast<int>(i) != self && SameTerminal(terminals[i], name))
        return devices[i].uid;
    }
    for (std::size_t i = 0; i < added.size(); ++i) {
      if (SameTerminal(added[i], name)) return added_uids[i];
    }
    return std::nullopt;
  };
  // A uid counts as taken if it matches any device's uid or pro_uid, or a uid added earlier in
  // this walk.
  const auto device_of_uid = [&](std::string_view uid) {
    for (const RegisteredDevice& device : devices) {
      if (device.uid == uid || device.pro_uid == uid) return true;
    }
    return std::find(added_uids.begin(), added_uids.end(), uid) !=
           added_uids.end();
  };

  std::vector<RowVerdict> verdicts;
  verdicts.reserve(rows.size());
  for (DeviceRow& row : rows) {
    TrimCell(row[kColUid]);
    TrimCell(row[kColName]);
    RowVerdict verdict;
    const std::string& name = row[kColName];
    // The uid is checked before the name, so a grid line without a uid gets a default verdict
    // rather than a refusal.
    if (row[kColUid].empty()) {
      verdicts.push_back(std::move(verdict));
      continue;
    }
    if (name.empty()) {
      verdict.kind = Kind::kRefused;
      verdict.message = std::string(kEmptyNameText);
      verdicts.push_back(std::move(verdict));
      continue;
    }
    if (row[kColMark] != kChangedMark) {
      verdict.kind = Kind::kUnchanged;
      verdicts.push_back(std::move(verdict));
      continue;
    }
    const bool has_id = !row[kColId].empty();
    int device = -1;
    if (has_id) {
      // Text that does not parse becomes 0 and matches only a device whose id is 0.
      const std::int32_t id = platform::text::StrToIntDefault(row[kColId], 0);
      for (std::size_t i = 0; i < devices.size(); ++i) {
        if (devices[i].id == id) {
          device = static_cast<int>(i);
          break;
        }
      }
      if (device < 0) {
        // A row whose device is gone from the registry stores nothing.
        verdict.kind = Kind::kUnchanged;
        verdicts.push_back(std::move(verdict));
        continue;
      }
    }
    std::string fields[5] = {name, row[kColDesk], row[kColLogin],
                             row[kColPassword], row[kColMenu]};
    for (std::size_t i = 1; i < 5; ++i)
      fields[i] = std::string(platform::text::TrimSpaces(fields[i]));
    // Only the name, desk, login and password cells are searched for commas; these cells are
    // joined with commas below.
    if (std::any_of(std::begin(fields), std::begin(fields) + 4,
                    [](const std::string& field) {
                      return field.find(',') != std::string::npos;
                    })) {
      verdict.kind = Kind::kRefused;
      verdict.message = std::string(kCommaText) + name;
    } else if (const std::optional<std::string> held = holder(name, device)) {
      verdict.kind = Kind::kRefused;
      verdict.holder = *held;
      verdict.message = DuplicateNameText(name, *held);
    } else if (!has_id && device_of_uid(row[kColUid])) {
      verdict.kind = Kind::kRefused;
      verdict.message = std::string(kDuplicateUidText) + row[kColUid];
    } else {
      verdict.name = fields[0] + "," + fields[1] + "," + fields[2] + "," +
                     fields[3] + "," + fields[4];
      if (has_id) {
        verdict.kind = Kind::kUpdate;
        verdict.device = device;
        verdict.id = devices[static_cast<std::size_t>(device)].id;
        // Later rows now see the new terminal number as held, and the old one as free.
        terminals[static_cast<std::size_t>(device)] = name;
      } else {
        verdict.kind = Kind::kAdd;
        // With next_id 8, the first added row gets 8 and the next gets 9.
        verdict.id = next_id++;
        verdict.uid = row[kColUid];
        added.push_back(name);
        added_uids.push_back(row[kColUid]);
      }
    }
    verdicts.push_back(std::move(verdict));
  }
  return verdicts;
}

}  // namespace gateway::settings
