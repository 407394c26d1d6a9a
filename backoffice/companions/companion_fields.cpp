/*
 * Splits requests on ";" into fields and builds replies whose fields pass through ReplyField.
 */
#include "backoffice/companions/companion_fields.h"

#include "platform/text/control_bytes.h"
#include "platform/text/number_text.h"

namespace backoffice::companions {

RequestFields::RequestFields(std::string_view request) {
  std::size_t start = 0;
  // Each ";" closes one field and text after the last one is dropped: "1;2" yields "1", then the
  // search from 2 returns npos and the loop ends.
  for (std::size_t end = request.find(';'); end != std::string_view::npos;
       end = request.find(';', start)) {
    fields_.emplace_back(request.substr(start, end - start));
    start = end + 1;
  }
}

const std::string& RequestFields::Text(std::size_t index) const {
  // A static empty string lets Text return a reference for any index.
  static const std::string kEmpty;
  return index < fields_.size() ? fields_[index] : kEmpty;
}

int RequestFields::Number(std::size_t index, int fallback) const {
  if (index >= fields_.size()) return fallback;
  return platform::text::StrToIntDefault(fields_[index], fallback);
}

std::string ReplyField(std::string_view value) {
  std::string field = platform::text::BlankControlBytes(value);
  // Runs after control bytes are blanked; "x;0;" becomes "x,0,".
  for (char& c : field) {
    if (c == ';') c = ',';
  }
  return field;
}

std::string AcceptedReply(std::initializer_list<std::string_view> fields) {
  std::string reply = "0;";
  for (std::string_view field : fields) {
    reply += ReplyField(field);
    reply += ';';
  }
  return reply;
}

std::string RefusedReply(std::string_view reason) {
  return "1;" + ReplyField(reason) + ";";
}

}  // namespace backoffice::companions
