// `CollectedBills`, the headless collection: the bill named by the caller is
// collected with the parameters of "OptFile\Collect.ini", on a connection of
// its own and in one transaction. Shows nothing. UTF-8. The caller's
// thread; each call stands alone.
#pragma once

#include <filesystem>
#include <string>

namespace backoffice::summary {

struct HeadlessCollectCall {
  std::string BillID;
  std::string TableID;           // named in the messages
  std::string ConnStr;           // a complete ADO connection string
  std::filesystem::path AppDir;  // holds "OptFile\Collect.ini"
  std::string LocalComputer;     // this computer's counter name
};

struct CollectOutcome {
  bool ok = false;  // committed
  // "<table> 汇总完成!" on success, else the reason (nothing was written).
  std::string Msg;
};

// Collects `call.BillID`. Refuses, with nothing written, a Collect.ini of
// another bill (or none), unconfirmed estimated quantities (SC22), lines
// without quantity (or price, SC33), a computer that is no counter, a bill
// that is not open, table-set lines without table-set money, a bill held by
// a checkout and a bill changed by anyone while it is collected. Never
// throws: a database or file failure is its message ("<table> 汇总发生错误,"
// and the error's text).
CollectOutcome CollectHeadless(const HeadlessCollectCall& call);

}  // namespace backoffice::summary
