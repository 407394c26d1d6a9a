// The gateway's keyed byte scramble, shared with the tablet clients: command
// names and login fields of tablet requests, a tablet's `query` reply, and the
// tablet skin files. Bytes in, bytes of the same length out. Pure functions;
// any thread.
#pragma once

#include <string>
#include <string_view>

namespace gateway::protocol {

// The longest key in bytes; a longer key is used only up to this length.
inline constexpr std::size_t kMaxScrambleKeyBytes = 158;

// Returns `text` scrambled under `key` (a client's UID, the store number in
// decimal, or the skin key). The result has the length of `text`.
std::string ScrambleStr(std::string_view text, std::string_view key);

// Returns the bytes that ScrambleStr turned into `scrambled` under `key`.
std::string UnscrambleStr(std::string_view scrambled, std::string_view key);

}  // namespace gateway::protocol
