// GateLineBuilder: writes one gate request line of the table (gate_layout.h)
// from field values given by name. Values are UTF-8 (converted to GBK, a
// character without a GBK form becoming '?') or GbkText; control bytes in a
// value become blanks, so no field can end the line or add one. One builder
// per line; not shared between threads.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "gate/gate_layout.h"
#include "platform/money/money.h"
#include "platform/money/quantity.h"
#include "platform/text/gbk_text.h"

namespace gate {

class GateLineBuilder {
 public:
  // The `kind` line of `code`. Throws std::invalid_argument when the table has
  // no such line.
  GateLineBuilder(std::string_view code, LineKind kind);
  // A line of `layout`, which must outlive the builder.
  explicit GateLineBuilder(const LineLayout& layout);

  // Sets field `name` (every field of that name, when it appears twice).
  // Throws std::invalid_argument for a name the line does not have.
  GateLineBuilder& Set(std::string_view name, std::string_view utf8);
  GateLineBuilder& Set(std::string_view name, const char* utf8) {
    return Set(name, std::string_view(utf8));
  }
  GateLineBuilder& Set(std::string_view name,
                       const platform::text::GbkText& value);
  GateLineBuilder& Set(std::string_view name, std::int64_t value);
  GateLineBuilder& Set(std::string_view name, int value) {
    return Set(name, static_cast<std::int64_t>(value));
  }
  // The shortest decimal text: 12.5, 100, -0.5.
  GateLineBuilder& Set(std::string_view name, platform::money::Money value);
  GateLineBuilder& Set(std::string_view name, platform::money::Quantity value);

  // The line: every field at its columns, cut or padded to its width, blanks
  // between fields, no line end. A field without a value is blank (or its
  // fixed text); a longer value of a field marked whole_when_longer is kept
  // and moves the fields after it. The line ends with its last field, or
  // before an empty field that is left out when empty.
  platform::text::GbkText Build() const;

  const LineLayout& layout() const { return *layout_; }

 private:
  const LineLayout* layout_;
  std::map<std::string, platform::text::GbkText, std::less<>> values_;
};

}  // namespace gate
