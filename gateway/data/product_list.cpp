/*
 * Copies dish lists and looks dishes up by linear search, each lookup returning the first match in
 * list order.
 */
#include "gateway/data/product_list.h"

#include <memory>

namespace gateway::data {

// Dispatches on source: when it is a plain TObjectList, whose AssignTo does nothing, this list is
// left as it was.
void TProductList::Assign(const TObjectList<TProduct>& source) {
  source.AssignTo(*this);
}

void TProductList::AssignTo(TObjectList<TProduct>& target) const {
  // Without this, Clear would free the dishes before they are copied.
  if (&target == this) return;
  target.Clear();
  for (int i = 0; i < Count(); ++i) {
    // Each copy is a plain TProduct filled through the source dish's AssignTo.
    auto copy = std::make_unique<TProduct>();
    Items(i).AssignTo(*copy);
    target.Add(std::move(copy));
  }
}

int TProductList::IndexOfPID(std::string_view key) const {
  for (int i = 0; i < Count(); ++i) {
    if (Items(i).PID == key) return i;
  }
  return -1;
}

TProduct& TProductList::AddNew() {
  return Items(Add(std::make_unique<TProduct>()));
}

int TProductList::IndexOfGdsCode(std::string_view code) const {
  for (int i = 0; i < Count(); ++i) {
    if (Items(i).GdsCode == code) return i;
  }
  return -1;
}

int TProductList::IndexOfNameUnit(std::string_view name,
                                  std::string_view unit) const {
  if (!unit.empty()) {
    for (int i = 0; i < Count(); ++i) {
      if (Items(i).Name1 == name && Items(i).Units == unit) return i;
    }
  }
  for (int i = 0; i < Count(); ++i) {
    if (Items(i).Name1 == name) return i;
  }
  return -1;
}

}  // namespace gateway::data
