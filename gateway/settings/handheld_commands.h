// The device registry from the command line (ZQ --handhelds, --add-handheld,
// --remove-handheld): the handhelds listed, registered and removed with the
// device grid's rules of the settings form, for a server without a display.
// Each command reads and writes the registry within its file lock, so it may
// run beside the gateway, which reads the changed registry at its next
// handheld request. Main thread of the command.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace gateway::data {
class TMobileMgr;
}

namespace gateway::settings {

// What a command says and how it ends: 0 done, 1 refused.
struct HandheldCommandResult {
  int exit_code = 0;
  std::string out;  // for standard output
  std::string err;  // for standard error: the refusal or a notice
};

// A UID the commands take: 1 to 64 printable ASCII characters without blank,
// comma, quote, '<', '>', '&' or '\', not starting with '-'.
bool IsWellFormedUid(std::string_view uid);

// The commands work on `devices` as its account names it (its MaxCount is
// lifted, so that no stored row is dropped by a command).

// One line per handheld: UID, terminal number, desk and login, separated by
// tabs; a handheld that is the back-end handset of one registered before it
// (and so refused) gets a fifth field that says so. Refused only when the
// registry and its good copy cannot be read.
HandheldCommandResult ListHandhelds(gateway::data::TMobileMgr& devices);

// Registers `uid` as the grid's empty row does (the next registry number;
// desk, login, password and menu empty) with terminal number `name`, by
// default the lowest number no device holds, with zeros to three digits.
// The terminal number is a whole number from 1 to 9999, unique by value
// ("003" is "3"), and no larger than `hand_sets`, the handsets the back-end
// serves, when that is known (a notice on standard error says when it is
// not). Refused when the uid or name is malformed, a device answers to the
// uid, another holds the number, `max_devices` handhelds are registered, the
// registry cannot be read or written.
HandheldCommandResult AddHandheld(gateway::data::TMobileMgr& devices,
                                  std::string_view uid,
                                  std::optional<std::string_view> name,
                                  int max_devices,
                                  std::optional<int> hand_sets);

// Removes the device that answers to `uid`. Refused when the uid is
// malformed, no device answers to it, or the registry cannot be read or
// written.
HandheldCommandResult RemoveHandheld(gateway::data::TMobileMgr& devices,
                                     std::string_view uid);

}  // namespace gateway::settings
