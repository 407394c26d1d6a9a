// The handset list (`LstvHandInfo`): one row per row of H_S_HandPad, in the
// order the table returned them, with the handset number and the employee of
// the last successful login there. The gate handlers address row N (counted
// from 1) by the handset number N of a request. Text is UTF-8. Main thread
// only.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace backend {

struct HandSetRow {
  std::string HandSet_ID;       // 序: the caption
  std::string device;           // 设备号: the handset text of the login
  std::string operator_id;      // 操作员: empty until a login
  std::string PayBillComputer;  // 归属款台: the counter serving the handset
};

class HandSetList {
 public:
  // Replaces every row (the start-up load).
  void Reset(std::vector<HandSetRow> rows) {
    rows_ = std::move(rows);
    loaded_ = true;
  }
  // Whether the start-up load has read the list (false while the database
  // has not answered since the start).
  bool loaded() const { return loaded_; }
  std::size_t size() const { return rows_.size(); }
  // Row `number` (1 .. size()); nullptr outside the list.
  const HandSetRow* Row(int number) const;
  // A successful login at handset `number`: its device text and operator
  // are replaced. False (nothing changed) for a number outside the list.
  bool RecordLogin(int number, const std::string& device,
                   const std::string& operator_id);
  const std::vector<HandSetRow>& rows() const { return rows_; }

 private:
  std::vector<HandSetRow> rows_;
  bool loaded_ = false;
};

}  // namespace backend
