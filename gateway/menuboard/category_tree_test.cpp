/*
 * Checks the tree-building rules on table cases: context, descent, climbing and unknown parents.
 * For each case, writing the tree as a list and building it again must draw the same tree. Other
 * checks confirm that moving a node among its siblings takes its children along, refuses moves
 * past either end, and keeps the listed parent codes.
 */
#include "gateway/menuboard/category_tree.h"

#include <gtest/gtest.h>

namespace gateway::menuboard {
namespace {

using gateway::data::TCategory;

// The tree drawn as "depth:code" in tree order, root left out.
std::vector<std::string> Drawn(const CategoryTree& tree) {
  std::vector<std::string> drawn;
  for (const auto& [node, depth] : CategoryTreeOrder(tree)) {
    if (node == 0) continue;
    drawn.push_back(std::to_string(depth) + ":" +
                    tree.nodes[static_cast<std::size_t>(node)].code);
  }
  return drawn;
}

TEST(CategoryTreeTest, PlacesEachCategoryUnderItsParent) {
  struct Case {
    const char* what;
    std::vector<TCategory> list;
    std::vector<std::string> drawn;
  };
  // In the third case, 07 and 08 name parents that appear nowhere, so each goes to the top. 01
  // names itself, so it is also top-level. 02 and 09 are children of the nodes just placed before
  // them.
  const Case cases[] = {
      {"big classes with their classes (the standard list)",
       {{"9910", "菜品", "9910"},
        {"0901", "凉菜", "9910"},
        {"0902", "热菜", "9910"},
        {"0903", "酒水", "0903"}},
       {"1:9910", "2:0901", "2:0902", "1:0903"}},
      {"three levels, then back up two",
       {{"01", "a", ""},
        {"02", "b", "01"},
        {"03", "c", "02"},
        {"04", "d", "02"},
        {"05", "e", "01"},
        {"06", "f", ""}},
       {"1:01", "2:02", "3:03", "3:04", "2:05", "1:06"}},
      {"a parent found nowhere goes to the top, also as the first",
       {{"07", "g", "99"},
        {"01", "a", "01"},
        {"02", "b", "01"},
        {"08", "h", "98"},
        {"09", "i", "08"}},
       {"1:07", "1:01", "2:02", "1:08", "2:09"}},
      {"nothing", {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case is built twice, directly and from its own written-out list, and both must draw
    // alike.
    const CategoryTree tree = BuildCategoryTree(c.list);
    EXPECT_EQ(tree.nodes[0].name, "菜品类别");
    EXPECT_EQ(Drawn(tree), c.drawn);
    // Written in tree order and read back, the same tree.
    EXPECT_EQ(Drawn(BuildCategoryTree(CategoryTreeList(tree))), c.drawn);
  }
}

TEST(CategoryTreeTest, MovesAmongSiblingsWithTheSubTree) {
  CategoryTree tree = BuildCategoryTree(
      {{"01", "a", ""}, {"11", "x", "01"}, {"02", "b", ""}, {"03", "c", ""}});
  // Node indices follow list order because building only appends: a=1, x=2, b=3, c=4.
  const int a = 1, x = 2, c = 4;
  EXPECT_FALSE(MoveCategory(tree, a, -1));  // first already
  EXPECT_FALSE(MoveCategory(tree, c, 1));   // last already
  // x is a's only child, so it has no next sibling to move after.
  EXPECT_FALSE(MoveCategory(tree, x, 1));   // an only child
  EXPECT_FALSE(MoveCategory(tree, 0, 1));   // the root
  EXPECT_FALSE(MoveCategory(tree, -1, 1));  // nothing selected
  EXPECT_TRUE(MoveCategory(tree, a, 1));
  EXPECT_EQ(Drawn(tree),
            (std::vector<std::string>{"1:02", "1:01", "2:11", "1:03"}));
  EXPECT_TRUE(MoveCategory(tree, c, -1));
  EXPECT_EQ(Drawn(tree),
            (std::vector<std::string>{"1:02", "1:03", "1:01", "2:11"}));
  const std::vector<TCategory> saved = CategoryTreeList(tree);
  // saved[3] is x ("11"); it keeps its listed parent code "01" after the moves.
  EXPECT_EQ(saved[3].ParentCode, "01");  // parent codes stay
  EXPECT_EQ(Drawn(BuildCategoryTree(saved)), Drawn(tree));
}

}  // namespace
}  // namespace gateway::menuboard
