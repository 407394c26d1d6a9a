// TObjectList: the gateway's own owning list class; the dish lists and all
// lookup lists derive from it. Items are owned and freed by the list. No lock:
// the lists are used under the request lock or on the main thread.
#pragma once

#include <algorithm>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace gateway::data {

template <typename T>
class TObjectList {
 public:
  TObjectList() = default;
  // Frees every item, last first.
  virtual ~TObjectList() { FreeAll(); }
  TObjectList(const TObjectList&) = delete;
  TObjectList& operator=(const TObjectList&) = delete;

  // Appends `item` (taken over) and returns its index.
  virtual int Add(std::unique_ptr<T> item) {
    items_.push_back(std::move(item));
    return Count() - 1;
  }
  // Copies from / into another list; nothing in this class.
  virtual void Assign(const TObjectList& /*source*/) {}
  virtual void AssignTo(TObjectList& /*target*/) const {}
  // Frees every item, last first, and empties the list.
  virtual void Clear() { FreeAll(); }
  // Removes the item at `index` and frees it; throws std::out_of_range.
  virtual void Delete(int index) {
    CheckIndex(index);
    items_.erase(items_.begin() + index);
  }
  // The index of `item`, -1 when the list does not hold it.
  virtual int IndexOf(const T* item) const {
    for (int i = 0; i < Count(); ++i) {
      if (items_[static_cast<std::size_t>(i)].get() == item) return i;
    }
    return -1;
  }
  // The index of the item with that code; -1 in this class.
  virtual int IndexOfCode(std::string_view /*code*/) const { return -1; }
  // Moves the item at `from` to `to`; throws std::out_of_range.
  virtual void Move(int from, int to) {
    CheckIndex(from);
    CheckIndex(to);
    std::unique_ptr<T> item = std::move(items_[static_cast<std::size_t>(from)]);
    items_.erase(items_.begin() + from);
    items_.insert(items_.begin() + to, std::move(item));
  }
  // Swaps two items; throws std::out_of_range.
  virtual void Exchange(int a, int b) {
    CheckIndex(a);
    CheckIndex(b);
    std::swap(items_[static_cast<std::size_t>(a)],
              items_[static_cast<std::size_t>(b)]);
  }

  int Count() const { return static_cast<int>(items_.size()); }
  // The item at `index`; throws std::out_of_range outside 0..Count()-1.
  T& Items(int index) {
    CheckIndex(index);
    return *items_[static_cast<std::size_t>(index)];
  }
  const T& Items(int index) const {
    CheckIndex(index);
    return *items_[static_cast<std::size_t>(index)];
  }
  // Sorts by `compare` (negative: a before b); items that compare equal keep
  // their order.
  void Sort(const std::function<int(const T&, const T&)>& compare) {
    std::stable_sort(
        items_.begin(), items_.end(),
        [&compare](const std::unique_ptr<T>& a, const std::unique_ptr<T>& b) {
          return compare(*a, *b) < 0;
        });
  }

 private:
  void CheckIndex(int index) const {
    if (index < 0 || index >= Count()) {
      throw std::out_of_range("list index out of bounds (" +
                              std::to_string(index) + ")");
    }
  }
  void FreeAll() {
    while (!items_.empty()) items_.pop_back();
  }

  std::vector<std::unique_ptr<T>> items_;
};

}  // namespace gateway::data
