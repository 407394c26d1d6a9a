// Rules the back-office dialogs share for their grids and edits: the
// background of a detail line and the keys a money field takes. Pure; any
// thread.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace backoffice::common {

// The background of a detail line, a Windows colour (0x00BBGGRR): an
// unweighed weighed dish is red (255); a free line, unless SB38 is on, has
// `zs_color`, which wins over the red; none for other lines.
std::optional<int> DetailLineColour(bool estimate, bool estimate_changed,
                                    bool free_line, bool sb38, int zs_color);

// The text colour of a detail line drawn on `background` (a Windows colour):
// white on a dark background such as the red of an unweighed dish, so that
// its text reads, enabled or not; none (the grid's own) on a light one or
// without a background.
std::optional<int> DetailLineTextColour(std::optional<int> background);

// Whether a money field takes `key` (a character, or 8 Backspace, 13 Enter,
// 127 Delete) typed at `caret` (0 = before the first character) into
// `text`: the three control keys always; "." unless the text has one; a
// digit unless the text has a "." with two digits after it already and the
// caret stands in those last two places; nothing else.
bool AcceptMoneyKey(std::string_view text, std::size_t caret, char key);

}  // namespace backoffice::common
