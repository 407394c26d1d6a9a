/*
 * Maps handset number N to rows_[N-1]; numbers below 1 or past size() get nullptr or false,
 * leaving the rows unchanged.
 */
#include "backend/service/hand_set_list.h"

namespace backend {

const HandSetRow* HandSetList::Row(int number) const {
  if (number < 1 || static_cast<std::size_t>(number) > rows_.size()) {
    return nullptr;
  }
  return &rows_[static_cast<std::size_t>(number) - 1];
}

bool HandSetList::RecordLogin(int number, const std::string& device,
                              const std::string& operator_id) {
  if (Row(number) == nullptr) return false;
  // Indexed again because Row returns a const pointer; its range check makes this index valid.
  HandSetRow& row = rows_[static_cast<std::size_t>(number) - 1];
  row.device = device;
  row.operator_id = operator_id;
  return true;
}

}  // namespace backend
