// GateLineReader: reads the fields of one gate request line by the table
// (gate_layout.h). A field is its columns trimmed of blanks and control bytes;
// columns beyond the end of a short line read as empty, and a double-byte
// character that crosses a field's edge is left out. Holds its own copy of the
// line; any thread once built.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gate/gate_layout.h"
#include "platform/money/money.h"
#include "platform/money/quantity.h"
#include "platform/text/gbk_text.h"

namespace gate {

class GateLineReader {
 public:
  // Reads `line` as a `kind` line of `code`. Throws std::invalid_argument when
  // the table has no such line.
  GateLineReader(std::string_view code, LineKind kind,
                 platform::text::GbkText line);
  // Reads `line` by `layout`, which must outlive the reader.
  GateLineReader(const LineLayout& layout, platform::text::GbkText line);

  // The field's bytes, trimmed. Each Read throws std::invalid_argument for a
  // name the line does not have.
  platform::text::GbkText ReadGbk(std::string_view name) const;
  // The field as UTF-8 (a byte that is no GBK character becomes '?').
  std::string ReadText(std::string_view name) const;
  // The field as a whole number (optional sign, decimal digits); nullopt when
  // it is empty or not one.
  std::optional<int> ReadInt(std::string_view name) const;
  // The field as a decimal (ParseQuantity, ParseMoney); nullopt when it is
  // empty or not one.
  std::optional<platform::money::Quantity> ReadQuantity(
      std::string_view name) const;
  std::optional<platform::money::Money> ReadMoney(std::string_view name) const;

  const platform::text::GbkText& line() const { return line_; }
  const LineLayout& layout() const { return *layout_; }

 private:
  struct Span {
    std::size_t first;  // 1-based
    std::size_t last;   // inclusive; SIZE_MAX for the rest of the line
  };
  const GateField& FieldOrThrow(std::string_view name,
                                std::size_t* index) const;

  const LineLayout* layout_;
  platform::text::GbkText line_;
  std::vector<Span> spans_;  // the columns read, per field of the layout
};

}  // namespace gate
