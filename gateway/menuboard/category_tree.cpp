/*
 * Turns a menu's flat category list into a tree, writes the tree back out as a list, and swaps a
 * node with one of its siblings. All nodes sit in one vector and refer to each other by index,
 * with the root at index 0. BuildCategoryTree only appends, so each node's index is higher than
 * its parent's. CategoryTreeList walks CategoryTreeOrder, so every category is written after its
 * parent, and building the tree again from that list gives the same shape.
 */
#include "gateway/menuboard/category_tree.h"

#include <algorithm>
#include <utility>

namespace gateway::menuboard {
namespace {

// Pre-order walk: each node is added before its children, and its children follow in displayed
// order one level deeper. The recursion goes as deep as the tree.
void AddInOrder(const CategoryTree& tree, int node, int depth,
                std::vector<std::pair<int, int>>& order) {
  order.emplace_back(node, depth);
  for (const int child : tree.nodes[static_cast<std::size_t>(node)].children)
    AddInOrder(tree, child, depth + 1, order);
}

}  // namespace

CategoryTree BuildCategoryTree(
    const std::vector<gateway::data::TCategory>& categories) {
  CategoryTree tree;
  // The root has an empty code and parent -1, so no listed parent code can match it through the
  // code test below.
  tree.nodes.push_back({"", "菜品类别", "", -1, {}});
  const auto node = [&tree](int index) -> const CategoryNode& {
    return tree.nodes[static_cast<std::size_t>(index)];
  };
  // Whether a category with parent `parent` of code `code` belongs under
  // `candidate`.
  const auto belongs = [&](int candidate, const std::string& parent,
                           const std::string& code) {
    // At the root, an empty parent code or a category naming itself as parent (a big class such as
    // "9910" under "9910") counts as top-level.
    if (candidate == 0) return parent.empty() || parent == code;
    return parent == node(candidate).code;
  };
  // `context` is the node whose children the list is currently giving; `last` is the node placed
  // most recently.
  int context = 0;
  int last = -1;
  for (const gateway::data::TCategory& category : categories) {
    const std::string& parent = category.ParentCode;
    int under = -1;
    if (belongs(context, parent, category.Code)) {
      under = context;
    } else if (last >= 0 && parent == node(last).code) {
      under = context = last;
    } else {
      // This climbs from last's parent toward the root. Example: after 01 > 02 > 03, 04 (parent
      // 02), item 05 with parent 01 fails context 02 and last 04, then is tested at 02, which
      // fails, and then at 01, which matches.
      for (int up = last >= 0 ? node(last).parent : -1; up >= 0;
           up = node(up).parent) {
        if (belongs(up, parent, category.Code)) {
          under = up;
          break;
        }
      }
      if (under < 0) under = 0;  // its parent is nowhere: a top category
      context = under;
    }
    const int index = static_cast<int>(tree.nodes.size());
    tree.nodes.push_back(
        {category.Code, category.Name, category.ParentCode, under, {}});
    // Children are appended in list order, which becomes their first displayed order.
    tree.nodes[static_cast<std::size_t>(under)].children.push_back(index);
    last = index;
  }
  return tree;
}

// An empty tree can only be a default-built one, because BuildCategoryTree always adds the root.
std::vector<std::pair<int, int>> CategoryTreeOrder(const CategoryTree& tree) {
  std::vector<std::pair<int, int>> order;
  if (!tree.nodes.empty()) AddInOrder(tree, 0, 0, order);
  return order;
}

std::vector<gateway::data::TCategory> CategoryTreeList(
    const CategoryTree& tree) {
  std::vector<gateway::data::TCategory> list;
  for (const auto& [index, depth] : CategoryTreeOrder(tree)) {
    // The root is not a category and is never written out.
    if (index == 0) continue;
    const CategoryNode& node = tree.nodes[static_cast<std::size_t>(index)];
    list.push_back({node.code, node.name, node.parent_code});
  }
  return list;
}

bool MoveCategory(CategoryTree& tree, int node, int steps) {
  if (node <= 0 || node >= static_cast<int>(tree.nodes.size())) return false;
  const int parent = tree.nodes[static_cast<std::size_t>(node)].parent;
  std::vector<int>& siblings =
      tree.nodes[static_cast<std::size_t>(parent)].children;
  // The node is always among its parent's children, because building put it there and moving only
  // swaps entries.
  const auto at = std::find(siblings.begin(), siblings.end(), node);
  const auto place = at - siblings.begin();
  const auto target = place + steps;
  // `steps` is not limited to ±1: any offset that stays inside the sibling range swaps with that
  // sibling. Only the index is moved, so the sub-tree goes with it.
  if (target < 0 || target >= static_cast<long>(siblings.size())) return false;
  std::swap(siblings[static_cast<std::size_t>(place)],
            siblings[static_cast<std::size_t>(target)]);
  return true;
}

}  // namespace gateway::menuboard
