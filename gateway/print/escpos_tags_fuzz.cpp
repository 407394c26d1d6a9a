// Any bytes through both tag conversions: stored models and edited tag text
// come from outside.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "gateway/print/escpos_tags.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const gateway::print::TagText converted = gateway::print::EscPosToTags(bytes);
  (void)gateway::print::TagsToEscPos(converted.tags, converted.bitmap);
  // The same bytes read as edited tag text, with the bitmap they gave.
  (void)gateway::print::TagsToEscPos(
      platform::text::GbkText(std::string(bytes)), converted.bitmap);
  return 0;
}
