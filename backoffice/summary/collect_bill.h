// The summary dialog's collection (`TFrm_Collect.CollectBill`, run by its
// OK and print buttons): the form's checks of the rates and the bill type,
// then the collection of the bill shown, on the data module's connection in
// one transaction. No Qt; the form wires its controls to it. UTF-8. The
// form's thread.
#pragma once

#include <string>

#include "backoffice/common/data/dm.h"
#include "backoffice/common/data/system_params.h"
#include "backoffice/summary/collect_totals.h"
#include "platform/db/date_time.h"

namespace backoffice::summary {

// What the form holds when its OK button is pressed.
struct DialogCollectInput {
  std::string BillID;            // FBillID, the bill shown
  std::string TableText;         // edtTable
  std::string DiscountRateText;  // edtDiscountRate
  bool AllDisCount = false;      // ckbxDisCount ("全单折")
  int ServiceRate = 0;           // edtServiceRate, normalised on exit
  int BillTypeItem = 0;  // cmbxType: 0 "散台", 1 "团体/包桌", 2 "会员散台"
  std::string TableSetMoneyText;  // edtTableSetMoney
  std::string BillGuid;           // FBillGuid, read when the bill was shown
  // The member of a "会员散台" bill.
  std::string CardID;
  std::string GuestID;
  std::string GuestName;
  bool IsVip = false;
  int CardType = -1;
  // The operator's lowest rates without another user's consent.
  int LowDstRate = 0;
  int LowAllBillDstRate = 0;
  // Read when the dialog started.
  int PrecisionMode = 7;
  int CounterID = 0;
  platform::db::DateTime CollectTime;  // the server clock now
};

// What the form does after a refusal.
enum class FormAfterRefusal {
  kNone,
  kFocusTable,         // edtTable takes the focus
  kResetDiscountRate,  // edtDiscountRate := "100", focused
  kClearBill,          // edtTable cleared and the form emptied (ClearBill)
};

struct DialogCollectOutcome {
  bool ok = false;  // committed
  // "<table> 汇总完成!" on success, else the reason (nothing was written).
  std::string Msg;
  FormAfterRefusal form = FormAfterRefusal::kNone;
  TCollectTotals totals;  // what was written, on success
};

// Collects the bill shown. A rate below the operator's lowest asks another
// user's consent (qvSq) through the module's prompts. Refuses, with nothing
// written: no bill, a rate outside 0..100 or refused, a group bill without
// table-set lines or table-set money, a bill changed since it was shown or
// by anyone while it is collected, a bill held by a checkout, lines without
// quantity (or price, SC33). Never throws: a failure is its own text.
DialogCollectOutcome CollectBill(common::TDm& dm,
                                 const common::SystemFlags& flags,
                                 const DialogCollectInput& input);

}  // namespace backoffice::summary
