// The reading of the README's site steps: blocks, their roads and files, and
// the README faults that would leave a step unrun.
#include "tests/e2e/readme_site_steps.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace e2e {
namespace {

// The exact line that opens the section; with its two '#', only a "## " line ends the section.
constexpr const char* kHeading = "## Running a site";

TEST(ReadSiteBlocksTest, ReadsMarkedBlocksOfTheSectionOnly) {
  // The indented line before the section and the one after "## Next" are not steps. The package
  // block shows a line continuation being joined and a comment being dropped, the file block keeps
  // its blank line, and the bare marker names no roads.
  const std::string readme =
      "# Suite\n"
      "\n"
      "    ./dev run\n"
      "\n"
      "## Running a site\n"
      "\n"
      "Text before.\n"
      "\n"
      "<!-- site package -->\n"
      "\n"
      "    apt install ./qvhandset_*.deb \\\n"
      "      sqlite3\n"
      "    # a comment\n"
      "\n"
      "    cd /opt/qvhandset\n"
      "\n"
      "<!-- site sqlite: SystemSet/handSet.ini -->\n"
      "\n"
      "    [HandSetInfo]\n"
      "\n"
      "    ConnString=x\n"
      "\n"
      "<!-- site -->\n"
      "\n"
      "    systemctl start qvhandset\n"
      "\n"
      "## Next\n"
      "\n"
      "    not a step\n";
  const std::vector<SiteBlock> blocks = ReadSiteBlocks(readme, kHeading);
  ASSERT_EQ(blocks.size(), 3u);
  EXPECT_EQ(blocks[0].roads, std::vector<std::string>{"package"});
  EXPECT_TRUE(blocks[0].file.empty());
  // The three spaces come from the space before the backslash plus the two spaces left on the next
  // line after its four-space indent.
  EXPECT_EQ(blocks[0].lines,
            (std::vector<std::string>{"apt install ./qvhandset_*.deb   sqlite3",
                                      "cd /opt/qvhandset"}));
  // The marker "<!-- site package -->" is the ninth line of the readme, counting from 1.
  EXPECT_EQ(blocks[0].line_number, 9);
  EXPECT_EQ(blocks[1].file, "SystemSet/handSet.ini");
  EXPECT_EQ(blocks[1].lines,
            (std::vector<std::string>{"[HandSetInfo]", "", "ConnString=x"}));
  EXPECT_TRUE(blocks[2].roads.empty());
  EXPECT_EQ(blocks[2].lines,
            std::vector<std::string>{"systemctl start qvhandset"});
}

TEST(ReadSiteBlocksTest, RefusesAReadmeWhoseStepsWouldNotAllRun) {
  const struct {
    const char* why;
    std::string readme;
  } cases[] = {
      {"no section", "# Suite\n\n<!-- site -->\n\n    ls\n"},
      {"a block without a marker",
       "## Running a site\n\n<!-- site -->\n\n    ls\n\nText.\n\n    pwd\n"},
      {"a marker without a block",
       "## Running a site\n\n<!-- site -->\n\nText.\n"},
      {"a marker at the end", "## Running a site\n\n<!-- site sqlite -->\n"},
      {"an unknown road",
       "## Running a site\n\n<!-- site mysql -->\n\n    ls\n"},
      {"a file marker without a file",
       "## Running a site\n\n<!-- site sqlite: -->\n\n    ls\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_THROW((void)ReadSiteBlocks(c.readme, kHeading), ReadmeError);
  }
}

TEST(BlockIsForTest, AnUnnamedKindIsEveryRoadOfIt) {
  const auto block = [](std::vector<std::string> roads) {
    SiteBlock b;
    b.roads = std::move(roads);
    return b;
  };
  const struct {
    std::vector<std::string> roads;
    const char* install;
    const char* database;
    bool is_for;
  } cases[] = {
      {{}, "package", "sqlite", true},
      {{"build"}, "build", "postgresql", true},
      {{"build"}, "package", "sqlite", false},
      {{"postgresql"}, "package", "postgresql", true},
      {{"postgresql"}, "package", "sqlite", false},
      {{"package", "sqlite"}, "package", "sqlite", true},
      {{"package", "sqlite"}, "build", "sqlite", false},
      {{"package", "sqlite"}, "package", "postgresql", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.install) + " " + c.database);
    EXPECT_EQ(BlockIsFor(block(c.roads), c.install, c.database), c.is_for);
  }
}

}  // namespace
}  // namespace e2e
