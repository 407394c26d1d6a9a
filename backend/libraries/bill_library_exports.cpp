/*
 * Adapts the four C exports of the back-office libraries to BillLibraries. Each method passes its
 * strings as C texts, plus the address of a message pointer that starts null and that the export
 * may fill. Answer turns the export's integer result into ok and hands the message to TakeCText,
 * which yields the std::string. The program folder is resolved once, at construction, and is only
 * reported by app_dir(); the exports are not given it and find their own files.
 */
#include "backend/libraries/bill_library_exports.h"

#include "backoffice/checkout/bill_pay.h"
#include "backoffice/summary/collect.h"
#include "platform/files/app_dir.h"
#include "platform/lib/c_export.h"

namespace backend {

namespace {

// The answer of an export: its 0/1 and the message it allocated (freed
// here).
LibraryAnswer Answer(int32_t result, char* msg) {
  LibraryAnswer answer;
  // Any nonzero result counts as success, not only 1.
  answer.ok = result != 0;
  answer.msg = platform::lib::TakeCText(msg);
  return answer;
}

}  // namespace

// The exports find their hand-over files beside the running program, which
// is the back-end's own folder.
LinkedBillLibraries::LinkedBillLibraries()
    : app_dir_(platform::files::AppDir()) {}

LibraryAnswer LinkedBillLibraries::CollectedBills(const std::string& bill_id,
                                                  const std::string& table_id,
                                                  const std::string& conn_str) {
  // Starting null means Answer receives a defined pointer whether or not the export writes a
  // message.
  char* msg = nullptr;
  // The c_str pointers stay valid for the whole call because the caller's strings outlive it.
  const int32_t result = ::CollectedBills(bill_id.c_str(), table_id.c_str(),
                                          conn_str.c_str(), &msg);
  return Answer(result, msg);
}

LibraryAnswer LinkedBillLibraries::PrintCollectBills(
    const std::string& bill_id, const std::string& conn_str,
    const std::string& print_tag) {
  char* msg = nullptr;
  const int32_t result = ::PrintCollectBills(bill_id.c_str(), conn_str.c_str(),
                                             print_tag.c_str(), &msg);
  return Answer(result, msg);
}

LibraryAnswer LinkedBillLibraries::PayedBills(int mode,
                                              const std::string& bill_id,
                                              const std::string& table_id,
                                              const std::string& conn_str) {
  char* msg = nullptr;
  const int32_t result = ::PayedBills(mode, bill_id.c_str(), table_id.c_str(),
                                      conn_str.c_str(), &msg);
  return Answer(result, msg);
}

LibraryAnswer LinkedBillLibraries::PrintPayBills(const std::string& bill_id,
                                                 const std::string& conn_str,
                                                 const std::string& print_tag) {
  char* msg = nullptr;
  const int32_t result = ::PrintPayBills(bill_id.c_str(), conn_str.c_str(),
                                         print_tag.c_str(), &msg);
  return Answer(result, msg);
}

}  // namespace backend
