// NameValueList: an ordered list of "name=value" lines, as the system keeps
// request parameters: a name is the text before the first "=", found without
// regard to ASCII case; the first matching line wins. UTF-8. Value type; one
// thread at a time.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace backoffice::common {

class NameValueList {
 public:
  NameValueList() = default;
  explicit NameValueList(std::vector<std::string> lines)
      : lines_(std::move(lines)) {}

  const std::vector<std::string>& lines() const { return lines_; }
  std::size_t size() const { return lines_.size(); }

  // Appends `line` as it stands (a duplicate name is kept, after the first).
  void Add(std::string line) { lines_.push_back(std::move(line)); }

  // Index of the first line named `name`, or nullopt.
  [[nodiscard]] std::optional<std::size_t> IndexOfName(
      std::string_view name) const;
  // The value of the first line named `name`; empty when there is none.
  std::string Value(std::string_view name) const;
  // Replaces the value of the first line named `name`, or appends
  // "name=value"; an empty `value` removes that line instead.
  void SetValue(std::string_view name, std::string_view value);

  // The name (text before the first "=", or the whole line) and the value
  // (text after it, or empty) of a line.
  static std::string_view NameOf(std::string_view line);
  static std::string_view ValueOf(std::string_view line);

 private:
  std::vector<std::string> lines_;
};

}  // namespace backoffice::common
