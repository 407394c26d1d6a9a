/*
 * Reads the marked indented blocks of one README section into SiteBlocks and tells which install
 * and database roads a block is for. ReadSiteBlocks splits the text into lines, finds the heading
 * line and walks the section. A marker line goes through ReadMarker and becomes a pending block,
 * and the next indented run after a break fills that block's lines. A pending marker that gets no
 * block, or an indented run that has no marker, throws ReadmeError naming the README line.
 * BlockIsFor matches a block's roads against one install and one database, and kInstalls decides
 * which kind each road is.
 */
#include "tests/e2e/readme_site_steps.h"

#include <algorithm>
#include <optional>
#include <sstream>

namespace e2e {
namespace {

constexpr std::string_view kMarkerOpen = "<!-- site";
constexpr std::string_view kMarkerClose = "-->";
// The two kinds of road. Known accepts a word from either table, while BlockIsFor treats every
// road not in kInstalls as a database.
constexpr std::string_view kInstalls[] = {"package", "build"};
constexpr std::string_view kDatabases[] = {"sqlite", "postgresql"};
// Only four leading spaces mark an indented block line, so a line indented with a tab is read as
// text.
constexpr std::string_view kIndent = "    ";

bool Known(std::string_view road) {
  return std::find(std::begin(kInstalls), std::end(kInstalls), road) !=
             std::end(kInstalls) ||
         std::find(std::begin(kDatabases), std::end(kDatabases), road) !=
             std::end(kDatabases);
}

// A line counts as blank when it holds nothing but spaces, tabs and carriage returns; an empty
// line is blank too.
bool Blank(std::string_view line) {
  return line.find_first_not_of(" \t\r") == std::string_view::npos;
}

std::string Where(int line_number) {
  return "README.md line " + std::to_string(line_number) + ": ";
}

// The marker of `line` ("<!-- site sqlite: FILE -->") read into `block`.
SiteBlock ReadMarker(std::string_view line, int line_number) {
  SiteBlock block;
  block.line_number = line_number;
  // The caller has already checked that the line starts with kMarkerOpen and ends with
  // kMarkerClose, so cutting both leaves the body: "<!-- site sqlite: F -->" leaves " sqlite: F ".
  std::string_view body = line.substr(kMarkerOpen.size());
  body = body.substr(0, body.size() - kMarkerClose.size());
  if (const std::size_t colon = body.find(':');
      colon != std::string_view::npos) {
    // Only the first word after the colon becomes the file; any later words are dropped.
    std::istringstream file(std::string(body.substr(colon + 1)));
    file >> block.file;
    body = body.substr(0, colon);
    if (block.file.empty()) {
      throw ReadmeError(Where(line_number) + "a marker's ':' names no file");
    }
  }
  // The words before the colon, or the whole body when there is no colon, are the roads. No words
  // at all gives an empty list, which means every road.
  std::istringstream words{std::string(body)};
  for (std::string road; words >> road;) {
    if (!Known(road)) {
      throw ReadmeError(Where(line_number) + "no road is called '" + road +
                        "'");
    }
    block.roads.push_back(road);
  }
  return block;
}

}  // namespace

std::vector<SiteBlock> ReadSiteBlocks(std::string_view markdown,
                                      std::string_view heading) {
  std::vector<std::string> lines;
  {
    std::istringstream in{std::string(markdown)};
    // Dropping a trailing '\r' lets CRLF text compare equal to the heading and find markers that
    // end in "-->".
    for (std::string line; std::getline(in, line);) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      lines.push_back(line);
    }
  }
  // The number of leading '#' gives the heading's level: "## Running a site" gives 2 and
  // next_heading "## ". Only a heading of exactly that level ends the section, so "### Sub" stays
  // inside it.
  const std::size_t level = heading.find_first_not_of('#');
  const std::string next_heading = std::string(level, '#') + " ";
  std::size_t at = 0;
  while (at < lines.size() && lines[at] != heading) ++at;
  // The heading must match a whole line exactly.
  if (at == lines.size()) {
    throw ReadmeError("README.md has no section \"" + std::string(heading) +
                      "\"");
  }
  std::vector<SiteBlock> blocks;
  std::optional<SiteBlock> marked;
  // An indented block begins after a blank line or a marker; an indented
  // line right after text goes on with the text.
  bool after_break = true;
  for (++at; at < lines.size(); ++at) {
    const std::string& line = lines[at];
    const int line_number = static_cast<int>(at) + 1;
    if (line.rfind(next_heading, 0) == 0) break;
    // A marker must fill the whole line, from "<!-- site" at its start to "-->" at its end. The
    // size check keeps the compare in range for a short line.
    if (line.rfind(kMarkerOpen, 0) == 0 &&
        line.size() >= kMarkerOpen.size() + kMarkerClose.size() &&
        line.compare(line.size() - kMarkerClose.size(), kMarkerClose.size(),
                     kMarkerClose) == 0) {
      // A second marker while one is still pending means the first marker had no block.
      if (marked) {
        throw ReadmeError(Where(marked->line_number) +
                          "a marker without a block after it");
      }
      marked = ReadMarker(line, line_number);
      after_break = true;
      continue;
    }
    if (Blank(line)) {
      after_break = true;
      continue;
    }
    // A line that is not indented, or an indented line straight after text, continues the text.
    // Such a line leaves any pending marker without its block.
    if (!after_break || line.rfind(kIndent, 0) != 0) {
      if (marked) {
        throw ReadmeError(Where(marked->line_number) +
                          "a marker without a block after it");
      }
      after_break = false;
      continue;
    }
    if (!marked) {
      throw ReadmeError(Where(line_number) +
                        "an indented block without a marker line before it");
    }
    SiteBlock block = std::move(*marked);
    marked.reset();
    // The block: indented lines and the blank lines between them.
    std::string pending;
    // The inner loop reads the block itself, starting at its first indented line, and stops at the
    // first line that belongs after it.
    for (; at < lines.size(); ++at) {
      const std::string& body = lines[at];
      if (Blank(body)) {
        std::size_t ahead = at;
        while (ahead < lines.size() && Blank(lines[ahead])) ++ahead;
        // A run of blank lines stays inside the block only when an indented line follows it.
        // Otherwise the block ends at the first blank line.
        if (ahead == lines.size() || lines[ahead].rfind(kIndent, 0) != 0) break;
        // A file block keeps one empty line for each blank line, while shell blocks drop blank
        // lines.
        if (!block.file.empty()) block.lines.emplace_back();
        continue;
      }
      if (body.rfind(kIndent, 0) != 0) break;
      std::string text = body.substr(kIndent.size());
      if (!block.file.empty()) {
        block.lines.push_back(std::move(text));
        continue;
      }
      // A trailing backslash is removed and the text is carried over in pending. "x \" followed by
      // "  y" joins to "x   y": the space before the backslash plus the two spaces left after the
      // indent.
      if (!text.empty() && text.back() == '\\') {
        text.pop_back();
        pending += text;
        continue;
      }
      text = pending + text;
      pending.clear();
      const std::size_t first = text.find_first_not_of(" \t");
      // Lines that are blank after joining, and lines whose first non-space character is '#', are
      // treated as shell comments and dropped.
      if (first == std::string::npos || text[first] == '#') continue;
      block.lines.push_back(std::move(text));
    }
    // Stepping back one line lets the outer ++at revisit the line that ended the block, so a
    // marker or heading right there is still seen.
    --at;
    after_break = false;
    blocks.push_back(std::move(block));
  }
  // This catches a marker that is the last thing in the section.
  if (marked) {
    throw ReadmeError(Where(marked->line_number) +
                      "a marker without a block after it");
  }
  return blocks;
}

bool BlockIsFor(const SiteBlock& block, std::string_view install,
                std::string_view database) {
  // For each kind, naming no road of that kind means every road of it, and naming any means one
  // must match. Roads {package, sqlite} checked with build and sqlite clear any_install and never
  // set install_named, so the result is false.
  bool any_install = true, install_named = false;
  bool any_database = true, database_named = false;
  for (const std::string& road : block.roads) {
    if (std::find(std::begin(kInstalls), std::end(kInstalls), road) !=
        std::end(kInstalls)) {
      any_install = false;
      install_named = install_named || road == install;
    } else {
      any_database = false;
      database_named = database_named || road == database;
    }
  }
  return (any_install || install_named) && (any_database || database_named);
}

}  // namespace e2e
