// The two back-office libraries as the summary and checkout commands call
// them: `CollectedBills` and `PrintCollectBills` of qvCollect, `PayedBills`
// and `PrintPayBills` of qvBillPay. Each call opens the library's own
// connection with the service's connection string; the library reads its
// hand-over file ("OptFile\Collect.ini", "OptFile\PayBill.ini") from the
// program folder that app_dir() names. Texts are UTF-8. Main thread.
#pragma once

#include <filesystem>
#include <string>

namespace backend {

// What a library call answered: its Boolean and its message.
struct LibraryAnswer {
  bool ok = false;
  std::string msg;
};

class BillLibraries {
 public:
  virtual ~BillLibraries() = default;

  // The program folder whose OptFile\ the libraries read.
  virtual const std::filesystem::path& app_dir() const = 0;

  // Totals `bill_id` from Collect.ini; the message names `table_id`.
  virtual LibraryAnswer CollectedBills(const std::string& bill_id,
                                       const std::string& table_id,
                                       const std::string& conn_str) = 0;
  // Prints the pre-bill of a totalled bill; `print_tag` "*_Pad" marks a
  // print a handheld asked for (the library chooses the printer).
  virtual LibraryAnswer PrintCollectBills(const std::string& bill_id,
                                          const std::string& conn_str,
                                          const std::string& print_tag) = 0;
  // Settles `bill_id` from PayBill.ini (`mode` 2: a handheld's payment).
  virtual LibraryAnswer PayedBills(int mode, const std::string& bill_id,
                                   const std::string& table_id,
                                   const std::string& conn_str) = 0;
  // Prints the checkout receipt of a settled bill.
  virtual LibraryAnswer PrintPayBills(const std::string& bill_id,
                                      const std::string& conn_str,
                                      const std::string& print_tag) = 0;
};

// The tag of a print asked for by a handheld.
inline constexpr const char* kPadPrintTag = "*_Pad";

}  // namespace backend
