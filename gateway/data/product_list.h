// TProductList: a list of dishes (TProduct) with the lookups by code, name and
// unit. No lock (used under the request lock or on the main thread).
#pragma once

#include <string_view>

#include "gateway/data/object_list.h"
#include "gateway/data/product.h"

namespace gateway::data {

class TProductList : public TObjectList<TProduct> {
 public:
  // Clear the target (or this list), then append a copy of every dish of the
  // source in order. Another list's items are copied with TProduct::AssignTo.
  void Assign(const TObjectList<TProduct>& source) override;
  void AssignTo(TObjectList<TProduct>& target) const override;

  // The key lookup: the first dish whose PID equals `key`; -1 when none.
  virtual int IndexOfPID(std::string_view key) const;

  // A new empty dish, appended.
  TProduct& AddNew();
  // The first dish whose GdsCode equals `code`; -1 when none.
  int IndexOfGdsCode(std::string_view code) const;
  // With a non-empty `unit`, the first dish whose Name1 and Units both match;
  // otherwise, or when none matches, the first dish whose Name1 matches; -1
  // when none.
  int IndexOfNameUnit(std::string_view name, std::string_view unit) const;
};

}  // namespace gateway::data
