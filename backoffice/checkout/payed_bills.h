// `PayedBills`, the headless settlement: a bill totalled by the summary
// library and paid elsewhere (the handheld, an online order) is settled from
// the payment lines of PayBill.ini, in one transaction on a connection of its
// own. Shows nothing, prints nothing. UTF-8. The caller's thread; each call
// stands alone.
#pragma once

#include <filesystem>
#include <string>

namespace backoffice::checkout {

struct HeadlessCall {
  // 1 also records the settlement as an online order (H_C_WxPayedInfo).
  int Mode = 2;
  std::string BillID;
  std::string TableID;  // picks the settling counter; named in the message
  std::string ConnStr;  // a complete ADO connection string
  std::filesystem::path AppDir;  // holds "OptFile\PayBill.ini"
  std::string LocalComputer;     // this computer's counter name
};

struct SettleOutcome {
  bool ok = false;  // committed as settled
  // "<table> 结账完成! " on success, else the reason (nothing was committed).
  std::string Msg;
};

// Settles `call.BillID`. Refuses, with nothing written, a PayBill.ini of
// another bill, a computer that is no counter, a bill that is not open or is
// being paid at a counter, lines without quantity (or price, SC33), a bill
// not totalled or changed since the payer saw it, payment lines that do not
// add up to what is due, and a bill changed by anyone while it settles.
// Never throws: a database or file failure is its message.
SettleOutcome SettleHeadless(const HeadlessCall& call);

}  // namespace backoffice::checkout
