// CallCpApi: the bridge to the outside cloud-pay and coupon library "CpApi.dll"
// (on Linux "libCpApi.so" in AppDir, name matched without regard to case),
// loaded for each call by absolute path and unloaded before returning.
// Callers serialise calls (one handheld request at a time).
#pragma once

#include <string>
#include <string_view>

namespace gateway::data {

// Calls CpInit(store_uid, app_key) and then CpDoApi(method, params, "") of the
// library, all zero-terminated UTF-8 texts, and returns a copy of CpDoApi's
// zero-terminated answer (the library keeps ownership of it). Empty when the
// library, either export or the answer is missing. Never throws for a missing
// library.
std::string CallCpApi(std::string_view store_uid, std::string_view app_key,
                      std::string_view method, std::string_view params);

}  // namespace gateway::data
