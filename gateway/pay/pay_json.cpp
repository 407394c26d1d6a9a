/*
 * Non-throwing readers of peer JSON. Parsing with exceptions off turns bad input into a discarded
 * value, and each getter tests the member's type before reading it, so a wrong type gives nullopt
 * rather than an exception.
 */
#include "gateway/pay/pay_json.h"

#include <charconv>

#include "gateway/pay/pay_channels_internal.h"

namespace gateway::pay {

std::optional<nlohmann::json> ParseJsonObject(std::string_view text) {
  nlohmann::json value = nlohmann::json::parse(text, nullptr, false);
  if (value.is_discarded() || !value.is_object()) return std::nullopt;
  return value;
}

std::optional<std::string> MemberText(const nlohmann::json& object,
                                      std::string_view name) {
  const auto found = object.find(name);
  if (found == object.end() || found->is_null()) return std::nullopt;
  if (found->is_string()) return found->get<std::string>();
  // The replace handler writes bad UTF-8 as U+FFFD instead of throwing; ensure_ascii is off, so
  // other text stays UTF-8.
  return found->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::optional<long long> MemberInt(const nlohmann::json& object,
                                   std::string_view name) {
  const auto found = object.find(name);
  if (found == object.end()) return std::nullopt;
  // A float such as 1.0 is no JSON integer and, like null, ends as nullopt.
  if (found->is_number_integer()) return found->get<long long>();
  if (!found->is_string()) return std::nullopt;
  const std::string& text = found->get_ref<const std::string&>();
  long long value = 0;
  // from_chars takes a leading minus but no plus, blanks or empty text, and all of the text must
  // be read: "12" and "-3" pass, while " 12", "12a" or a value past long long give nullopt.
  const auto [end, error] =
      std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) {
    return std::nullopt;
  }
  return value;
}

std::string AsciiJson(const nlohmann::json& value) {
  return value.dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
}

}  // namespace gateway::pay
