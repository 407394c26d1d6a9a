/*
 * Pure helpers for the detail grid's colours and a money field's key filter.
 */
#include "backoffice/common/rules/form_rules.h"

namespace backoffice::common {

std::optional<int> DetailLineColour(bool estimate, bool estimate_changed,
                                    bool free_line, bool sb38, int zs_color) {
  std::optional<int> colour;
  if (estimate && !estimate_changed) colour = 255;
  // This runs after the red rule, so a free line's colour overrides it: an unweighed free line
  // gets zs_color with SB38 off and stays red with SB38 on.
  if (!sb38 && free_line) colour = zs_color;
  return colour;
}

std::optional<int> DetailLineTextColour(std::optional<int> background) {
  if (!background) return std::nullopt;
  const int red = *background & 0xff;
  const int green = (*background >> 8) & 0xff;
  const int blue = (*background >> 16) & 0xff;
  // Perceived brightness (ITU-R BT.601 weights), 0..255000.
  const int brightness = 299 * red + 587 * green + 114 * blue;
  // The weights sum to 1000, so 128000 is the midpoint. Red 255 gives 76245 and gets white text;
  // white 0xFFFFFF gives 255000 and gets none.
  if (brightness >= 128 * 1000) return std::nullopt;
  return 0xFFFFFF;
}

bool AcceptMoneyKey(std::string_view text, std::size_t caret, char key) {
  if (key == 8 || key == 13 || key == 127) return true;
  const std::size_t dot = text.find('.');
  if (key == '.') return dot == std::string_view::npos;
  if (key < '0' || key > '9') return false;
  if (dot == std::string_view::npos) return true;
  const std::size_t decimals = text.size() - dot - 1;
  // For "12.34" (dot at 2), a digit at caret 3 or 4 is refused, and one at caret 2 or before is
  // accepted.
  return !(decimals >= 2 && caret + 2 >= text.size() && caret > dot);
}

}  // namespace backoffice::common
