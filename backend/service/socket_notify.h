// `NotifySocketServer`: after every gate command the back-end tells a
// listener outside this system (host and port of H_B_SocketInfo) that the
// data changed: it connects, sends "#PX#QvHandSet" and closes at once.
// Nothing of it is ever reported: a listener that is missing, slow or
// refusing changes nothing. Main thread (blocks at most the time-out).
#pragma once

#include <chrono>
#include <string>
#include <string_view>

namespace backend {

// The greeting sent on each connection.
inline constexpr std::string_view kSocketGreeting = "#PX#QvHandSet";
// The port the notifier was designed for; H_B_SocketInfo replaces it.
inline constexpr int kDefaultSocketPort = 7258;
// How long one notify may wait for the connection.
inline constexpr std::chrono::milliseconds kSocketNotifyTimeout{300};

// Connects to `host`:`port` within `timeout`, sends the greeting and
// closes. An empty host or a port outside 1-65535 does nothing. Never
// throws.
void NotifySocketServer(
    const std::string& host, int port,
    std::chrono::milliseconds timeout = kSocketNotifyTimeout) noexcept;

}  // namespace backend
