// CoreBillLibraries: the cores of the two back-office libraries called in
// this process, with the program folder given (tests: each test has its own
// folder, while the exports would read the folder of the test program). The
// prints are recorded, not made. Tests only; main thread.
#pragma once

#include <string>
#include <vector>

#include "backend/libraries/bill_libraries.h"

namespace backend::testing {

class CoreBillLibraries final : public BillLibraries {
 public:
  // `app_dir` holds OptFile\; `local_computer` is the counter name the
  // libraries look this computer up by.
  CoreBillLibraries(std::filesystem::path app_dir, std::string local_computer);

  const std::filesystem::path& app_dir() const override { return app_dir_; }
  LibraryAnswer CollectedBills(const std::string& bill_id,
                               const std::string& table_id,
                               const std::string& conn_str) override;
  // Recorded as "PrintCollectBills <bill> <tag>"; answers `print_answer`.
  LibraryAnswer PrintCollectBills(const std::string& bill_id,
                                  const std::string& conn_str,
                                  const std::string& print_tag) override;
  LibraryAnswer PayedBills(int mode, const std::string& bill_id,
                           const std::string& table_id,
                           const std::string& conn_str) override;
  // Recorded as "PrintPayBills <bill> <tag>"; answers `receipt_answer`.
  LibraryAnswer PrintPayBills(const std::string& bill_id,
                              const std::string& conn_str,
                              const std::string& print_tag) override;

  // Every call in order: "CollectedBills <bill> <table>", "PayedBills <mode>
  // <bill> <table>" and the prints above.
  const std::vector<std::string>& calls() const { return calls_; }
  LibraryAnswer print_answer{true, ""};    // of PrintCollectBills
  LibraryAnswer receipt_answer{true, ""};  // of PrintPayBills

 private:
  std::filesystem::path app_dir_;
  std::string local_computer_;
  std::vector<std::string> calls_;
};

}  // namespace backend::testing
