// A cashier's program for the scan leave test: the checkout form of the bill
// charges 30.00 by a scanned code on its scan page, the cashier leaves the
// wait at once, and the program ends while the charge is still out, as a
// cashier who closes it. Before it ends it lets the platform's held answer
// go (a GET of RELEASE_URL), so the answer comes while the program ends.
// Usage: scan_leave_host APP_DIR CONN_STRING BILL RELEASE_URL; exit 0 when
// the program came to its end, 2 otherwise.
#include <algorithm>
#include <cstdio>
#include <exception>
#include <string>

#include "backoffice/checkout/checkout_companions_fake.h"
#include "backoffice/checkout/pay_bill_form.h"
#include "platform/db/connection.h"
#include "platform/net/http_client.h"
#include "platform/prompt/prompts_fake.h"

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: %s APP_DIR CONN_STRING BILL RELEASE_URL\n",
                 argv[0]);
    return 2;
  }
  try {
    // The program's own client, made first, as a cashier's program is up
    // before any scan (the TLS library starts on this thread).
    platform::net::HttpClient client;
    const std::string conn_string = argv[2];
    backoffice::common::ModuleSettings settings;
    settings.AppDir = argv[1];
    settings.CashierID = "0001";
    settings.LocalComputer = "POS1";
    platform::db::Connection conn = platform::db::Connection::Open(conn_string);
    platform::prompt::FakePrompts prompts;
    backoffice::checkout::testing::ScriptedCompanions companions;
    backoffice::checkout::TFrm_PayBill form(
        backoffice::checkout::CheckoutServices{
            .settings = settings,
            .conn = conn,
            .prompts = prompts,
            .companions = companions,
            .query = nullptr,
            .print = nullptr,
            .late_connection = [conn_string] {
              return platform::db::Connection::Open(conn_string);
            }});
    form.CreateForBill(argv[3], 2);
    const auto& names = form.state().pay_mode_names;
    form.cmbxTypeChange(static_cast<int>(
        std::find(names.begin(), names.end(), "扫码支付") - names.begin()));
    form.cmbxTypeExit();
    form.edtPayMoneyChange("30.00");
    // The cashier leaves as soon as the charge is on its way.
    form.SetPlatformWait([](const std::function<bool()>&) { return false; });
    form.edtScanChange("134");
    form.edtScanKeyDown(13);
    if (!form.state().scan.btnScanStop_visible) return 2;
    form.FormClose();
    (void)client.Get(argv[4]);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s\n", error.what());
    return 2;
  }
  return 0;
}
