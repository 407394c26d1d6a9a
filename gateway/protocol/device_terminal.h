// The aggregator terminal of one handheld, from the table of the handhelds'
// terminals (gateway/data/secret_keys.h): the terminal id and key that its
// code payments use in place of the shop's. Reads the table at each call;
// any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace gateway::protocol {

struct DeviceTerminal {
  std::string id;
  std::string key;  // in the clear
};

// The terminal of the first line whose first three characters are
// `dev_name` and that has two commas; the key is the rest of the line (at
// most 255 characters), opened when it is protected. nullopt when there is
// no such line, the id or key is empty, or a protected key does not open.
std::optional<DeviceTerminal> FindDeviceTerminal(std::string_view dev_name);

}  // namespace gateway::protocol
