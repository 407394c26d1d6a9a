// The members of a JSON object text with each value's exact bytes as they
// arrived, for checking a signature over one member (the Alipay open API signs
// the text of its "..._response" member). Never re-serialises anything. Pure
// functions; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace gateway::pay {

struct JsonMemberSpan {
  std::string name;        // decoded
  std::string_view value;  // the value's bytes within the text, as sent
};

// The top-level members of the object `text` in their order. nullopt when
// `text` is not one object: bad nesting, an unterminated or malformed string,
// a control byte inside a string, a missing ':' or ',', or bytes after the
// closing brace (blanks aside). Scalars are only delimited here; a value is
// fully checked when it is parsed. The spans point into `text`.
[[nodiscard]] std::optional<std::vector<JsonMemberSpan>> ReadJsonMemberSpans(
    std::string_view text);

// The value of the only member named `name`; nullopt when there is none or
// more than one (a second copy could say something else than the signed one).
[[nodiscard]] std::optional<std::string_view> OnlyMember(
    const std::vector<JsonMemberSpan>& members, std::string_view name);

}  // namespace gateway::pay
