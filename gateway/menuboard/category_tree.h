// The category tree of one menu: built from a list of (code, name, parent)
// in list order, rearranged among siblings, and written back as a list in
// tree order, so that saving and loading gives the same tree. Pure
// functions; any thread.
#pragma once

#include <string>
#include <vector>

#include "gateway/data/category_list.h"

namespace gateway::menuboard {

struct CategoryNode {
  std::string code;  // empty for the root
  std::string name;
  std::string parent_code;    // as listed
  int parent = -1;            // index of the parent node; -1 for the root
  std::vector<int> children;  // indices, in displayed order
};

// nodes[0] is the root "菜品类别".
struct CategoryTree {
  std::vector<CategoryNode> nodes;
};

// The tree of `categories` in list order. Each category goes under the
// context node when its parent code is the context's code (or, at the root,
// empty or its own code); else under the last node placed when that is its
// parent (which becomes the context); else under the nearest ancestor of the
// last node that is its parent (which becomes the context). A category whose
// parent is found nowhere goes under the root, which becomes the context.
CategoryTree BuildCategoryTree(
    const std::vector<gateway::data::TCategory>& categories);

// Every node but the root in tree order (each before its children, siblings
// in displayed order), with its code, name and listed parent code.
std::vector<gateway::data::TCategory> CategoryTreeList(
    const CategoryTree& tree);

// The nodes in tree order, root first, each with its depth (root 0).
std::vector<std::pair<int, int>> CategoryTreeOrder(const CategoryTree& tree);

// Moves `node` with its sub-tree before its previous sibling (`steps` -1) or
// after its next one (+1). False, nothing changed, when there is no such
// sibling or `node` is the root or no node.
bool MoveCategory(CategoryTree& tree, int node, int steps);

}  // namespace gateway::menuboard
