/*
 * Implements BillLibraries for tests by running the summary and checkout cores inside this
 * process. CollectedBills and PayedBills each first append a readable line to calls_, then fill a
 * headless call struct from their arguments plus the stored program folder and counter name, and
 * return the core's flag and message as a LibraryAnswer. The two prints reach no printer and
 * ignore the connection string: they record the bill and tag and return whatever print_answer or
 * receipt_answer the test has set.
 */
#include "backend/libraries/bill_library_cores.h"

#include "backoffice/checkout/payed_bills.h"
#include "backoffice/summary/collected_bills.h"

namespace backend::testing {

CoreBillLibraries::CoreBillLibraries(std::filesystem::path app_dir,
                                     std::string local_computer)
    : app_dir_(std::move(app_dir)),
      local_computer_(std::move(local_computer)) {}

LibraryAnswer CoreBillLibraries::CollectedBills(const std::string& bill_id,
                                                const std::string& table_id,
                                                const std::string& conn_str) {
  // The call is recorded before the core runs, so calls() lists it even when the core then fails
  // or throws.
  calls_.push_back("CollectedBills " + bill_id + " " + table_id);
  backoffice::summary::HeadlessCollectCall call;
  call.BillID = bill_id;
  call.TableID = table_id;
  call.ConnStr = conn_str;
  call.AppDir = app_dir_;
  call.LocalComputer = local_computer_;
  const auto outcome = backoffice::summary::CollectHeadless(call);
  return {outcome.ok, outcome.Msg};
}

LibraryAnswer CoreBillLibraries::PrintCollectBills(
    const std::string& bill_id, const std::string& /*conn_str*/,
    const std::string& print_tag) {
  calls_.push_back("PrintCollectBills " + bill_id + " " + print_tag);
  // print_answer is a public field read at call time, so a test can change it between calls to
  // make only a later print fail.
  return print_answer;
}

LibraryAnswer CoreBillLibraries::PayedBills(int mode,
                                            const std::string& bill_id,
                                            const std::string& table_id,
                                            const std::string& conn_str) {
  calls_.push_back("PayedBills " + std::to_string(mode) + " " + bill_id + " " +
                   table_id);
  backoffice::checkout::HeadlessCall call;
  call.Mode = mode;
  call.BillID = bill_id;
  call.TableID = table_id;
  call.ConnStr = conn_str;
  call.AppDir = app_dir_;
  call.LocalComputer = local_computer_;
  const auto outcome = backoffice::checkout::SettleHeadless(call);
  return {outcome.ok, outcome.Msg};
}

LibraryAnswer CoreBillLibraries::PrintPayBills(const std::string& bill_id,
                                               const std::string& /*conn_str*/,
                                               const std::string& print_tag) {
  calls_.push_back("PrintPayBills " + bill_id + " " + print_tag);
  return receipt_answer;
}

}  // namespace backend::testing
