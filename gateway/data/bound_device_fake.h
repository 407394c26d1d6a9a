// A registered handheld bound to where it sends from, as a login the
// back-end accepted there binds it (tests only): requests from elsewhere,
// and all requests before a login, are refused.
#pragma once

#include <string>
#include <string_view>

#include "gateway/data/mobile_mgr.h"

namespace gateway::data {

// Binds the device of `uid` (registered) to `place`, its waiter `waiter`.
inline void BindAsLoggedIn(TMobileMgr& devices, std::string_view uid,
                           std::string_view place = "10.0.0.5",
                           std::string_view waiter = "") {
  Mobile& device = devices.Items(devices.IndexOfUid(uid));
  device.LoginPlace = std::string(place);
  device.LoginWaiter = std::string(waiter);
}

}  // namespace gateway::data
