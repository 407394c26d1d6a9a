/*
 * Splits text at each separator byte into pieces appended to a list; the returning overload fills
 * a fresh vector through the appending one.
 */
#include "platform/text/split.h"

namespace platform::text {

void SplitStr(std::string_view text, char separator,
              std::vector<std::string>& list, bool keep_empty) {
  std::size_t begin = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != separator) continue;
    // Empty pieces, between two separators or before a leading one, are added only when keep_empty
    // is set.
    if (i > begin || keep_empty)
      list.emplace_back(text.substr(begin, i - begin));
    begin = i + 1;
  }
  // What follows the last separator; a trailing separator adds no empty piece.
  if (begin < text.size()) list.emplace_back(text.substr(begin));
}

std::vector<std::string> SplitStr(std::string_view text, char separator,
                                  bool keep_empty) {
  std::vector<std::string> list;
  SplitStr(text, separator, list, keep_empty);
  return list;
}

}  // namespace platform::text
