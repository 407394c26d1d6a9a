// The small readers of the payment peers' and the cloud-pay library's JSON
// answers: never throwing, a missing or odd member reads as nullopt. Pure
// functions; any thread.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace gateway::pay {

// The JSON object `text` holds; nullopt for anything else (not JSON, cut
// short, an array, a number).
std::optional<nlohmann::json> ParseJsonObject(std::string_view text);

// The member `name` of `object` as text: a string as it stands, a number or
// literal as JSON writes it, an object or array as compact JSON; nullopt when
// absent or null.
std::optional<std::string> MemberText(const nlohmann::json& object,
                                      std::string_view name);

// The member `name` as an integer (a JSON integer, or a string of digits);
// nullopt otherwise.
std::optional<long long> MemberInt(const nlohmann::json& object,
                                   std::string_view name);

}  // namespace gateway::pay
