// LinkedBillLibraries: the back-office libraries through their C exports,
// bound by import when QvHandSet is loaded (libqvCollect.so and
// libqvBillPay.so in the program folder; the service does not start
// without them or one of the four exports). The libraries read their
// hand-over files from the folder of the running program. Main thread.
#pragma once

#include "backend/libraries/bill_libraries.h"

namespace backend {

class LinkedBillLibraries final : public BillLibraries {
 public:
  // Throws platform::core::IoError when the program folder is unknown.
  LinkedBillLibraries();

  const std::filesystem::path& app_dir() const override { return app_dir_; }
  LibraryAnswer CollectedBills(const std::string& bill_id,
                               const std::string& table_id,
                               const std::string& conn_str) override;
  LibraryAnswer PrintCollectBills(const std::string& bill_id,
                                  const std::string& conn_str,
                                  const std::string& print_tag) override;
  LibraryAnswer PayedBills(int mode, const std::string& bill_id,
                           const std::string& table_id,
                           const std::string& conn_str) override;
  LibraryAnswer PrintPayBills(const std::string& bill_id,
                              const std::string& conn_str,
                              const std::string& print_tag) override;

 private:
  std::filesystem::path app_dir_;
};

}  // namespace backend
