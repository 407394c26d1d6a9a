// The window messages between the gateway (ZQ) and the back-end (QvHandSet):
// WM_GATE with its LParam codes, in both directions, and the gateway's
// heartbeat to its watch window, and the gateway's exit code for a start it
// cannot make. Constants only; any thread.
#pragma once

#include <cstdint>

namespace gate {

// WM_GATE ($0500), WParam 0. Its LParam is one of the codes below, or in an
// announcement the sender's own window handle.
inline constexpr std::uint32_t kWmGate = 0x0500;

// T1.TXT is ready (to the back-end), or R1.TXT is (to the gateway).
inline constexpr std::int64_t kGateFileReady = 1;
// Echoed back by the back-end as they are.
inline constexpr std::int64_t kGateEcho10 = 10;
inline constexpr std::int64_t kGateEcho11 = 11;
// The back-end asks the gateway: T20.TXT is ready; the gateway's answer in
// R20.TXT comes back with the same code.
inline constexpr std::int64_t kGateReverse = 20;

// True when `value` can be a window handle (positive, 32 bits), so not one of
// the LParam codes.
constexpr bool IsWindowHandleValue(std::int64_t value) {
  return value > 0 && value <= 0x7FFFFFFF && value != kGateFileReady &&
         value != kGateEcho10 && value != kGateEcho11 && value != kGateReverse;
}

// The gateway's heartbeat, every second: WParam its process id, LParam 0.
inline constexpr std::uint32_t kWmHeartbeat = 3037;

// The gateway's exit code when it cannot serve at all (its handheld port is
// taken): the back-end stops with the reason instead of starting it again.
inline constexpr int kGatewayCannotStart = 3;

}  // namespace gate
