// `DispatchGateCommand`: turns the lines of one gate request into its answer,
// by the handler registered for the request's four-letter code. Handlers of
// later commands register themselves in a GateCommandTable; a code of the
// table without a handler yet is answered as an unknown code. Main thread.
#pragma once

#include <array>
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "backend/gate/gate_lines.h"
#include "platform/text/gbk_text.h"

namespace backend {

class RunList;
class ServerTime;

// What a handler is given besides the lines.
struct GateCall {
  platform::text::GbkText code;    // columns 1-4 of line 1, trimmed
  platform::text::GbkText header;  // line 1 in upper case
};

// Reads what it needs from `lines`, then clears them and writes the answer
// (line 1 = the header, then message lines), or leaves them as they are (an
// echo). May throw; the dispatch catches it and answers the reason.
using GateHandler = std::function<void(const GateCall& call, GateLines& lines)>;

struct GateCommand {
  std::string_view code;
  std::string_view handler;
};

// The codes the dispatch knows and the handler that answers each, in the order
// the dispatch compares them.
inline constexpr std::array<GateCommand, 25> kGateCommands = {{
    {"DL", "DoLogin"},
    {"KT", "DoOpenTable"},
    {"XGTT", "DoEditTableHead"},
    {"DC", "DoOrderDishes"},
    {"TC", "DoCancelDish"},
    {"ZS", "DoGiveDish"},
    {"ZDCX", "DoQueryBill"},
    {"CPCC", "DoHurryDish"},
    {"ZZCC", "DoHurryTable"},
    {"DJZD", "DoPrintCheckoutBill"},
    {"ZDYJ", "DoSummarizeBill"},
    {"HT", "DoChangeTable"},
    {"HJ", "DoServiceCall"},
    {"GT", "DoTickDish"},
    {"ZZSX", "DoListOpenTables"},
    {"THYD", "DoReservationInfo"},
    {"YDDD", "DoReservationArrive"},
    {"BT", "DoMergeTables"},
    {"CHAX", "DoHtmlQuery"},
    {"ZLQR", "DoConfirmQty"},
    {"TKT", "DoClearTable"},
    {"TPJS", "DoStopTiming"},
    {"DKYD", "DoPrintBillQuery"},
    {"ZDZ", "DoDiscountTotal"},
    {"ZFJZ", "DoCheckoutPay"},
}};

// The handlers present in this build, by code.
class GateCommandTable {
 public:
  // Gives `code` (one of kGateCommands, upper case) its handler. Throws
  // std::invalid_argument for another code or a code that has one already.
  void Register(std::string_view code, GateHandler handler);
  // The handler of `code` (compared without regard to case); null when none.
  const GateHandler* Find(const platform::text::GbkText& code) const;

 private:
  std::map<std::string, GateHandler, std::less<>> handlers_;
};

// What the dispatch needs around the handlers; all must outlive the call.
struct GateDispatchServices {
  RunList& run_list;
  const ServerTime& server_time;
  // `NotifySocketServer`: runs after every command (also after a failed one
  // and an unknown code). Empty: no notify.
  std::function<void()> notify_socket_server;
};

// `DispatchGateCommand`: the answer replaces `lines`. An unknown code is
// answered with the header and the code followed by "此功能未启用.". An
// exception of a handler, of the notify or of a request without a line 1 is
// caught and written to the run list under "System" with the server time; a
// handler's is answered with the header and its reason (ReasonOf), whatever
// the handler left, a failing notify leaves the answer as it stands, and a
// request without a line 1 gets no answer lines. Never throws.
void DispatchGateCommand(const GateCommandTable& table, GateLines& lines,
                         GateDispatchServices& services);

}  // namespace backend
