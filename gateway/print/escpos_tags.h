// The tag mark-up of stored ticket models ("caippic\mod1.txt" ...): GBK text
// in which each ESC/POS command is written as a tag in angle brackets
// (`<Init>`, `<Algin Val="1">`, `<TSize Width="2" Height="2">` ...), so that
// the settings form can show and edit a model as text. Both conversions take
// any bytes: a truncated command or tag at the end, a missing value or an
// unknown tag never stops them, and no length ever reaches past the input.
// Pure functions; any thread.
#pragma once

#include <string>
#include <string_view>

#include "platform/text/gbk_text.h"

namespace gateway::print {

struct TagText {
  platform::text::GbkText tags;
  // The picture of the last GS * command met: its x and y bytes followed by
  // its x * y * 8 data bytes (as many as the input held); empty when there
  // was none.
  std::string bitmap;
};

// ESC/POS bytes -> tags. Commands start at a byte 1B, 1C or 1D that is not
// the last byte; a parameter past the end reads as 0. The bytes between
// commands are copied unchanged; a command without a tag of its own drops
// its two command bytes and leaves its parameters as ordinary bytes.
TagText EscPosToTags(std::string_view bytes);

// Tags -> ESC/POS bytes; `<Bmp>` writes GS * followed by `bitmap` (the one
// EscPosToTags gave for the same model). Text outside tags is copied
// unchanged; an unknown tag drops "<", its name and the character after it.
std::string TagsToEscPos(const platform::text::GbkText& tags,
                         std::string_view bitmap);

}  // namespace gateway::print
