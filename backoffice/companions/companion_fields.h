// The texts of the companion convention: a request or a reply is a list of
// fields, each followed by ";" ("1;2;" asks, "0;A001;" answers). UTF-8. Pure
// functions; any thread.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace backoffice::companions {

// The fields of a request, each the text before its ";" (empty fields kept).
// Text after the last ";" is no field: "1;2" has the one field "1", as the
// family's entries read a value without its closing ";" as absent.
class RequestFields {
 public:
  explicit RequestFields(std::string_view request);

  std::size_t size() const { return fields_.size(); }
  // Field `index` (0 = the caller's call mode), "" beyond the last.
  const std::string& Text(std::size_t index) const;
  // Field `index` as a 32-bit integer (blanks around allowed), `fallback`
  // when it is missing or not a number.
  int Number(std::size_t index, int fallback) const;

 private:
  std::vector<std::string> fields_;
};

// The reply of a dialog that ended with a choice or consent: "0;" then each
// field followed by ";". A ";" inside a value becomes "," and control bytes
// blanks, so a value can never add or split a field.
std::string AcceptedReply(std::initializer_list<std::string_view> fields);

// The reply of a dialog that ended without one: "1;" + `reason` + ";", the
// reason cleaned as above. "1;cancelled;" when the person cancelled.
std::string RefusedReply(std::string_view reason = "cancelled");

// `value` as one reply field: ";" -> ",", control bytes -> blanks.
std::string ReplyField(std::string_view value);

}  // namespace backoffice::companions
