// The site steps of README.md as the README itself writes them: the indented
// blocks of its section "Running a site", each after a marker line
//   <!-- site [ROAD ...][: FILE] -->
// that names the roads it is for (package or build install, sqlite or
// postgresql database; none: every road) and, with FILE, makes the block
// that file's content instead of shell lines. Pure; any thread.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace e2e {

struct SiteBlock {
  std::vector<std::string> roads;  // empty: every road
  std::string file;                // empty: shell lines, one step each
  // Without their indent; shell lines continued by a trailing '\' are
  // joined, blank and comment lines left out. A file keeps every line.
  std::vector<std::string> lines;
  int line_number = 0;  // the marker's, counted from 1
};

// A README whose site section cannot be read as steps; the text names the
// line.
class ReadmeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The blocks of the section that begins with the line `heading`, in order, up
// to the next heading of that level. Throws ReadmeError for a missing
// section, an indented block without a marker (a step the test would not
// run), a marker without a block, or a road it does not know.
std::vector<SiteBlock> ReadSiteBlocks(std::string_view markdown,
                                      std::string_view heading);

// Whether `block` is for the road of `install` ("package" or "build") with
// `database` ("sqlite" or "postgresql").
bool BlockIsFor(const SiteBlock& block, std::string_view install,
                std::string_view database);

}  // namespace e2e
