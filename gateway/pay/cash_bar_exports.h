// The exports of the bank payment library "CashBar_RTM.dll" (on Linux
// "libCashBar_RTM.so" in AppDir), named here once for the engine and the
// stand-ins of the tests. The Windows names carry the stdcall decoration
// ("_bootCashBarSDK@0"); the Linux library exports the plain C names. Texts
// are zero-terminated UTF-8; a reply stays the library's and is copied at
// once.
#pragma once

#include <cstdint>

namespace gateway::pay::cash_bar {

inline constexpr char kLibraryFile[] = "CashBar_RTM.dll";

// Starts the library.
inline constexpr char kBoot[] = "bootCashBarSDK";
using BootFn = void (*)();
// 0: the library shows no user interface.
inline constexpr char kSetNeedUi[] = "setNeedUICashBarSDK";
using SetNeedUiFn = void (*)(std::int32_t need_ui);
// One payment or refund; blocks until the library answers.
inline constexpr char kCallAndWait[] = "callCashBarSDKAndWaitResult";
using CallAndWaitFn = const char* (*)(const char* request);
// Stops the library.
inline constexpr char kQuit[] = "quitCashBarSDK";
using QuitFn = void (*)();
// Releases its resources.
inline constexpr char kClean[] = "cleanCashBarSDK";
using CleanFn = void (*)();

}  // namespace gateway::pay::cash_bar
