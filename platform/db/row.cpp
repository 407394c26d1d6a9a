/*
 * Row reads the text cells of one query answer by column name or by position and turns them into
 * whole numbers, amounts, doubles, Booleans or date-times. Columns holds the answer's names,
 * folded to lower case, in an open-addressing hash table whose slots hold index plus one, with
 * zero meaning empty. All rows of one answer share a single Columns through a shared_ptr. A null
 * cell reads as a zero value or empty text instead of failing, while text that cannot be read as
 * the asked kind throws DbError naming the column.
 */
#include "platform/db/row.h"

#include <charconv>
#include <utility>

#include "platform/db/db_error.h"
#include "platform/db/decimal_text.h"
#include "platform/text/ascii_case.h"
#include "platform/text/trim.h"

namespace platform::db {
namespace {

using text::ToLowerAscii;
using text::TrimSpaces;

// Takes t, true, f or false in any case and with spaces around them; anything else gives nullopt,
// so callers go on to try a number.
std::optional<bool> BoolWord(std::string_view text) {
  const std::string word = ToLowerAscii(TrimSpaces(text));
  if (word == "t" || word == "true") return true;
  if (word == "f" || word == "false") return false;
  return std::nullopt;
}

}  // namespace

namespace {

// FNV-1a of `name` folded to lower case, without a folded copy.
std::uint32_t FoldedHash(std::string_view name) {
  std::uint32_t hash = 2166136261u;
  for (const char c : name) {
    hash ^= static_cast<unsigned char>(text::ToLowerAscii(c));
    hash *= 16777619u;
  }
  return hash;
}

// Only `name` is folded, one character at a time, because `folded` is already lower case; a
// difference in length fails at once.
bool SameFolded(const std::string& folded, std::string_view name) {
  if (folded.size() != name.size()) return false;
  for (std::size_t at = 0; at < name.size(); ++at) {
    if (folded[at] != text::ToLowerAscii(name[at])) return false;
  }
  return true;
}

}  // namespace

Columns::Columns(std::vector<std::string> names) : names_(std::move(names)) {
  folded_.reserve(names_.size());
  for (const std::string& name : names_) folded_.push_back(ToLowerAscii(name));
  // Rows are read by name again and again: each name is found in a step or
  // two instead of a walk along all the columns of a wide row.
  std::size_t size = 8;
  while (size < 2 * folded_.size()) size *= 2;
  // The table size is a power of two, so masking stands in for a modulo, and it is at least twice
  // the column count, so an empty slot always ends a probe: 3 columns give 8 slots, 5 give 16.
  slots_.assign(size, 0);
  for (std::size_t i = 0; i < folded_.size(); ++i) {
    std::size_t slot = FoldedHash(folded_[i]) & (size - 1);
    // Linear probing stops at an empty slot or at the same folded name; a repeated name such as
    // "ID" after "id" lands on the first one's slot and leaves it, so Find returns the first
    // column.
    while (slots_[slot] != 0 && folded_[slots_[slot] - 1] != folded_[i]) {
      slot = (slot + 1) & (size - 1);
    }
    if (slots_[slot] == 0) slots_[slot] = static_cast<std::uint32_t>(i + 1);
  }
}

// Folds `name` while hashing it, so no lower-case copy is made, then probes until it meets an
// empty slot.
std::optional<std::size_t> Columns::Find(std::string_view name) const {
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t slot = FoldedHash(name) & mask; slots_[slot] != 0;
       slot = (slot + 1) & mask) {
    const std::size_t index = slots_[slot] - 1;
    if (SameFolded(folded_[index], name)) return index;
  }
  return std::nullopt;
}

Row::Row(std::shared_ptr<const Columns> columns, std::vector<Cell> cells)
    : columns_(std::move(columns)), cells_(std::move(cells)) {}

bool Row::Has(std::string_view column) const {
  return columns_->Find(column).has_value();
}

std::size_t Row::IndexOf(std::string_view column) const {
  const auto index = columns_->Find(column);
  if (!index)
    throw DbError("no column " + std::string(column) + " in the result");
  return *index;
}

