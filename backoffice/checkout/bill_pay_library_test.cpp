// libqvBillPay.so as it is built: its exports alone, its result texts from
// malloc, and a headless settlement called from a host program in its own
// program folder.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "backoffice/checkout/bill_pay.h"
#include "backoffice/checkout/checkout_test_bills.h"
#include "backoffice/common/data/demo_database.h"
#include "platform/proc/process.h"
#include "tests/build_tree.h"

namespace backoffice::checkout {
namespace {

using platform::db::Backend;

// RTLD_NOW makes loading fail when any symbol cannot be resolved, rather than failing at the first
// call. RTLD_LOCAL keeps the library's symbols out of the global scope. The destructor closes only
// a handle that actually loaded.
class Library {
 public:
  Library() : handle_(dlopen(QV_BILLPAY_LIBRARY, RTLD_NOW | RTLD_LOCAL)) {}
  ~Library() {
    if (handle_ != nullptr) dlclose(handle_);
  }
  bool loaded() const { return handle_ != nullptr; }
  void* Find(const char* name) const { return dlsym(handle_, name); }

 private:
  void* handle_;
};

// Only the three entry points of bill_pay.h may be found by name.
TEST(BillPayLibraryTest, ExportsItsEntryPointsAlone) {
  Library library;
  ASSERT_TRUE(library.loaded()) << dlerror();
  EXPECT_NE(library.Find("PayedBills"), nullptr);
  EXPECT_NE(library.Find("PrintPayBills"), nullptr);
  EXPECT_NE(library.Find("CallDllOperate"), nullptr);
  // The shared units and the platform layers stay the library's own (the
  // names are in the library, local).
  EXPECT_EQ(library.Find("_ZN10backoffice6common11NewGuidTextB5cxx11Ev"),
            nullptr);
  // These symbol names of internal functions must not resolve from outside. Any symbol the version
  // script does not export stays local.
  EXPECT_EQ(library.Find("_ZN8platform3lib8NewCTextESt17basic_string_viewIcSt11"
                         "char_traitsIcEE"),
            nullptr);
}

// Exercises the text contract from the header: messages come from malloc and are released with
// free.
TEST(BillPayLibraryTest, AnswersWithTextsTheCallerFrees) {
  Library library;
  ASSERT_TRUE(library.loaded()) << dlerror();
  const auto payed_bills =
      reinterpret_cast<PayedBillsFn>(library.Find("PayedBills"));
  // The header requires *msg to be NULL on entry to PayedBills.
  char* msg = nullptr;
  // No hand-over file of this bill in the test program's folder.
  EXPECT_EQ(payed_bills(2, "no-such-bill", "A001",
                        "Provider=SQLite;Data "
                        "Source=/nonexistent/x.db",
                        &msg),
            0);
  ASSERT_NE(msg, nullptr);
  EXPECT_STREQ(msg, "单号错误，请稍候再试...");
  std::free(msg);
  // A NULL msg is allowed, and the all-null call must return 0 and not crash.
  EXPECT_EQ(payed_bills(2, nullptr, nullptr, nullptr, nullptr), 0);

  const auto print_pay_bills =
      reinterpret_cast<PrintPayBillsFn>(library.Find("PrintPayBills"));
  // No database: the error comes after the caller's text.
  msg = strdup("前文;");
  // With an empty connection string nothing can be printed, so the call returns 0.
  EXPECT_EQ(print_pay_bills("24060100001", "", "*_Pad", &msg), 0);
  ASSERT_NE(msg, nullptr);
  const std::string text(msg);
  // rfind with position 0 succeeds only when the caller's text is a prefix of the result.
  EXPECT_EQ(text.rfind("前文;", 0), 0u);
  EXPECT_GT(text.size(), std::string("前文;").size());
  std::free(msg);
}

// With the offscreen platform no screen is available, so the form must not appear. The bill's
// CurrentStatus must stay 0, leaving no hold behind.
TEST(BillPayLibraryTest, TheDialogWithoutAScreenShowsNothingAndHoldsNothing) {
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);  // nobody could see it
  const auto db = common::testing::DemoDatabase::Make(Backend::kSqlite);
  {
    platform::db::Connection conn = db->Open();
    testing::InsertBill(conn, testing::PlainBill("24060100001", 2));
  }
  Library library;
  ASSERT_TRUE(library.loaded()) << dlerror();
  const auto call_dll_operate =
      reinterpret_cast<CallDllOperateFn>(library.Find("CallDllOperate"));
  char* result = nullptr;
  call_dll_operate(&result, 0, "", "", "", db->connection_string().c_str(),
                   "0001", "张三", 0, "1;24060100001;");
  ASSERT_NE(result, nullptr);
  EXPECT_STREQ(result, "1;no returns.");
  std::free(result);
  platform::db::Connection conn = db->Open();
  // Only one bill is in this database, so the first row is that bill.
  EXPECT_EQ(conn.QueryFirst("SELECT CurrentStatus FROM H_C_BillInfo")->AsInt(0),
            0);
}

class BillPayHostTest : public ::testing::TestWithParam<Backend> {};

TEST_P(BillPayHostTest, AHostProgramSettlesThroughPayedBills) {
  const auto db = common::testing::DemoDatabase::Make(GetParam());
  // Make returns no database for the PostgreSQL backend when it is not configured, and that
  // instance is skipped.
  if (!db) GTEST_SKIP() << "QV_TEST_PG is not set";
  {
    platform::db::Connection conn = db->Open();
    testing::InsertBill(conn, testing::PlainBill("24060100001", 10));
  }
  // The host's program folder: the host, the library, OptFile\PayBill.ini.
  const std::filesystem::path host = db->dir() / "QvHandSet";
  // The host loads the library from the folder of its own executable. Copying it and linking the
  // library into the database folder puts it beside the PayBill.ini written below.
  std::filesystem::copy_file(QV_CHECKOUT_TEST_HOST, host);
  std::filesystem::create_symlink(QV_BILLPAY_LIBRARY,
                                  db->dir() / "libqvBillPay.so");
  // One WeChat payment line covers the whole amount of 134.25. The "id=W9" entry is what the
  // H_C_WxPayedInfo check below looks for.
  testing::WritePayBillIni(db->dir(), "24060100001", "134.25",
                           {{"4", "微信", "134.25"}}, {"id=W9"});
  ::setenv("QV_COMPUTER_NAME", "POS1", 1);

  platform::proc::StartOptions options;
  options.capture_output = true;
  platform::proc::Process process = platform::proc::Process::Start(
      host, {"1", "24060100001", "A001", db->connection_string()}, options);
  // An empty optional means the host did not exit within the timeout, and the ASSERT then fails.
  const std::optional<int> code = process.WaitFor(std::chrono::seconds(120));
  const std::string output = process.ReadOutput();
  ASSERT_EQ(code, 0) << output;
  // The host prints the return value, then the message, each on its own line.
  EXPECT_EQ(output, "1\nA001 结账完成! \n");

  platform::db::Connection conn = db->Open();
  EXPECT_EQ(conn.QueryFirst("SELECT CurrentStatus FROM H_C_BillInfo WHERE "
                            "Bill_ID = '24060100001'")
                ->AsInt("CurrentStatus"),
            1);
  EXPECT_EQ(testing::CountRows(conn, "H_C_WxPayedInfo", "blid", "W9"), 1);

  // The same call again is refused, and says so.
  platform::proc::Process again = platform::proc::Process::Start(
      host, {"2", "24060100001", "A001", db->connection_string()}, options);
  // Exit code 1 is the host's code for a refusal. The bill is already settled, so PayedBills
  // returns 0.
  ASSERT_EQ(again.WaitFor(std::chrono::seconds(120)), 1);
  EXPECT_EQ(again.ReadOutput(), "0\n单据 24060100001 未开台或者已结帐.\n");
}

INSTANTIATE_TEST_SUITE_P(Backends, BillPayHostTest,
                         ::testing::Values(Backend::kSqlite,
                                           Backend::kPostgresql),
                         [](const auto& info) {
                           // Names each instance after its backend.
                           return common::testing::BackendName(info.param);
                         });

}  // namespace
}  // namespace backoffice::checkout
