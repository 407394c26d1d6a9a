// Values of a handheld request that become part of a file name (a menu
// number, a uid): each must stay one plain name inside its folder. Pure
// functions; any thread.
#pragma once

#include <string>
#include <string_view>

namespace gateway::protocol {

// Whether such a value is a plain name is gateway::data::IsPlainName.

// The error-reply message for a refused name: `what` (UTF-8, "菜谱号"),
// "无效：" and the name with its control bytes blanked.
std::string RefusedNameText(std::string_view what, std::string_view part);

}  // namespace gateway::protocol