// An index past the row's cells throws instead of reading out of range.
const Row::Cell& Row::cell(std::size_t index) const {
  if (index >= cells_.size()) {
    throw DbError("no column number " + std::to_string(index) +
                  " in the result");
  }
  return cells_[index];
}

bool Row::IsNull(std::string_view column) const {
  return IsNull(IndexOf(column));
}
bool Row::IsNull(std::size_t index) const { return !cell(index).has_value(); }

std::string Row::AsText(std::string_view column) const {
  return AsText(IndexOf(column));
}
std::string Row::AsText(std::size_t index) const {
  // A null cell reads as empty text, just like an empty string; IsNull tells the two apart.
  return cell(index).value_or(std::string());
}

std::int64_t Row::AsInt(std::string_view column) const {
  return AsInt(IndexOf(column));
}
// Tries an exact integer first, then a Boolean word ("t" gives 1), then a decimal amount that is a
// whole multiple of kUnitsPerYuan, divided by it; a null cell gives 0.
std::int64_t Row::AsInt(std::size_t index) const {
  const Cell& c = cell(index);
  if (!c) return 0;
  const std::string_view text = TrimSpaces(*c);
  std::int64_t value = 0;
  const auto [end, ec] =
      std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec == std::errc() && end == text.data() + text.size()) return value;
  if (const auto word = BoolWord(text)) return *word ? 1 : 0;
  if (const auto units = internal::ParseDecimalUnits(text);
      units && *units % money::Money::kUnitsPerYuan == 0) {
    return *units / money::Money::kUnitsPerYuan;
  }
  throw DbError("column " + columns_->name(index) +
                " holds no whole number: '" + std::string(text) + "'");
}

money::Money Row::AsMoney(std::string_view column) const {
  return AsMoney(IndexOf(column));
}
money::Money Row::AsMoney(std::size_t index) const {
  const Cell& c = cell(index);
  // A null or blank cell gives a default Money instead of an error.
  if (!c || TrimSpaces(*c).empty()) return money::Money();
  const auto units = internal::ParseDecimalUnits(*c);
  if (!units) {
    throw DbError("column " + columns_->name(index) + " holds no amount: '" +
                  *c + "'");
  }
  return money::Money::FromUnits(*units);
}

double Row::AsDouble(std::string_view column) const {
  return AsDouble(IndexOf(column));
}
// Unlike AsInt, this has no Boolean or decimal fallback: only text that from_chars reads whole,
// after trimming, is accepted.
double Row::AsDouble(std::size_t index) const {
  const Cell& c = cell(index);
  if (!c) return 0.0;
  const std::string_view text = TrimSpaces(*c);
  double value = 0.0;
  const auto [end, ec] =
      std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) {
    throw DbError("column " + columns_->name(index) + " holds no number: '" +
                  std::string(text) + "'");
  }
  return value;
}

bool Row::AsBool(std::string_view column) const {
  return AsBool(IndexOf(column));
}
// A Boolean word is tried first; otherwise any decimal amount counts as true when its units are
// nonzero. A null cell gives false.
bool Row::AsBool(std::size_t index) const {
  const Cell& c = cell(index);
  if (!c) return false;
  if (const auto word = BoolWord(*c)) return *word;
  if (const auto units = internal::ParseDecimalUnits(*c)) return *units != 0;
  throw DbError("column " + columns_->name(index) + " holds no Boolean: '" +
                *c + "'");
}

DateTime Row::AsDateTime(std::string_view column) const {
  return AsDateTime(IndexOf(column));
}
DateTime Row::AsDateTime(std::size_t index) const {
  const Cell& c = cell(index);
  // A null cell gives ZeroDateTime instead of throwing.
  if (!c) return ZeroDateTime();
  const auto time = ParseDateTime(*c);
  if (!time) {
    throw DbError("column " + columns_->name(index) + " holds no date-time: '" +
                  *c + "'");
  }
  return *time;
}

}  // namespace platform::db
