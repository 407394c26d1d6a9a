// GateRequest: one gate request of TXT\T1.TXT as GBK lines (no line ends).
// Line 1 is the code padded with blanks to 5 columns, then the handheld's
// terminal number (and, in the online-order and language forms, a tail); the
// following lines are built and read by the table of gate_layout.h. Value
// type; any thread.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gate/gate_layout.h"
#include "gate/gate_line_builder.h"
#include "gate/gate_line_reader.h"
#include "gate/gate_lines.h"
#include "platform/text/gbk_text.h"

namespace gate {

class GateRequest {
 public:
  // A request of `code` (1-4 ASCII letters) from `terminal`, line 1 written
  // as `header` (kHeader, kHeaderOnlineOrder or kHeaderLanguage). Control
  // bytes of the terminal become blanks. Throws std::invalid_argument for
  // another code or header kind.
  GateRequest(std::string_view code, const platform::text::GbkText& terminal,
              LineKind header = LineKind::kHeader);
  GateRequest(std::string_view code, std::string_view terminal_utf8,
              LineKind header = LineKind::kHeader);

  // Appends the line that `line` builds.
  GateRequest& Add(const GateLineBuilder& line);
  // Appends `line` as it is, its control bytes made blanks (a line break
  // inside it would add a line).
  GateRequest& Add(const platform::text::GbkText& line);

  // Reads request lines. The code is columns 1-4 of line 1 up to the first
  // blank; the terminal is the text from column 6 (leading blanks skipped) up
  // to the next blank; the tail is what follows, trimmed ("1" of an online
  // order, the language number). Nullopt when there is no line 1 or no code.
  [[nodiscard]] static std::optional<GateRequest> Parse(GateLines lines);

  // The code as written (the table and the dispatch ignore its case).
  const std::string& code() const { return code_; }
  const platform::text::GbkText& terminal() const { return terminal_; }
  const platform::text::GbkText& tail() const { return tail_; }
  // Every line, line 1 first.
  const GateLines& lines() const { return lines_; }

  // Line `number` (1-based; 2 is the line after line 1) read as a `kind` line
  // of this request's code; a line beyond the last reads as an empty line.
  // Throws std::invalid_argument when the code has no `kind` line.
  GateLineReader Read(std::size_t number, LineKind kind) const;

 private:
  GateRequest() = default;

  std::string code_;
  platform::text::GbkText terminal_;
  platform::text::GbkText tail_;
  GateLines lines_;
};

}  // namespace gate
