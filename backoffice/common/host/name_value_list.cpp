/*
 * Looks up and edits "name=value" lines in order. Every lookup goes through IndexOfName, which
 * compares NameOf each line without ASCII case and stops at the first match. Value and SetValue
 * therefore see and change only that first line, and duplicates after it stay untouched.
 */
#include "backoffice/common/host/name_value_list.h"

#include "platform/text/ascii_case.h"

namespace backoffice::common {

std::string_view NameValueList::NameOf(std::string_view line) {
  // With no "=", find gives npos and substr(0, npos) is the whole line: "bare" is named "bare".
  return line.substr(0, line.find('='));
}

std::string_view NameValueList::ValueOf(std::string_view line) {
  const std::size_t equals = line.find('=');
  // Only the first "=" splits the line, so "a=b=c" has the value "b=c".
  return equals == std::string_view::npos ? std::string_view()
                                          : line.substr(equals + 1);
}

std::optional<std::size_t> NameValueList::IndexOfName(
    std::string_view name) const {
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    // The whole name must match: "ty" does not match "type", because NameOf("type=wx") is "type".
    if (platform::text::EqualsIgnoringAsciiCase(NameOf(lines_[i]), name)) {
      return i;
    }
  }
  return std::nullopt;
}

std::string NameValueList::Value(std::string_view name) const {
  const std::optional<std::size_t> index = IndexOfName(name);
  return index ? std::string(ValueOf(lines_[*index])) : std::string();
}

void NameValueList::SetValue(std::string_view name, std::string_view value) {
  const std::optional<std::size_t> index = IndexOfName(name);
  // An empty value means removal, so SetValue never writes a "name=" line; removing a missing name
  // does nothing.
  if (value.empty()) {
    if (index)
      lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(*index));
    return;
  }
  std::string line;
  line.reserve(name.size() + 1 + value.size());
  // The line is rebuilt with the caller's spelling of the name, so replacing "TABLE=12" via
  // "table" gives "table=0000".
  line.append(name).append("=").append(value);
  if (index) {
    lines_[*index] = std::move(line);
  } else {
    lines_.push_back(std::move(line));
  }
}

}  // namespace backoffice::common
