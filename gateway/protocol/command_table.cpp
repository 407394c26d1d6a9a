// The dispatch table of the handheld commands.
#include <array>

#include "gateway/protocol/bill_query_commands.h"
#include "gateway/protocol/card_commands.h"
#include "gateway/protocol/checkout_commands.h"
#include "gateway/protocol/coupon_commands.h"
#include "gateway/protocol/customer_commands.h"
#include "gateway/protocol/desk_commands.h"
#include "gateway/protocol/desk_state_command.h"
#include "gateway/protocol/login_command.h"
#include "gateway/protocol/order_commands.h"
#include "gateway/protocol/pay_commands.h"
#include "gateway/protocol/pda_client.h"
#include "gateway/protocol/reservation_commands.h"
#include "gateway/protocol/sync_commands.h"
#include "gateway/protocol/table_commands.h"
#include "gateway/protocol/tree_data_command.h"

namespace gateway::protocol {
namespace {

using A = CommandAnswer;

// Each entry gives the handheld's command name, how it is answered, the gate codes it involves and
// its handler. Every kLocal entry has an empty code list: its handler answers without the gate, as
// co_check and co_cut do through the cloud-pay library. kGate entries name their codes; hexiao's
// {"HEX"} is the code AnswerHexiao sets as FExpectedGateCode and tests with IsSuccessAnswer.
// deskstate alone uses kDeskState. Some names share a handler and codes (deskdetail and
// updatemenu, yudinfo and yudinfo2, yudopen and yudopen2), and hasten lists four codes. The
// array's size is deduced from the initializers, so a new command needs only a new line here.
constexpr std::array kCommands = {
    CommandEntry{"check", A::kLocal, {}, &AnswerCheck},
    CommandEntry{"login", A::kGate, {"DL"}, &AnswerLogin},
    CommandEntry{"query", A::kLocal, {}, &AnswerQuery},
    CommandEntry{"deskstate", A::kDeskState, {"ZZSX"}, &AnswerDeskState},
    CommandEntry{"deskdetail", A::kGate, {"ZDCX", "ZDYJ"}, &AnswerDeskDetail},
    CommandEntry{"updatemenu", A::kGate, {"ZDCX", "ZDYJ"}, &AnswerDeskDetail},
    CommandEntry{"opendesk", A::kGate, {"KT"}, &AnswerOpenDesk},
    CommandEntry{"phonenumber", A::kGate, {"ZTSJ"}, &AnswerPhoneNumber},
    CommandEntry{"treedata", A::kLocal, {}, &AnswerTreeData},
    CommandEntry{"co_check", A::kLocal, {}, &AnswerCoCheck},
    CommandEntry{"co_cut", A::kLocal, {}, &AnswerCoCut},
    CommandEntry{"hexiao", A::kGate, {"HEX"}, &AnswerHexiao},
    CommandEntry{"codepay", A::kLocal, {}, &AnswerCodePay},
    CommandEntry{"prepay", A::kLocal, {}, &AnswerPrePay},
    CommandEntry{"checkpay", A::kLocal, {}, &AnswerCheckPay},
    CommandEntry{"closepay", A::kLocal, {}, &AnswerClosePay},
    CommandEntry{"adddish", A::kGate, {"DC"}, &AnswerAddDish},
    CommandEntry{"payadddish", A::kGate, {"DCJZ"}, &AnswerPayAddDish},
    CommandEntry{"deldish", A::kGate, {"TC"}, &AnswerDelDish},
    CommandEntry{
        "hasten", A::kGate, {"CPCC", "ZZCC", "GT", "TPJS"}, &AnswerHasten},
    CommandEntry{"print", A::kGate, {"DJZD"}, &DoPrintBill},
    CommandEntry{"printalldish", A::kGate, {"DKYD"}, &DoPrintAllDish},
    CommandEntry{"setdeskpeoples", A::kGate, {"XGTT"}, &AnswerSetDeskPeoples},
    CommandEntry{"changedesk", A::kGate, {"HT"}, &AnswerChangeDesk},
    CommandEntry{"cleardesk", A::kGate, {"TKT"}, &AnswerClearDesk},
    CommandEntry{"modifyqty", A::kGate, {"ZLQR"}, &AnswerModifyQty},
    CommandEntry{"rebatedish", A::kGate, {"ZS"}, &AnswerRebateDish},
    CommandEntry{"rebatexiaof", A::kGate, {"ZDZ"}, &DoRebateXiaof},
    CommandEntry{"deskunion", A::kGate, {"BT"}, &AnswerDeskUnion},
    CommandEntry{"divide", A::kLocal, {}, &AnswerDivide},
    CommandEntry{"yudquery", A::kGate, {"YDHZ"}, &AnswerYudQuery},
    CommandEntry{"yudinfo", A::kGate, {"THYD"}, &AnswerYudInfo},
    CommandEntry{"yudinfo2", A::kGate, {"THYD"}, &AnswerYudInfo},
    CommandEntry{"yudopen", A::kGate, {"YDDD"}, &AnswerYudOpen},
    CommandEntry{"yudopen2", A::kGate, {"YDDD"}, &AnswerYudOpen},
    CommandEntry{"addyud", A::kGate, {"YD"}, &AnswerAddYud},
    CommandEntry{"setcaipu", A::kLocal, {}, &AnswerSetCaipu},
    CommandEntry{"htmcx", A::kLocal, {}, &AnswerHtmcx},
    CommandEntry{"call", A::kGate, {"HJ"}, &AnswerCall},
    CommandEntry{"getfile", A::kLocal, {}, &AnswerGetFile},
    CommandEntry{"getupdatelist", A::kLocal, {}, &AnswerGetUpdateList},
    CommandEntry{"movecaip", A::kLocal, {}, &AnswerMoveCaip},
    CommandEntry{"cardopen", A::kGate, {"HYKK"}, &AnswerCardOpen},
    CommandEntry{"cardrefund", A::kGate, {"HYTK"}, &AnswerCardRefund},
    CommandEntry{"recharge", A::kGate, {"HYCZ"}, &AnswerRecharge},
    CommandEntry{"cardxiaof", A::kGate, {"ZTDK"}, &AnswerCardXiaof},
    CommandEntry{"cardjies", A::kGate, {"HYJZ"}, &AnswerCardJies},
    CommandEntry{"jies", A::kGate, {"DKJZ"}, &DoJies},
    CommandEntry{"share", A::kGate, {"FENX"}, &AnswerShare},
    CommandEntry{"game", A::kGate, {"GAME"}, &AnswerGame},
    CommandEntry{"pingj", A::kGate, {"KHPJ"}, &AnswerPingj},
    CommandEntry{"savecust", A::kGate, {"KHZL"}, &AnswerSaveCust},
    CommandEntry{"paybill", A::kGate, {"ZFJZ"}, &DoPayBill},
};

}  // namespace

// kCommands has static storage duration, so the span returned here stays valid for the whole run.
// Callers get a read-only view with the entries in the order written above; the command names are
// all distinct, while handlers repeat.
std::span<const CommandEntry> CommandTable() { return kCommands; }

}  // namespace gateway::protocol
