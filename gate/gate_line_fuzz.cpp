// libFuzzer target: gate request lines come from a file another program
// wrote, so reading them must give a defined result for any bytes, and a line
// built from any value must stay one line.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "gate/gate_layout.h"
#include "gate/gate_line_builder.h"
#include "gate/gate_line_reader.h"
#include "gate/gate_request.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  using platform::text::GbkText;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  gate::GateLines lines;
  std::size_t start = 0;
  while (start <= bytes.size()) {
    const std::size_t end = bytes.find('\n', start);
    const std::size_t stop = end == std::string_view::npos ? bytes.size() : end;
    lines.push_back(GbkText::FromBytes(bytes.substr(start, stop - start)));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  (void)gate::GateRequest::Parse(lines);
  const GbkText value = GbkText::FromBytes(bytes);
  for (const gate::LineLayout& layout : gate::GateLayouts()) {
    for (const GbkText& line : lines) {
      const gate::GateLineReader reader(layout, line);
      for (const gate::GateField& field : layout.fields) {
        if (field.name.empty()) continue;
        (void)reader.ReadGbk(field.name);
        (void)reader.ReadInt(field.name);
        (void)reader.ReadQuantity(field.name);
        (void)reader.ReadMoney(field.name);
      }
    }
    gate::GateLineBuilder builder(layout);
    for (const gate::GateField& field : layout.fields) {
      if (!field.name.empty()) builder.Set(field.name, value);
    }
    const GbkText built = builder.Build();
    for (const char c : built.bytes()) {
      if (c == '\r' || c == '\n') __builtin_trap();
    }
  }
  return 0;
}
