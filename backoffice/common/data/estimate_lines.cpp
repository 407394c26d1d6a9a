/*
 * Confirms the weighed estimate lines of a bill, then builds the refusal text from the lines still
 * unconfirmed, querying the same rows twice: once to mark them and once to list what is left.
 */
#include "backoffice/common/data/estimate_lines.h"

#include "backoffice/common/data/row_values.h"

namespace backoffice::common {

std::string ConfirmWeighedEstimates(platform::db::Connection& conn,
                                    std::string_view bill_id) {
  const std::string unconfirmed =
      "SELECT * FROM H_C_BillDetail WHERE Bill_ID = ? AND "
      "Dish_IfEstimate = 1 AND COALESCE(Dish_IfEstimateChanged, 0) = 0 "
      "ORDER BY ID";
  for (const platform::db::Row& line : conn.Query(unconfirmed, {bill_id})) {
    // A weighed quantity: an amount above its whole part.
    if (line.AsMoney("Dish_Amount").units() % 10000 != 0) {
      conn.Execute(
          "UPDATE H_C_BillDetail SET Dish_IfEstimateChanged = 1 "
          "WHERE ID = ?",
          {line.AsInt("ID")});
    }
  }
  // Queried again after the updates, so the refusal lists only what the database still holds as
  // unconfirmed.
  const platform::db::Rows left = conn.Query(unconfirmed, {bill_id});
  if (left.empty()) return "";
  std::string message = "商品未更改过数量,不能汇总结账:\r";
  message += "-------------------------------\r";
  for (const platform::db::Row& line : left) {
    message += RowText(line, "Dish_Name") + " -> " +
               RowQuantityText(line, "Dish_Amount") + "\r";
  }
  return message;
}

}  // namespace backoffice::common
