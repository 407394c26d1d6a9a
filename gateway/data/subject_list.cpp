/*
 * Keeps the payment-method list in step with its fixed-width table. LoadFromFile parses each line
 * into a TSubject, skipping empty or repeated codes. SaveToFile writes every method back at the
 * same column widths, GBK-encoded, in one atomic write. GetSubjectList loads the list once, on
 * first use.
 */
#include "gateway/data/subject_list.h"

#include <exception>
#include <memory>

#include "gateway/data/base_table.h"
#include "platform/core/error.h"
#include "platform/files/atomic_file.h"
#include "platform/text/control_bytes.h"
#include "platform/text/cp936.h"
#include "platform/text/fixed_width.h"

namespace gateway::data {
namespace {

using platform::text::FixLenStr;
using platform::text::GbkText;

constexpr std::string_view kSubjectTable = "txt\\付款方式表.TXT";

// A field of one line: a control byte would end the line early.
GbkText Field(const std::string& text, std::size_t width) {
  return FixLenStr(
      platform::text::ToGbk(platform::text::BlankControlBytes(text)), width);
}

}  // namespace

int TSubjectList::IndexOfCode(std::string_view code) const {
  for (int i = 0; i < Count(); ++i) {
    if (Items(i).Code == code) return i;
  }
  return -1;
}

void TSubjectList::LoadFromFile() {
  // A missing file leaves the list as it was, since the early return comes before Clear.
  if (!BaseTableExists(kSubjectTable)) return;
  Clear();
  try {
    for (const GbkText& line : ReadBaseTable(kSubjectTable)) {
      auto method = std::make_unique<TSubject>();
      method->Code = TableField(line, 1, 5);
      // The duplicate check runs against the methods already added, so the first line with a code
      // wins.
      if (method->Code.empty() || IndexOfCode(method->Code) >= 0) continue;
      method->Name = TableField(line, 6, 25);
      method->ShortCode = TableField(line, 26, 34);
      // Only an exact "0" disables a method; any other text, including an empty column, leaves it
      // enabled.
      method->Enabled = TableField(line, 35, 37) != "0";
      method->Param = TableField(line, 38, 137);
      Add(std::move(method));
    }
  } catch (const std::exception&) {
    // The methods read so far stay.
  }
}

void TSubjectList::Reload() {
  // Clearing here matters because LoadFromFile returns early without clearing when the file is
  // missing; after Reload, a missing file gives an empty list.
  Clear();
  LoadFromFile();
}

void TSubjectList::SaveToFile() const {
  const auto path = BaseTablePath(kSubjectTable);
  if (!path) {
    throw platform::core::IoError("cannot name the payment-method table");
  }
  std::string bytes;
  for (int i = 0; i < Count(); ++i) {
    const TSubject& method = Items(i);
    // The widths 5, 20, 9, 3 and 100 add up to 137, matching the columns that LoadFromFile reads.
    // The three-byte " 1 " or " 0 " fills the flag columns 35 to 37.
    const GbkText line = Field(method.Code, 5) + Field(method.Name, 20) +
                         Field(method.ShortCode, 9) +
                         GbkText(method.Enabled ? " 1 " : " 0 ") +
                         Field(method.Param, 100);
    bytes += line.bytes();
    bytes += "\r\n";
  }
  platform::files::WriteFileAtomically(*path, bytes);
}

TSubjectList& GetSubjectList() {
  static TSubjectList list;
  // The lambda's static initialization runs LoadFromFile exactly once. Later calls return the list
  // as it stands.
  static const bool loaded = [] {
    list.LoadFromFile();
    return true;
  }();
  (void)loaded;
  return list;
}

}  // namespace gateway::data
