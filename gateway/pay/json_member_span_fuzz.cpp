// Fuzzes the raw-span reader of signed answers: any bytes, no crash, and every
// span lies inside the text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "gateway/pay/json_member_span.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto members = gateway::pay::ReadJsonMemberSpans(text);
  if (!members) return 0;
  for (const auto& member : *members) {
    if (member.value.data() < text.data() ||
        member.value.data() + member.value.size() > text.data() + text.size()) {
      std::abort();
    }
  }
  (void)gateway::pay::OnlyMember(*members, "sign");
  return 0;
}
