/*
 * Reads the named fields of one gate line by a layout's column table. The constructor turns each
 * field's columns into a 1-based span. Where a field has a lead-in column (read_from), it then
 * moves the edge between that field and the one before it, unless the earlier field already reads
 * as a number. Each Read finds the name in the layout and cuts that field's span out of the stored
 * line with Columns, which keeps only whole GBK characters counted from the line's start and trims
 * the result. ReadText, ReadInt, ReadQuantity and ReadMoney convert that cut text.
 */
#include "gate/gate_line_reader.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <utility>

#include "platform/money/money_text.h"
#include "platform/text/cp936.h"
#include "platform/text/gbk_char.h"
#include "platform/text/trim.h"

namespace gate {
namespace {

using platform::text::GbkText;

// The last column of a kRestOfLine field; Columns clamps it to the line's size, so such a field
// reads to the line's end however long the line is.
constexpr std::size_t kToEnd = std::numeric_limits<std::size_t>::max();

// Columns `first`..`last` (1-based, inclusive) of `line`, whole characters
// only (paired from the line's beginning), trimmed.
std::string Columns(std::string_view line, std::size_t first,
                    std::size_t last) {
  // Without this, a first column of 0 would make first - 1 wrap around, and a reversed span has no
  // columns to read.
  if (first == 0 || last < first) return {};
  const std::size_t begin = first - 1;
  const std::size_t end = std::min(line.size(), last);  // exclusive
  std::string out;
  // The walk starts at byte 0, not at begin, so characters pair up from the line's start. For
  // example, with a double-byte character at bytes 43-44 and a field ending at column 44: i = 43
  // and length = 2, and 45 > 44 leaves it out. The next field, starting at column 45 (begin 44),
  // skips it too, since i = 43 < 44.
  for (std::size_t i = 0; i < end;) {
    const std::size_t length = platform::text::GbkCharLength(line, i);
    if (i >= begin && i + length <= end) out.append(line.substr(i, length));
    i += length;
  }
  return std::string(platform::text::TrimSpaceControlsAndDel(out));
}

// Turns a code/kind pair the table lacks into std::invalid_argument, so the delegating constructor
// never stores a null layout_.
const LineLayout& LayoutOrThrow(std::string_view code, LineKind kind) {
  const LineLayout* layout = FindLineLayout(code, kind);
  if (layout == nullptr) {
    throw std::invalid_argument("gate code " + std::string(code) +
                                " has no line " +
                                std::string(LineKindName(kind)));
  }
  return *layout;
}

}  // namespace

GateLineReader::GateLineReader(std::string_view code, LineKind kind,
                               GbkText line)
    : GateLineReader(LayoutOrThrow(code, kind), std::move(line)) {}

GateLineReader::GateLineReader(const LineLayout& layout, GbkText line)
    : layout_(&layout), line_(std::move(line)) {
  const auto& fields = layout_->fields;
  spans_.reserve(fields.size());
  for (const GateField& field : fields) {
    const auto first = static_cast<std::size_t>(field.first);
    // spans_ stays parallel to layout_->fields; ReadGbk relies on the index FieldOrThrow finds
    // being valid in both.
    spans_.push_back({first, field.width == kRestOfLine
                                 ? kToEnd
                                 : static_cast<std::size_t>(field.last())});
  }
  // A field with a lead-in takes the previous field's last columns, unless
  // the previous field's whole columns read as a number (then they are its).
  for (std::size_t i = 1; i < fields.size(); ++i) {
    if (fields[i].read_from == 0) continue;
    const GateField& previous = fields[i - 1];
    // The test uses the previous field's columns as they stand at this step, which an earlier
    // lead-in may already have moved. Only a kNumber field whose text parses as a quantity keeps
    // its full width.
    const bool previous_is_number =
        previous.type == FieldType::kNumber &&
        platform::money::ParseQuantity(
            Columns(line_.view(), spans_[i - 1].first, spans_[i - 1].last))
            .has_value();
    if (previous_is_number) continue;
    // If read_from is 40, this field starts at column 40 and the previous one now ends at column
    // 39.
    spans_[i].first = static_cast<std::size_t>(fields[i].read_from);
    spans_[i - 1].last = spans_[i].first - 1;
  }
}

const GateField& GateLineReader::FieldOrThrow(std::string_view name,
                                              std::size_t* index) const {
  const auto& fields = layout_->fields;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    // The first exact match wins. An empty name never matches, so it always throws; *index is
    // written only on a match.
    if (!name.empty() && fields[i].name == name) {
      *index = i;
      return fields[i];
    }
  }
  throw std::invalid_argument("gate line " + std::string(layout_->code) + " " +
                              std::string(LineKindName(layout_->kind)) +
                              " has no field " + std::string(name));
}

GbkText GateLineReader::ReadGbk(std::string_view name) const {
  std::size_t index = 0;
  FieldOrThrow(name, &index);
  return GbkText(
      Columns(line_.view(), spans_[index].first, spans_[index].last));
}

std::string GateLineReader::ReadText(std::string_view name) const {
  return platform::text::FromGbk(ReadGbk(name));
}

// std::from_chars accepts a leading '-' but not '+', so the '+' is stripped here. "+-3" is refused
// explicitly, because without that check from_chars would read the "-3" that remains.
std::optional<int> GateLineReader::ReadInt(std::string_view name) const {
  const GbkText field = ReadGbk(name);
  std::string_view digits = field.view();
  const bool plus = !digits.empty() && digits.front() == '+';
  if (plus) digits.remove_prefix(1);
  if (digits.empty() || (plus && digits.front() == '-')) return std::nullopt;
  int value = 0;
  const auto [end, error] =
      std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // The whole field must be consumed: "3a" and "-0.5" stop early, and a value outside int gives an
  // error, so each of these becomes nullopt.
  if (error != std::errc() || end != digits.data() + digits.size())
    return std::nullopt;
  return value;
}

std::optional<platform::money::Quantity> GateLineReader::ReadQuantity(
    std::string_view name) const {
  return platform::money::ParseQuantity(ReadGbk(name).view());
}

std::optional<platform::money::Money> GateLineReader::ReadMoney(
    std::string_view name) const {
  return platform::money::ParseMoney(ReadGbk(name).view());
}

}  // namespace gate
