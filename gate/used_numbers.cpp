/*
 * Writes and reads the DL answer-data line holding a handset's highest running and gateway
 * numbers; both sides use the same field names, so UsedNumbersLine's output reads back equal.
 */
#include "gate/used_numbers.h"

#include "gate/gate_line_builder.h"
#include "gate/gate_line_reader.h"
#include "platform/text/number_text.h"

namespace gate {
namespace {

// A count's number of a field: its decimal digits, 0 for none.
std::int64_t NumberOf(std::string_view text) {
  // Text that DigitsValue refuses reads as 0, the same as none.
  return platform::text::DigitsValue(text).value_or(0);
}

}  // namespace

platform::text::GbkText UsedNumbersLine(const UsedNumbers& used) {
  return GateLineBuilder("DL", LineKind::kAnswerData)
      .Set("highest_number", used.running)
      .Set("highest_gate_number", used.gateway)
      .Build();
}

UsedNumbers ReadUsedNumbersLine(const platform::text::GbkText& line) {
  const GateLineReader reader("DL", LineKind::kAnswerData, line);
  return {NumberOf(reader.ReadText("highest_number")),
          NumberOf(reader.ReadText("highest_gate_number"))};
}

}  // namespace gate
