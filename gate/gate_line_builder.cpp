/*
 * Builds one fixed-column GBK line from named values, using a LineLayout found by code and kind.
 * Set checks each name against the layout, turns control bytes into blanks and keeps the latest
 * value per name; numbers and money are turned into text first. Build walks the layout's fields in
 * order and pads the line with blanks up to each field's column, moved right by any earlier
 * overrun. It then appends the value fitted to the field's width.
 */
#include "gate/gate_line_builder.h"

#include <stdexcept>
#include <string>

#include "platform/money/money_text.h"
#include "platform/text/control_bytes.h"
#include "platform/text/cp936.h"
#include "platform/text/fixed_width.h"

namespace gate {
namespace {

using platform::text::GbkText;

// Turns a failed table lookup into std::invalid_argument, so a builder never holds a null layout.
const LineLayout& LayoutOrThrow(std::string_view code, LineKind kind) {
  const LineLayout* layout = FindLineLayout(code, kind);
  if (layout == nullptr) {
    throw std::invalid_argument("gate code " + std::string(code) +
                                " has no line " +
                                std::string(LineKindName(kind)));
  }
  return *layout;
}

// `value` fitted to the field's columns.
GbkText Fit(const GbkText& value, const GateField& field) {
  // A rest-of-line field is written as given, never cut or padded.
  if (field.width == kRestOfLine) return value;
  const auto width = static_cast<std::size_t>(field.width);
  // An overlong value is kept whole here, and Build shifts the later fields by the excess.
  if (field.whole_when_longer && value.size() > width) return value;
  if (field.align == Align::kLeft || value.size() >= width) {
    return platform::text::FixLenStr(value, width, ' ');
  }
  // A shorter right-aligned value is padded on the left, with '0' for kRightZero: 7 in width 4
  // becomes "0007".
  return platform::text::PadLeftStr(
      value, width, field.align == Align::kRightZero ? '0' : ' ');
}

}  // namespace

GateLineBuilder::GateLineBuilder(std::string_view code, LineKind kind)
    : layout_(&LayoutOrThrow(code, kind)) {}

GateLineBuilder::GateLineBuilder(const LineLayout& layout) : layout_(&layout) {}

GateLineBuilder& GateLineBuilder::Set(std::string_view name,
                                      const GbkText& value) {
  // Checking here makes a misspelt name fail at Set rather than leave its field blank.
  if (FindField(*layout_, name) == nullptr) {
    throw std::invalid_argument("gate line " + std::string(layout_->code) +
                                " " + std::string(LineKindName(layout_->kind)) +
                                " has no field " + std::string(name));
  }
  // Setting a name again replaces its earlier value.
  values_.insert_or_assign(std::string(name),
                           platform::text::BlankControlBytes(value));
  return *this;
}

GateLineBuilder& GateLineBuilder::Set(std::string_view name,
                                      std::string_view utf8) {
  return Set(name, platform::text::ToGbk(utf8));
}

GateLineBuilder& GateLineBuilder::Set(std::string_view name,
                                      std::int64_t value) {
  return Set(name, GbkText(std::to_string(value)));
}

GateLineBuilder& GateLineBuilder::Set(std::string_view name,
                                      platform::money::Money value) {
  return Set(name, GbkText(platform::money::FormatMoney(value)));
}

GateLineBuilder& GateLineBuilder::Set(std::string_view name,
                                      platform::money::Quantity value) {
  return Set(name, GbkText(platform::money::FormatQuantity(value)));
}

GbkText GateLineBuilder::Build() const {
  std::string line;
  std::size_t shift = 0;  // bytes that fields written whole ran over
  for (const GateField& field : layout_->fields) {
    // A field without a name, or without a set value, gets its fixed text, which may be empty.
    GbkText value(std::string(field.fixed));
    if (!field.name.empty()) {
      const auto found = values_.find(field.name);
      if (found != values_.end()) value = found->second;
    }
    // The loop stops here, so every field after an omitted empty one is dropped as well.
    if (field.omit_when_empty && value.empty()) break;
    // For example, a whole field of width 4 holding 6 bytes makes shift 2, so a later field with
    // first 9 starts at byte 10.
    line.resize(static_cast<std::size_t>(field.first - 1) + shift, ' ');
    const GbkText fitted = Fit(value, field);
    if (field.width != kRestOfLine &&
        fitted.size() > static_cast<std::size_t>(field.width)) {
      shift += fitted.size() - static_cast<std::size_t>(field.width);
    }
    line += fitted.bytes();
  }
  return GbkText(std::move(line));
}

}  // namespace gate
