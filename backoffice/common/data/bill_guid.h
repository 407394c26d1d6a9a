// `NewGuidString`: a new bill GUID (`Bill_Guidcode`, the bill's concurrency
// token) in the registry form "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", upper
// case, 38 characters. Any thread.
#pragma once

#include <string>
#include <string_view>

namespace backoffice::common {

// A fresh random GUID in the registry form.
std::string NewGuidText();

// Sets `new_guid` to a fresh GUID that differs from `old_guid` and returns
// true; after 51 attempts without a different one, returns false with
// `new_guid` untouched.
[[nodiscard]] bool NewGuidString(std::string_view old_guid,
                                 std::string& new_guid);

}  // namespace backoffice::common
